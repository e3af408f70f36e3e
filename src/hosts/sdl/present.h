// Presenting the picture in the window: sending only the pixels that changed, scaled as
// every window host scales them (hosts/picture/scaling.h).
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <SDL.h>

#include <cstdint>
#include <vector>

#include "hosts/picture/scaling.h"
#include "hosts/sdl/xconnection.h"
#include "machine/host.h"

namespace sdlhost {

// The host-neutral picture code, under the names this host has always used.
using picture::ChangedAreas;
using picture::ChangedRects;
using picture::Place;
using picture::Placement;
using picture::Scaler;
using picture::WholeMultipleThatFits;

// Keeps the window's surface showing the picture: the changed parts of each frame's dirty
// region are scaled and sent to the window alone; a new window size, new colours or an
// exposed window send it all.
class Presenter {
 public:
  explicit Presenter(bool integer) : integer_(integer) {}
  // The window to draw in (nullptr: none any more), and its X connection (nullptr or one not
  // usable: SDL sends every frame).
  void Attach(SDL_Window* window, XConnection* x = nullptr);
  // The window lost what it showed, or its size changed: send everything at the next frame.
  void Invalidate() { whole_ = true; }
  // Shows the frame's changes; false if the window could not be drawn in.
  bool Present(const pc::Frame& frame);
  // The last frame was sent in a way that waited for the X server, which may have read events
  // meanwhile that no wait on the connection would see.
  bool waited() const { return waited_; }
  // Where the picture lies in the window now (for tests and the latency log).
  const Placement& placement() const { return place_; }

 private:
  void ShowAll(SDL_Surface* surface, const pc::Frame& frame);

  // Draws the picture's target rectangle `area` into the surface.
  void DrawIntoSurface(SDL_Surface* surface, const pc::Frame& frame, const pc::Rect& area);
  // Draws the target rectangles `areas` one after another into `packed_` and sends them
  // through the X connection; false if it cannot take them.
  bool SendPacked(const pc::Frame& frame, const std::vector<pc::Rect>& areas);

  bool integer_;
  SDL_Window* window_ = nullptr;
  XConnection* x_ = nullptr;
  SDL_Surface* surface_ = nullptr;  // the surface drawn in last
  int surface_w_ = 0, surface_h_ = 0;
  bool whole_ = true;
  bool waited_ = false;
  bool direct_ = true;  // the surface is 32-bit 0x??RRGGBB: drawn in directly
  Placement place_{0, 0, 0, 0};
  Scaler scaler_;
  uint32_t xrgb_[16] = {};
  std::vector<uint8_t> canvas_;   // for a surface of another format: drawn here, then converted
  std::vector<uint8_t> shown_;    // the picture's colour numbers as the window shows them
  std::vector<uint32_t> packed_;  // small changes drawn for the X connection
};

}  // namespace sdlhost
