// The window's picture brought up to date by its changes alone: after every step of a scripted
// game, a window that was sent only the changed areas (each drawn on its own, packed, as the
// X connection sends them) shows the same pixels as a full redraw, at whole and at blended
// sizes.
// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hosts/sdl/present.h"
#include "machine/host.h"
#include "shell/program.h"
#include "support/scripted_game.h"

namespace {

using pc::Frame;
using sdlhost::Scaler;

// One window size: what the window shows, kept up to date from the changed areas only.
struct Window {
  explicit Window(int w, int h) : image(static_cast<size_t>(w) * h, 0xDEADBEEF) { scaler.Resize(w, h); }
  Scaler scaler;
  std::vector<uint32_t> image;
  std::vector<uint8_t> shown = std::vector<uint8_t>(Frame::kWidth * Frame::kHeight, 0xEE);
  uint32_t xrgb[16] = {};
  int w() const { return scaler.width(); }
  int h() const { return scaler.height(); }

  // The whole picture drawn afresh, as after a new size or new colours.
  std::vector<uint32_t> Full(const Frame& f) {
    std::vector<uint32_t> all(image.size());
    const pc::Rect area = scaler.Cover({0, 0, Frame::kWidth, Frame::kHeight}, {0, 0, w(), h()});
    scaler.Draw(f.pixels, xrgb, area, reinterpret_cast<uint8_t*>(all.data()), w() * 4);
    return all;
  }

  // The frame's changes, each area drawn packed and then put into the image where it lies.
  // Returns the number of target pixels sent.
  long Update(const Frame& f) {
    long sent = 0;
    for (const pc::Rect& a : sdlhost::ChangedAreas(f, scaler, shown.data())) {
      const int aw = a.x1 - a.x0, ah = a.y1 - a.y0;
      EXPECT_TRUE(a.x0 >= 0 && a.y0 >= 0 && a.x1 <= w() && a.y1 <= h() && aw > 0 && ah > 0);
      std::vector<uint32_t> packed(static_cast<size_t>(aw) * ah);
      scaler.Draw(f.pixels, xrgb, a, reinterpret_cast<uint8_t*>(packed.data()), aw * 4);
      for (int y = 0; y < ah; ++y)
        std::memcpy(&image[static_cast<size_t>(a.y0 + y) * w() + a.x0], &packed[static_cast<size_t>(y) * aw], aw * 4u);
      sent += static_cast<long>(aw) * ah;
    }
    return sent;
  }
};

class WindowsHost final : public scripted::ScriptedHost {
 public:
  WindowsHost(const std::vector<scripted::Press>& presses, std::vector<Window>& windows)
      : ScriptedHost(presses), windows_(windows) {}
  int steps = 0, mismatches = 0;
  long sent = 0, full_pixels = 0;

  // The window host shows the picture when the program waits, and once a frame while it runs.
  uint64_t Idle(uint64_t deadline) override {
    waiting_ = true;
    const uint64_t now = ScriptedHost::Idle(deadline);
    waiting_ = false;
    return now;
  }

 private:
  void Step() override {
    if (!waiting_ && now() - shown_at_ < pc::kPitHz / 60) return;
    shown_at_ = now();
    const Frame f = machine().TakeFrame();
    uint32_t xrgb[16];
    for (int c = 0; c < 16; ++c)
      xrgb[c] = uint32_t{f.colours[c].r} << 16 | uint32_t{f.colours[c].g} << 8 | f.colours[c].b;
    if (f.dirty.empty()) return;
    ++steps;
    for (Window& win : windows_) {
      if (std::memcmp(xrgb, win.xrgb, sizeof xrgb) != 0) {
        // New colours: the window is sent all of it, as the presenter does.
        std::memcpy(win.xrgb, xrgb, sizeof xrgb);
        win.image = win.Full(f);
        std::memcpy(win.shown.data(), f.pixels, win.shown.size());
        continue;
      }
      sent += win.Update(f);
      full_pixels += static_cast<long>(win.w()) * win.h();
      if (mismatches > 0) continue;  // the first difference tells it
      const std::vector<uint32_t> full = win.Full(f);
      if (full != win.image) {
        ++mismatches;
        size_t i = 0;
        while (full[i] == win.image[i]) ++i;
        ADD_FAILURE() << win.w() << "x" << win.h() << ": target pixel (" << i % win.w() << ", " << i / win.w()
                      << ") shows " << std::hex << win.image[i] << ", a full redraw " << full[i] << std::dec << ", at "
                      << now() << " clocks";
      }
    }
  }

  std::vector<Window>& windows_;
  bool waiting_ = false;
  uint64_t shown_at_ = 0;
};

TEST(WindowPresent, SendingOnlyTheChangedAreasShowsAFullRedrawAfterEveryStep) {
  const WorkFolder folder("kalku3-run-", /*glyph_file=*/true);
  // Twice the picture, and the blended sizes of a 1366 x 768 and a 1920 x 1080 full screen.
  std::vector<Window> windows;
  windows.emplace_back(1280, 960);
  windows.emplace_back(1024, 768);
  windows.emplace_back(1440, 1080);
  WindowsHost host(scripted::WholeRun(), windows);
  host.PowerOn(1000);
  EXPECT_EQ(host.machine().Run(), 0);
  EXPECT_EQ(host.mismatches, 0);
  EXPECT_GT(host.steps, 100) << "the run drew the menu, 31 moves, a name and the list";
  // What is sent is what changed: a small part of the pixels.
  EXPECT_LT(host.sent * 20, host.full_pixels) << host.sent << " of " << host.full_pixels;
}

}  // namespace
