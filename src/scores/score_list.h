// The list of the ten best pupils, on a screen of its own, until a key is pressed.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Draws the list and waits for one key, whose value is not kept.
void ShowScoreList();
