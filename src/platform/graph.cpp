// The graphics library: drawing into the VGA's picture, one safe point an operation.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/graph.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "machine/machine.h"
#include "platform/program_local.h"
#include "platform/stroked_font.h"

const GraphicsDriverData kVgaDriver = {"EGAVGA", VGA};
const StrokedFontData kTriplexFont = {"TRIP", TRIPLEX_FONT};

namespace {

struct GraphState {
  bool driver_registered = false;
  bool font_registered = false;
  int result = grOk;
  int colour = 15;
  int fill_pattern = SOLID_FILL;
  int fill_colour = 15;
  int font = DEFAULT_FONT;
  int direction = HORIZ_DIR;
  int char_size = 1;
  int hjust = LEFT_TEXT;
  int vjust = TOP_TEXT;
};
PROGRAM_LOCAL GraphState gs;

pc::Video& Screen() { return pc::Current().video; }

void Begin() {
  pc::Current().SafePoint();
  ++Screen().changes;
}

inline void Plot(int x, int y, int colour) {
  if (x >= 0 && x < pc::Video::kWidth && y >= 0 && y < pc::Video::kHeight) {
    Screen().pixels[y][x] = static_cast<uint8_t>(colour & 15);
    Screen().Touch(x, y);
  }
}

void Span(int x1, int x2, int y, int colour) {
  if (y < 0 || y >= pc::Video::kHeight) return;
  x1 = std::max(x1, 0);
  x2 = std::min(x2, pc::Video::kWidth - 1);
  if (x1 > x2) return;
  std::memset(&Screen().pixels[y][x1], colour & 15, static_cast<size_t>(x2 - x1) + 1);
  Screen().TouchSpan(x1, x2, y);
}

int FillColour() { return gs.fill_pattern == EMPTY_FILL ? 0 : gs.fill_colour; }

void DrawLine(int x1, int y1, int x2, int y2, int colour) {
  const int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
  const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    Plot(x1, y1, colour);
    if (x1 == x2 && y1 == y2) return;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x1 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y1 += sy;
    }
  }
}

void StrokeLine(int x1, int y1, int x2, int y2) { DrawLine(x1, y1, x2, y2, gs.colour); }

// Calls `point(dx, dy)` for every point of the ellipse outline around the origin, each
// quadrant's points mirrored from the first (the midpoint algorithm, integer only).
template <typename F>
void EllipsePoints(int rx, int ry, F point) {
  auto four = [&](int x, int y) {
    point(x, y);
    point(-x, y);
    point(x, -y);
    point(-x, -y);
  };
  if (rx == 0 || ry == 0) {
    for (int x = -rx; x <= rx; ++x) point(x, 0);
    for (int y = -ry; y <= ry; ++y) point(0, y);
    return;
  }
  const int64_t a2 = int64_t{rx} * rx, b2 = int64_t{ry} * ry;
  int64_t x = 0, y = ry;
  int64_t px = 0, py = 2 * a2 * y;
  four(0, ry);
  int64_t p = b2 - a2 * ry + a2 / 4;  // region 1: slope above -1
  while (px < py) {
    ++x;
    px += 2 * b2;
    if (p < 0) {
      p += b2 + px;
    } else {
      --y;
      py -= 2 * a2;
      p += b2 + px - py;
    }
    four(static_cast<int>(x), static_cast<int>(y));
  }
  p = b2 * (2 * x + 1) * (2 * x + 1) / 4 + a2 * (y - 1) * (y - 1) - a2 * b2;  // region 2
  while (y > 0) {
    --y;
    py -= 2 * a2;
    if (p > 0) {
      p += a2 - py;
    } else {
      ++x;
      px += 2 * b2;
      p += a2 - py + px;
    }
    four(static_cast<int>(x), static_cast<int>(y));
  }
}

}  // namespace

void GraphStart() { gs = GraphState(); }

int registerdriver(const GraphicsDriverData& driver) {
  pc::Current().SafePoint();
  if (pc::Current().faults.register_driver || std::strcmp(driver.signature, "EGAVGA") != 0) return grInvalidDriver;
  gs.driver_registered = true;
  return driver.driver;
}

int registerfont(const StrokedFontData& font) {
  pc::Current().SafePoint();
  if (pc::Current().faults.register_font || std::strcmp(font.signature, "TRIP") != 0) return grInvalidFont;
  gs.font_registered = true;
  return font.font;
}

void initgraph(int& driver, int& mode, const char* /*path: the driver is linked in*/) {
  pc::Core& m = pc::Current();
  m.SafePoint();
  if (!gs.driver_registered || driver != VGA || mode != VGAHI) {
    gs.result = grFileNotFound;
    driver = gs.result;
    return;
  }
  if (m.faults.graphics_init) {
    gs.result = grNotDetected;
    driver = gs.result;
    return;
  }
  const GraphState kept = gs;
  gs = GraphState();
  gs.driver_registered = kept.driver_registered;
  gs.font_registered = kept.font_registered;
  m.video.SetMode(true);
  m.host().VideoMode(true);
  gs.result = grOk;
}

int graphresult() {
  const int r = gs.result;
  gs.result = grOk;
  return r;
}

void closegraph() {
  pc::Core& m = pc::Current();
  m.SafePoint();
  if (!m.video.graphics()) return;
  m.video.SetMode(false);
  m.host().VideoMode(false);
}

void cleardevice() {
  Begin();
  std::memset(Screen().pixels, 0, sizeof Screen().pixels);
  Screen().TouchAll();
}

void setcolor(int colour) { gs.colour = colour & 15; }
int getcolor() { return gs.colour; }

// Change 11: only the empty and the solid fill are built in; the program uses no other.
void setfillstyle(int pattern, int colour) {
  gs.fill_pattern = pattern;
  gs.fill_colour = colour & 15;
}

void bar(int x1, int y1, int x2, int y2) {
  Begin();
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  for (int y = y1; y <= y2; ++y) Span(x1, x2, y, FillColour());
}

void rectangle(int x1, int y1, int x2, int y2) {
  Begin();
  DrawLine(x1, y1, x2, y1, gs.colour);
  DrawLine(x2, y1, x2, y2, gs.colour);
  DrawLine(x2, y2, x1, y2, gs.colour);
  DrawLine(x1, y2, x1, y1, gs.colour);
}

void line(int x1, int y1, int x2, int y2) {
  Begin();
  DrawLine(x1, y1, x2, y2, gs.colour);
}

void circle(int x, int y, int radius) {
  Begin();
  EllipsePoints(radius, radius, [&](int dx, int dy) { Plot(x + dx, y + dy, gs.colour); });
}

void arc(int x, int y, int start, int end, int radius) {
  Begin();
  // Angles are measured with y pointing up. A point is on the arc when it lies
  // counter-clockwise from the start direction and clockwise from the end direction; the
  // directions are scaled to integers first so the test is exact and the same everywhere.
  start %= 360;
  if (start < 0) start += 360;
  int sweep = end - start;
  while (sweep < 0) sweep += 360;
  if (sweep >= 360 || (end != start && sweep == 0)) sweep = 360;
  constexpr double kPi = 3.14159265358979323846;
  auto direction = [](int degrees, int64_t& dx, int64_t& dy) {
    dx = std::llround(std::cos(degrees * kPi / 180) * (1 << 20));
    dy = std::llround(std::sin(degrees * kPi / 180) * (1 << 20));
  };
  int64_t sx, sy, ex, ey;
  direction(start, sx, sy);
  direction(start + sweep, ex, ey);
  EllipsePoints(radius, radius, [&](int dx, int dy) {
    const int64_t px = dx, py = -dy;  // y up
    bool on;
    if (sweep >= 360) {
      on = true;
    } else {
      const int64_t from_start = sx * py - sy * px;  // > 0: counter-clockwise of start
      const int64_t to_end = px * ey - py * ex;      // > 0: clockwise of end
      const int64_t start_dot = sx * px + sy * py, end_dot = ex * px + ey * py;
      const bool after_start = from_start > 0 || (from_start == 0 && start_dot >= 0);
      const bool before_end = to_end > 0 || (to_end == 0 && end_dot >= 0);
      on = sweep <= 180 ? (after_start && before_end) : (after_start || before_end);
    }
    if (on) Plot(x + dx, y + dy, gs.colour);
  });
}

void fillellipse(int x, int y, int x_radius, int y_radius) {
  Begin();
  // Each row is filled between the outline's outermost points on it, then the outline is
  // drawn over the fill's edge.
  int left[2 * 1024 + 1], right[2 * 1024 + 1];
  const int ry = std::min(std::abs(y_radius), 1024), rx = std::abs(x_radius);
  for (int i = 0; i <= 2 * ry; ++i) {
    left[i] = 1;
    right[i] = -1;
  }
  EllipsePoints(rx, ry, [&](int dx, int dy) {
    left[dy + ry] = std::min(left[dy + ry], dx);
    right[dy + ry] = std::max(right[dy + ry], dx);
  });
  for (int i = 0; i <= 2 * ry; ++i)
    if (left[i] <= right[i]) Span(x + left[i], x + right[i], y + i - ry, FillColour());
  EllipsePoints(rx, ry, [&](int dx, int dy) { Plot(x + dx, y + dy, gs.colour); });
}

void settextstyle(int font, int direction, int size) {
  gs.font = font;
  gs.direction = direction;
  gs.char_size = std::clamp(size, 1, 10);
}

void settextjustify(int horizontal, int vertical) {
  gs.hjust = horizontal;
  gs.vjust = vertical;
}

void outtextxy(int x, int y, const ShortText& text) {
  Begin();
  // Only the Triplex stroked font is part of this program; the program never writes with
  // the default bitmap font.
  if (gs.font != TRIPLEX_FONT || !gs.font_registered) return;
  stroked::DrawText(x, y, text.chars, text.length, gs.char_size, gs.hjust, gs.vjust, StrokeLine);
}

void putpixel(int x, int y, int colour) {
  Begin();
  Plot(x, y, colour);
}

int getpixel(int x, int y) {
  pc::Current().SafePoint();
  if (x < 0 || x >= pc::Video::kWidth || y < 0 || y >= pc::Video::kHeight) return 0;
  return Screen().pixels[y][x];
}

void setrgbpalette(int reg, int red, int green, int blue) {
  Begin();
  Screen().dac[reg & 255] = {static_cast<uint8_t>(red & 63), static_cast<uint8_t>(green & 63),
                             static_cast<uint8_t>(blue & 63)};
  Screen().TouchAll();  // every pixel of a colour that shows this register looks new
}
