// The picture of a window host: where the 640 x 480 picture lies in a window, its scaling
// with even, sharp pixels at any size, and finding the parts of a frame that changed. Every
// window host shows the picture through this code, so they all show the same pixels.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <vector>

#include "machine/host.h"

namespace picture {

// A rectangle of the window: its top left corner and its size.
struct Placement {
  int x, y, w, h;
};

// Where the picture lies in a window of `w` x `h`: the largest 4:3 rectangle, centred; with
// `integer`, the largest whole multiple of 640 x 480 that fits (at least 1).
Placement Place(int w, int h, bool integer);

// The largest whole multiple of 640 x 480 that fits in `w` x `h` (at least 1).
int WholeMultipleThatFits(int w, int h);

// Scales the 640 x 480 picture to a target size as a picture first enlarged by nearest
// neighbour to a whole multiple at or above the target, then reduced smoothly to it: each
// target pixel is the area average of the picture's pixels under it. Every picture pixel
// becomes a block of whole target pixels, with at most a one-pixel blend at its edges.
class Scaler {
 public:
  // The target size; the weights of the target's columns and rows are worked out once.
  void Resize(int w, int h);
  int width() const { return w_; }
  int height() const { return h_; }
  // The target pixels that show the picture's rectangle `src` (together with the ones its
  // edges blend into), clipped to `clip` (target coordinates); empty when none.
  pc::Rect Cover(const pc::Rect& src, const pc::Rect& clip) const;
  // Draws the target rectangle `area` (from Cover) of the picture `pixels` through the
  // colours `xrgb` (0x00RRGGBB), into `out`, which holds the area's top left pixel and
  // `pitch` bytes a row.
  void Draw(const uint8_t* pixels, const uint32_t xrgb[16], const pc::Rect& area, uint8_t* out, int pitch);

 private:
  // One target column or row: the first picture pixel under it, and that pixel's share in
  // 256ths (256: the pixel alone; else the rest is the next pixel's).
  struct Tap {
    int src;
    uint32_t weight;
  };
  static std::vector<Tap> Taps(int target, int source);
  void HorizontalRow(const uint8_t* row, const uint32_t xrgb[16], int x0, int x1, uint32_t* out) const;

  int w_ = 0, h_ = 0;
  std::vector<Tap> cols_, rows_;
  std::vector<uint32_t> upper_, lower_;  // two picture rows scaled across, for the rows' blends
};

// Brings `xrgb` (0x00RRGGBB) up to the frame's sixteen colours; true when any changed, so
// that the whole picture must be drawn again.
bool TakeColours(const pc::Frame& frame, uint32_t xrgb[16]);

// The parts of `pixels` (640 x 480 colour numbers) inside `dirty` that differ from `shown`,
// as a few rectangles: rows that changed, with the columns from their first to their last
// change, in bands a few unchanged rows apart. `shown` is brought up to date. A region
// written in its own colours gives nothing; two disks far apart give two small rectangles
// where their bounding box would be large. Only the rows marked in `rows` are looked at
// (nullptr: all of them), so that the rows between two changes cost nothing.
std::vector<pc::Rect> ChangedRects(const uint8_t* pixels, const pc::Rect& dirty, const uint8_t* rows, uint8_t* shown);

// The target rectangles of `scaler` that show what changed in `frame` since `shown` (see
// ChangedRects; `shown` is brought up to date): each drawn with Scaler::Draw, they bring a
// target that showed `shown` to show the frame.
std::vector<pc::Rect> ChangedAreas(const pc::Frame& frame, const Scaler& scaler, uint8_t* shown);

}  // namespace picture
