// The picture of a window host: placement, the two-step scaling done as one area average,
// and the changed parts of a frame.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "hosts/picture/scaling.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

namespace picture {

namespace {

constexpr int kWidth = pc::Frame::kWidth, kHeight = pc::Frame::kHeight;

// c0 * w + c1 * (256 - w), in 256ths and rounded, for each 8-bit channel of 0x00RRGGBB.
inline uint32_t Blend(uint32_t c0, uint32_t c1, uint32_t w) {
  const uint32_t v = 256 - w;
  const uint32_t rb = (((c0 & 0xFF00FFu) * w + (c1 & 0xFF00FFu) * v + 0x800080u) >> 8) & 0xFF00FFu;
  const uint32_t g = (((c0 & 0x00FF00u) * w + (c1 & 0x00FF00u) * v + 0x008000u) >> 8) & 0x00FF00u;
  return rb | g;
}

}  // namespace

std::vector<pc::Rect> ChangedRects(const uint8_t* pixels, const pc::Rect& dirty, const uint8_t* rows, uint8_t* shown) {
  // Changed rows at most this far apart share a rectangle: each rectangle is a request to the
  // window system, a row scanned twice is cheap.
  constexpr int kGapRows = 8;
  // More rectangles than this (text across the screen) are sent as their bounding box.
  constexpr size_t kMostRects = 16;
  std::vector<pc::Rect> rects;
  if (dirty.empty()) return rects;
  pc::Rect band{0, 0, 0, 0};
  for (int y = dirty.y0; y < dirty.y1; ++y) {
    if (rows != nullptr && rows[y] == 0) continue;
    const uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y) * kWidth;
    uint8_t* old = shown + static_cast<std::ptrdiff_t>(y) * kWidth;
    int x0 = dirty.x0, x1 = dirty.x1;
    while (x0 < x1 && row[x0] == old[x0]) ++x0;
    if (x0 == x1) continue;
    while (row[x1 - 1] == old[x1 - 1]) --x1;
    std::memcpy(old + x0, row + x0, static_cast<size_t>(x1 - x0));
    if (!band.empty() && y - band.y1 < kGapRows) {
      band = {std::min(band.x0, x0), band.y0, std::max(band.x1, x1), y + 1};
      continue;
    }
    if (!band.empty()) rects.push_back(band);
    band = {x0, y, x1, y + 1};
  }
  if (!band.empty()) rects.push_back(band);
  if (rects.size() > kMostRects) {
    pc::Rect all = rects.front();
    for (const pc::Rect& r : rects)
      all = {std::min(all.x0, r.x0), std::min(all.y0, r.y0), std::max(all.x1, r.x1), std::max(all.y1, r.y1)};
    rects.assign(1, all);
  }
  return rects;
}

int WholeMultipleThatFits(int w, int h) { return std::max(1, std::min(w / kWidth, h / kHeight)); }

Placement Place(int w, int h, bool integer) {
  int pw, ph;
  if (integer && w >= kWidth && h >= kHeight) {
    const int k = WholeMultipleThatFits(w, h);
    pw = kWidth * k;
    ph = kHeight * k;
  } else if (int64_t{w} * 3 >= int64_t{h} * 4) {  // wider than 4:3: the height decides
    ph = h;
    pw = static_cast<int>(int64_t{h} * 4 / 3);
  } else {
    pw = w;
    ph = static_cast<int>(int64_t{w} * 3 / 4);
  }
  pw = std::max(pw, 1);
  ph = std::max(ph, 1);
  return {(w - pw) / 2, (h - ph) / 2, pw, ph};
}

std::vector<Scaler::Tap> Scaler::Taps(int target, int source) {
  std::vector<Tap> taps(static_cast<size_t>(target));
  for (int t = 0; t < target; ++t) {
    if (target < source) {  // smaller than the picture: the pixel at the target pixel's centre
      taps[t] = {static_cast<int>((int64_t{2 * t + 1} * source) / (2 * target)), 256};
      continue;
    }
    // The target pixel covers [t, t + 1) * source / target of the picture, so at most two
    // picture pixels: s, and s + 1 when the span passes s's right edge.
    const int64_t a = int64_t{t} * source, b = a + source;  // in 1/target picture pixels
    const int s = static_cast<int>(a / target);
    const int64_t edge = int64_t{s + 1} * target;
    if (b <= edge) {
      taps[t] = {s, 256};
    } else {
      taps[t] = {s, static_cast<uint32_t>(((edge - a) * 256 + source / 2) / source)};
    }
  }
  return taps;
}

void Scaler::Resize(int w, int h) {
  if (w == w_ && h == h_) return;
  w_ = w;
  h_ = h;
  cols_ = Taps(w, kWidth);
  rows_ = Taps(h, kHeight);
  upper_.assign(static_cast<size_t>(w), 0);
  lower_.assign(static_cast<size_t>(w), 0);
}

pc::Rect Scaler::Cover(const pc::Rect& src, const pc::Rect& clip) const {
  if (src.empty() || w_ == 0) return {0, 0, 0, 0};
  // Each target column is under one or two picture columns about x * w / 640: a column
  // more on each side than the plain proportion takes in the blended edges.
  auto first = [](int s, int target, int source) {
    return std::max(0, static_cast<int>(int64_t{s} * target / source) - 1);
  };
  auto end = [](int s, int target, int source) {
    return std::min(target, static_cast<int>((int64_t{s} * target + source - 1) / source) + 1);
  };
  pc::Rect r{first(src.x0, w_, kWidth), first(src.y0, h_, kHeight), end(src.x1, w_, kWidth), end(src.y1, h_, kHeight)};
  r.x0 = std::max(r.x0, clip.x0);
  r.y0 = std::max(r.y0, clip.y0);
  r.x1 = std::min(r.x1, clip.x1);
  r.y1 = std::min(r.y1, clip.y1);
  return r.empty() ? pc::Rect{0, 0, 0, 0} : r;
}

void Scaler::HorizontalRow(const uint8_t* row, const uint32_t xrgb[16], int x0, int x1, uint32_t* out) const {
  for (int x = x0; x < x1; ++x) {
    const Tap& t = cols_[static_cast<size_t>(x)];
    const uint32_t c0 = xrgb[row[t.src] & 15];
    out[x] = t.weight == 256 ? c0 : Blend(c0, xrgb[row[t.src + 1] & 15], t.weight);
  }
}

void Scaler::Draw(const uint8_t* pixels, const uint32_t xrgb[16], const pc::Rect& area, uint8_t* out, int pitch) {
  if (area.empty()) return;
  int upper_row = -1, lower_row = -1;  // the picture rows upper_ and lower_ hold now
  auto scaled = [&](int src_row, std::vector<uint32_t>& buf, int& held, std::vector<uint32_t>& other, int& other_held) {
    if (held == src_row) return;
    if (other_held == src_row) {
      std::swap(buf, other);
      std::swap(held, other_held);
      return;
    }
    HorizontalRow(pixels + static_cast<std::ptrdiff_t>(src_row) * kWidth, xrgb, area.x0, area.x1, buf.data());
    held = src_row;
  };
  const size_t bytes = static_cast<size_t>(area.x1 - area.x0) * 4;
  for (int y = area.y0; y < area.y1; ++y) {
    const Tap& t = rows_[static_cast<size_t>(y)];
    scaled(t.src, upper_, upper_row, lower_, lower_row);
    auto* dst = reinterpret_cast<uint32_t*>(out + static_cast<std::ptrdiff_t>(y - area.y0) * pitch);  // at area.x0
    if (t.weight == 256) {
      std::memcpy(dst, upper_.data() + area.x0, bytes);
      continue;
    }
    scaled(t.src + 1, lower_, lower_row, upper_, upper_row);
    for (int x = area.x0; x < area.x1; ++x) dst[x - area.x0] = Blend(upper_[x], lower_[x], t.weight);
  }
}

std::vector<pc::Rect> ChangedAreas(const pc::Frame& frame, const Scaler& scaler, uint8_t* shown) {
  std::vector<pc::Rect> areas;
  const pc::Rect target{0, 0, scaler.width(), scaler.height()};
  for (const pc::Rect& src : ChangedRects(frame.pixels, frame.dirty, frame.rows, shown)) {
    const pc::Rect area = scaler.Cover(src, target);
    if (!area.empty()) areas.push_back(area);
  }
  return areas;
}

bool TakeColours(const pc::Frame& frame, uint32_t xrgb[16]) {
  uint32_t now[16];
  for (int c = 0; c < 16; ++c)
    now[c] = uint32_t{frame.colours[c].r} << 16 | uint32_t{frame.colours[c].g} << 8 | frame.colours[c].b;
  if (std::memcmp(now, xrgb, sizeof now) == 0) return false;
  std::memcpy(xrgb, now, sizeof now);
  return true;
}

}  // namespace picture
