// The graphics library the program draws with: the classic PC library's operations under
// their classic names, on the VGA's 640 x 480 16-colour mode.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "platform/cp437.h"

// Driver and font data as they are linked into the program and registered at start-up.
struct GraphicsDriverData {
  char signature[8];
  int driver;
};
struct StrokedFontData {
  char signature[8];
  int font;
};
extern const GraphicsDriverData kVgaDriver;
extern const StrokedFontData kTriplexFont;

inline constexpr int VGA = 9, VGAHI = 2;
inline constexpr int DEFAULT_FONT = 0, TRIPLEX_FONT = 1, HORIZ_DIR = 0;
inline constexpr int EMPTY_FILL = 0, SOLID_FILL = 1;
inline constexpr int LEFT_TEXT = 0, CENTER_TEXT = 1, RIGHT_TEXT = 2, BOTTOM_TEXT = 0, TOP_TEXT = 2;
inline constexpr int grOk = 0, grNotDetected = -2, grFileNotFound = -3, grInvalidDriver = -4, grInvalidFont = -13;

// Sets up the library's own state; runs once before anything else of it.
void GraphStart();
// Registers linked-in driver or font data: the driver or font number, negative on failure.
int registerdriver(const GraphicsDriverData& driver);
int registerfont(const StrokedFontData& font);
// Enters the graphics mode with the default palette; graphresult tells how it went.
void initgraph(int& driver, int& mode, const char* path);
// The result of the last operation that sets one; reading clears it.
int graphresult();
// Back to the text mode.
void closegraph();
// The whole screen in colour 0.
void cleardevice();
void setcolor(int colour);
int getcolor();
// Pattern 1 is the solid fill in `colour`; pattern 0 fills with colour 0.
void setfillstyle(int pattern, int colour);
// Fills x1..x2, y1..y2 (corners included) with the fill style; no outline.
void bar(int x1, int y1, int x2, int y2);
// A one-pixel outline through both corners in the current colour.
void rectangle(int x1, int y1, int x2, int y2);
// A line with both end points drawn, in the current colour.
void line(int x1, int y1, int x2, int y2);
// A circle in the current colour (square pixels).
void circle(int x, int y, int radius);
// The part of a circle from `start` to `end` degrees, counter-clockwise from the positive x
// axis (90 is up), in the current colour.
void arc(int x, int y, int start, int end, int radius);
// An ellipse filled with the fill style and outlined in the current colour.
void fillellipse(int x, int y, int x_radius, int y_radius);
// Font 1 is Triplex, direction 0 horizontal, sizes 1..10.
void settextstyle(int font, int direction, int size);
// Horizontal 0 left, 1 centre, 2 right; vertical 0 bottom, 1 centre, 2 top.
void settextjustify(int horizontal, int vertical);
// The text in the current font, size, justification and colour, its reference point (x, y).
void outtextxy(int x, int y, const ShortText& text);
void putpixel(int x, int y, int colour);
int getpixel(int x, int y);
// Loads colour register 0..255 with 6-bit components.
void setrgbpalette(int reg, int red, int green, int blue);
