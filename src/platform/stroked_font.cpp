// The Triplex stroked font: the Hershey Roman triplex glyphs, scaled with integer arithmetic only
// so that every build (native or WebAssembly) draws the very same pixels.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/stroked_font.h"

namespace stroked {
namespace {

// One glyph of the generated table: its vertices are kTriplexPoints[2 * first ..] (x, y pairs),
// and it advances the pen by right - left Hershey units.
struct TriplexGlyph {
  uint16_t first;
  uint8_t count;
  int8_t left;
  int8_t right;
};

#include "platform/triplex_glyphs.inc"

// Change 6: the Hershey shapes, at a scale of our own. Pixels per Hershey unit at each size,
// as numerator / denominator. Size 4 is the natural size, chosen so the capitals stand 20
// pixels high; sizes 5..10 grow by a quarter of it per step, and the small sizes 1..3 shrink
// more gently (1/2, 2/3, 3/4 of size 4) so that they stay legible.
struct Ratio {
  int num;
  int den;
};
constexpr Ratio kScale[10] = {{12, 25}, {16, 25}, {18, 25}, {24, 25}, {30, 25},
                              {36, 25}, {42, 25}, {48, 25}, {54, 25}, {60, 25}};

Ratio ScaleOf(int size) {
  if (size < 1) size = 1;
  if (size > 10) size = 10;
  return kScale[size - 1];
}

// v * num / den rounded to the nearest integer, halves rounded up (towards +infinity), for
// negative v as well: the same rule everywhere keeps a glyph's shape independent of its position.
int Scaled(int v, Ratio r) {
  const int twice = 2 * v * r.num + r.den;
  const int d = 2 * r.den;
  return twice >= 0 ? twice / d : -((-twice + d - 1) / d);
}

const TriplexGlyph* GlyphOf(uint8_t c) {
  if (c < kTriplexFirstChar || c > kTriplexLastChar) return nullptr;
  return &kTriplexGlyphs[c - kTriplexFirstChar];
}

int Advance(uint8_t c, Ratio r) {
  const TriplexGlyph* g = GlyphOf(c);
  return g ? Scaled(g->right - g->left, r) : 0;
}

int WidthOf(const uint8_t* text, int length, Ratio r) {
  int width = 0;
  for (int i = 0; i < length; ++i) width += Advance(text[i], r);
  return width;
}

// Draws one glyph with its left extent at column x and its baseline on row y.
void DrawGlyph(int x, int y, const TriplexGlyph& g, Ratio r, LineFn line) {
  bool pen_down = false;
  int px = 0;
  int py = 0;
  for (int k = 0; k < g.count; ++k) {
    const int hx = kTriplexPoints[2 * (g.first + k)];
    const int hy = kTriplexPoints[2 * (g.first + k) + 1];
    if (hx == kTriplexPenUp) {
      pen_down = false;
      continue;
    }
    const int nx = x + Scaled(hx - g.left, r);
    const int ny = y + Scaled(hy - kTriplexBaseline, r);
    if (pen_down) line(px, py, nx, ny);
    px = nx;
    py = ny;
    pen_down = true;
  }
}

}  // namespace

int TextWidth(const uint8_t* text, int length, int size) { return WidthOf(text, length, ScaleOf(size)); }

int TextHeight(int size) { return Scaled(kTriplexBaseline - kTriplexCapTop, ScaleOf(size)); }

int GlyphOffset(const uint8_t* text, int length, int index, int size) {
  if (index > length) index = length;
  return WidthOf(text, index, ScaleOf(size));
}

void DrawText(int x, int y, const uint8_t* text, int length, int size, int hjust, int vjust, LineFn line) {
  const Ratio r = ScaleOf(size);
  if (hjust == 1) x -= WidthOf(text, length, r) / 2;
  if (hjust == 2) x -= WidthOf(text, length, r);
  const int height = Scaled(kTriplexBaseline - kTriplexCapTop, r);
  if (vjust == 1) y += height / 2;
  if (vjust == 2) y += height;
  for (int i = 0; i < length; ++i) {
    if (const TriplexGlyph* g = GlyphOf(text[i])) {
      DrawGlyph(x, y, *g, r, line);
      x += Scaled(g->right - g->left, r);
    }
  }
}

}  // namespace stroked
