// The title menu: the stroked title with its shadow, the puzzle's name and three buttons.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

#include "platform/cp437.h"

// A filled box with a frame and its label in the current colour.
void DrawMenuButton(int16_t x, int16_t y, int16_t width, int16_t height, ShortText label, uint8_t fill);
// Draws the menu over the screen as it is (the caller clears it); sets the text justification
// to centred, which stays so for the rest of the run.
void DrawTitleMenu();
