// The Triplex stroked font: Hershey Roman triplex outlines scaled to the classic sizes 1..10.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

namespace stroked {

// Draws one stroke from (x1, y1) to (x2, y2), both end points included (the library's line()).
using LineFn = void (*)(int x1, int y1, int x2, int y2);

// Width in pixels of the text at size 1..10 (sizes outside are clamped to 1..10).
int TextWidth(const uint8_t* text, int length, int size);

// Height in pixels used for vertical justification at that size (the capital letters' height).
int TextHeight(int size);

// How far right of the text's left edge character `index` starts: the width of text[0..index).
int GlyphOffset(const uint8_t* text, int length, int index, int size);

// Draws the text horizontally with its reference point at (x, y).
// hjust: 0 = the point is the left edge, 1 = the horizontal centre, 2 = the right edge.
// vjust: 0 = the point is on the bottom (baseline), 1 = the vertical centre of TextHeight, 2 = the top.
void DrawText(int x, int y, const uint8_t* text, int length, int size, int hjust, int vjust, LineFn line);

}  // namespace stroked
