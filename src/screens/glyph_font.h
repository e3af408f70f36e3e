// The 8 x 16 glyph font loaded from "myfont.dat", and its two text styles: plain, and
// outlined with a colour-0 edge along the upper and right sides of the glyphs.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

#include "platform/cp437.h"
#include "platform/program_local.h"

// 256 glyphs of 16 row bytes: row r of glyph c is byte 16 * c + r; bit 7 is the leftmost pixel.
extern PROGRAM_LOCAL uint8_t GlyphFont[4096];

// Reads the glyph file at start-up, or ends the program with its message on the text screen.
void LoadGlyphFont();
// Draws the text's glyphs in the current colour, with (x, y) the first cell's top left.
void DrawGlyphText(int16_t x, int16_t y, ShortText text);
// The same, with each glyph's edge drawn in colour 0.
void DrawOutlinedGlyphText(int16_t x, int16_t y, ShortText text);

// A 16-bit value taken as signed, as its decimal digits ("-" first when negative).
ShortText NumberToText(int16_t value);
// Two texts one after the other (the rest dropped beyond 255 characters).
ShortText Concat(const ShortText& a, const ShortText& b);
