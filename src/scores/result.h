// The result phase of a solved game: the congratulation panel with its three faces, and, for
// a result good enough for the list, the name entry and the list.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

void ShowGameResult(int16_t moves, uint16_t seconds);
// The panel over the play screen and its three faces.
void DrawResultPanel();
// A smiling face centred at (x, y).
void DrawFace(int16_t x, int16_t y);
// The pupil types the name of the entry at `rank`, up to 20 characters, ended by Enter.
void EnterPlayerName(int rank);
