// Presenting the picture in the window: the window surface updated in the changed
// rectangles only, through the shared scaling (hosts/picture/scaling.h).
// SPDX-License-Identifier: GPL-3.0-or-later
#include "hosts/sdl/present.h"

#include <algorithm>
#include <cstring>

namespace sdlhost {

namespace {

constexpr int kWidth = pc::Frame::kWidth, kHeight = pc::Frame::kHeight;

}  // namespace

void Presenter::Attach(SDL_Window* window, XConnection* x) {
  window_ = window;
  x_ = x;
  surface_ = nullptr;
  whole_ = true;
}

void Presenter::ShowAll(SDL_Surface* surface, const pc::Frame& frame) {
  uint8_t* base = direct_ ? static_cast<uint8_t*>(surface->pixels) : canvas_.data();
  const int pitch = direct_ ? surface->pitch : surface->w * 4;
  // Black around the picture: the rows above and below it, the columns beside it.
  for (int y = 0; y < surface->h; ++y) {
    uint8_t* row = base + static_cast<ptrdiff_t>(y) * pitch;
    if (y < place_.y || y >= place_.y + place_.h) {
      std::memset(row, 0, static_cast<size_t>(surface->w) * 4);
    } else {
      std::memset(row, 0, static_cast<size_t>(place_.x) * 4);
      std::memset(row + (place_.x + place_.w) * 4, 0, static_cast<size_t>(surface->w - place_.x - place_.w) * 4);
    }
  }
  const pc::Rect all = scaler_.Cover({0, 0, kWidth, kHeight}, {0, 0, place_.w, place_.h});
  scaler_.Draw(frame.pixels, xrgb_, all,
               base + static_cast<ptrdiff_t>(place_.y + all.y0) * pitch + (place_.x + all.x0) * 4, pitch);
  if (!direct_)
    SDL_ConvertPixels(surface->w, surface->h, SDL_PIXELFORMAT_XRGB8888, base, pitch, surface->format->format,
                      surface->pixels, surface->pitch);
}

bool Presenter::Present(const pc::Frame& frame) {
  if (window_ == nullptr) return false;
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) return false;
  if (surface != surface_ || surface->w != surface_w_ || surface->h != surface_h_) {
    surface_ = surface;
    surface_w_ = surface->w;
    surface_h_ = surface->h;
    place_ = Place(surface->w, surface->h, integer_);
    scaler_.Resize(place_.w, place_.h);
    const SDL_PixelFormat* f = surface->format;
    direct_ = f->BytesPerPixel == 4 && f->Rmask == 0xFF0000u && f->Gmask == 0x00FF00u && f->Bmask == 0x0000FFu;
    canvas_.assign(direct_ ? 0 : static_cast<size_t>(surface->w) * surface->h * 4, 0);
    whole_ = true;
  }
  if (picture::TakeColours(frame, xrgb_)) whole_ = true;
  waited_ = false;
  const bool locked = SDL_MUSTLOCK(surface);
  if (locked && SDL_LockSurface(surface) != 0) return false;
  if (whole_) {
    ShowAll(surface, frame);
    if (locked) SDL_UnlockSurface(surface);
    shown_.assign(frame.pixels, frame.pixels + kWidth * kHeight);
    whole_ = false;
    waited_ = true;
    return SDL_UpdateWindowSurface(window_) == 0;
  }
  const std::vector<pc::Rect> areas = ChangedAreas(frame, scaler_, shown_.data());
  if (areas.empty()) {
    if (locked) SDL_UnlockSurface(surface);
    return true;
  }
  // A change this small (a disk, the clock's digits) is drawn into a buffer of its own and
  // copied to the X server with its request, and the program goes on at once: nothing it
  // draws later can reach the server in its place. A larger one is drawn into the shared
  // memory of SDL's window surface, which the X server copies itself; SDL then waits until
  // the server has read it, so that the next frame never draws into pixels still being read.
  constexpr int64_t kPackedBytes = 128 * 1024;
  int64_t bytes = 0;
  for (const pc::Rect& a : areas) bytes += int64_t{a.x1 - a.x0} * (a.y1 - a.y0) * 4;
  if (direct_ && bytes <= kPackedBytes && SendPacked(frame, areas)) {
    if (locked) SDL_UnlockSurface(surface);
    return true;
  }
  SDL_Rect rects[16];
  int n = 0;
  for (const pc::Rect& a : areas) {
    DrawIntoSurface(surface, frame, a);
    if (n < 16) rects[n++] = {place_.x + a.x0, place_.y + a.y0, a.x1 - a.x0, a.y1 - a.y0};
  }
  if (locked) SDL_UnlockSurface(surface);
  waited_ = true;
  return SDL_UpdateWindowSurfaceRects(window_, rects, n) == 0;
}

bool Presenter::SendPacked(const pc::Frame& frame, const std::vector<pc::Rect>& areas) {
  if (x_ == nullptr || !x_->usable()) return false;
  SDL_Rect rects[16];
  int n = 0;
  size_t size = 0;
  for (const pc::Rect& a : areas) size += static_cast<size_t>(a.x1 - a.x0) * (a.y1 - a.y0);
  packed_.resize(size);
  uint32_t* out = packed_.data();
  for (const pc::Rect& a : areas) {
    if (n == 16) return false;
    const int w = a.x1 - a.x0;
    scaler_.Draw(frame.pixels, xrgb_, a, reinterpret_cast<uint8_t*>(out), w * 4);
    out += static_cast<ptrdiff_t>(w) * (a.y1 - a.y0);
    rects[n++] = {place_.x + a.x0, place_.y + a.y0, w, a.y1 - a.y0};
  }
  return x_->Put(rects, n, packed_.data());
}

void Presenter::DrawIntoSurface(SDL_Surface* surface, const pc::Frame& frame, const pc::Rect& area) {
  const SDL_Rect rect{place_.x + area.x0, place_.y + area.y0, area.x1 - area.x0, area.y1 - area.y0};
  if (direct_) {
    scaler_.Draw(frame.pixels, xrgb_, area,
                 static_cast<uint8_t*>(surface->pixels) + static_cast<ptrdiff_t>(rect.y) * surface->pitch + rect.x * 4,
                 surface->pitch);
    return;
  }
  const int pitch = surface->w * 4;
  uint8_t* canvas = canvas_.data() + static_cast<ptrdiff_t>(rect.y) * pitch + rect.x * 4;
  scaler_.Draw(frame.pixels, xrgb_, area, canvas, pitch);
  SDL_ConvertPixels(rect.w, rect.h, SDL_PIXELFORMAT_XRGB8888, canvas, pitch, surface->format->format,
                    static_cast<uint8_t*>(surface->pixels) + static_cast<ptrdiff_t>(rect.y) * surface->pitch +
                        rect.x * surface->format->BytesPerPixel,
                    surface->pitch);
}

}  // namespace sdlhost
