// The window host's picture: the window (opened with the graphics mode, closed with the
// text mode), the PC's picture on it (hosts/sdl/present.h), the last screen kept up after an
// end the pupil must read, and the text screen's output on standard output.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "hosts/sdl/sdl_host.h"

#include <ctime>

#include "machine/text.h"
#include "messages/messages.h"

namespace sdlhost {

SdlHost::SdlHost() {
  start_ = SDL_GetPerformanceCounter();
  uint64_t freq = SDL_GetPerformanceFrequency();
  // Now() multiplies a remainder below the frequency by the timer rate; keep that product
  // in 64 bits whatever the counter's rate.
  while (freq > UINT64_MAX / pc::kPitHz) {
    freq >>= 1;
    ++shift_;
  }
  freq_ = freq;
}

SdlHost::~SdlHost() {
  CloseWindow();
  FlushText();
  if (latency_log_ != nullptr) std::fclose(latency_log_);
}

SdlHost::SdlHost(const char* latency_log, bool integer, bool full_screen) : SdlHost() {
  presenter_ = sdlhost::Presenter(integer);
  full_screen_ = full_screen;
  if (latency_log != nullptr && *latency_log != 0) latency_log_ = std::fopen(latency_log, "w");
  // Written out in large blocks (and at the end), so that logging a key costs the key no
  // write of its own.
  if (latency_log_ != nullptr) std::setvbuf(latency_log_, nullptr, _IOFBF, 1 << 16);
}

void SdlHost::ShowEnd() {
  FlushText();
  if (g_session_ended || display_lost_) return;
  OpenWindow();
  if (window_ == nullptr || display_lost_) return;
  redraw_ = true;
  bool focus = false;
  for (;;) {
    PresentIfChanged();
    if (CheckLost() || g_signalled) return;
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, 250) == 0) continue;  // a signal is seen within 250 ms
    if (CheckLost()) return;
    const sdlhost::XConnection::KeyEvent x_key = x_key_;
    x_key_ = sdlhost::XConnection::kOther;
    switch (event.type) {
      case SDL_QUIT: return;
      case SDL_SYSWMEVENT: x_key_ = x_.Classify(event.syswm.msg); break;
      case SDL_KEYDOWN:
        // A fresh press: not the platform's repeat, nor a key held since before the focus.
        if (event.key.repeat == 0 && x_key != sdlhost::XConnection::kPressOfHeldKey &&
            (focus || !x_.usable() || x_key == sdlhost::XConnection::kPress))
          return;
        break;
      case SDL_WINDOWEVENT:
        if (fit_to_frame_) FitToFrame();
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
          x_.NoteKeysDown();
          focus = true;
        }
        redraw_ = true;
        break;
      default: break;
    }
  }
}

void SdlHost::VideoMode(bool graphics) {
  if (graphics) {
    OpenWindow();
  } else {
    CloseWindow();
  }
}

void SdlHost::TextOut(uint8_t byte) {
  if (byte == 10) {
    text_ += '\n';
    FlushText();
    return;
  }
  cp437::AppendUtf8(text_, cp437::ToCodePoint(byte));
  if (text_.size() >= 4096) FlushText();
}

void SdlHost::ToggleFullscreen() {
  touched_window_ = true;
  if (covering_) {
    Cover(false);
    return;
  }
  if (!x_.HasWindowManager() && (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) == 0) {
    Cover(true);
    return;
  }
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
  if (SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
    std::fprintf(stderr, "kalku3: %s (SDL: %s)\n", messages::Tr("cannot switch full screen"), SDL_GetError());
    return;
  }
  SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);  // no pointer over a full-screen picture
  redraw_ = true;
}

int SdlHost::FittingScale(int display, int border_w, int border_h) {
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(display, &usable) != 0 && SDL_GetDisplayBounds(display, &usable) != 0) return 1;
  return std::max(1, std::min((usable.w - border_w) / kWidth, (usable.h - border_h) / kHeight));
}

void SdlHost::OpenWindow() {
  if (display_lost_) return;
  if (window_ != nullptr) {
    redraw_ = true;
    return;
  }
  scale_ = FittingScale(0, 0, 0);
  // --full-screen: the window opens full screen, and leaves it for its usual size.
  const Uint32 flags =
      SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | (full_screen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  window_ = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth * scale_, kHeight * scale_,
                             flags);
  if (window_ == nullptr) {
    Fail(messages::Tr("cannot open the window"));
    return;
  }
  fit_to_frame_ = scale_ > 1 && !full_screen_;
  if (full_screen_) SDL_ShowCursor(SDL_DISABLE);  // no pointer over a full-screen picture
  SDL_SetWindowMinimumSize(window_, kWidth, kHeight);
  x_.Attach(window_);
  if (full_screen_ && x_.usable() && !x_.HasWindowManager()) {
    SDL_SetWindowFullscreen(window_, 0);
    Cover(true);
  }
  presenter_.Attach(window_, &x_);
  // Each X event as SDL takes it, right before SDL's own event for it (for the keys held
  // at the focus).
  SDL_EventState(SDL_SYSWMEVENT, x_.usable() ? SDL_ENABLE : SDL_IGNORE);
  touched_window_ = true;
  SDL_StartTextInput();
  // The first picture is sent when the program first waits, with the title menu drawn: a
  // black one before it would cost the start as much again.
  redraw_ = true;
}

void SdlHost::Cover(bool cover) {
  covering_ = cover;
  const int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
  SDL_Rect bounds{0, 0, kWidth * scale_, kHeight * scale_};
  if (cover) SDL_GetDisplayBounds(display, &bounds);
  SDL_SetWindowBordered(window_, cover ? SDL_FALSE : SDL_TRUE);
  SDL_SetWindowSize(window_, bounds.w, bounds.h);
  if (cover) {
    SDL_SetWindowPosition(window_, bounds.x, bounds.y);
  } else {
    SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(display), SDL_WINDOWPOS_CENTERED_DISPLAY(display));
  }
  SDL_ShowCursor(cover ? SDL_DISABLE : SDL_ENABLE);
  SDL_RaiseWindow(window_);
  redraw_ = true;
}

void SdlHost::FitToFrame() {
  fit_to_frame_ = false;
  touched_window_ = true;
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) return;
  const int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
  const int fitting = FittingScale(display, 0, top + bottom);
  if (fitting >= scale_) return;
  scale_ = fitting;
  SDL_SetWindowSize(window_, kWidth * scale_, kHeight * scale_);
  SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(display), SDL_WINDOWPOS_CENTERED_DISPLAY(display));
}

void SdlHost::CloseWindow() {
  if (window_ == nullptr || CheckLost()) return;
  ReleaseAllKeys();
  SDL_StopTextInput();
  presenter_.Attach(nullptr);
  x_.Attach(nullptr);
  SDL_DestroyWindow(window_);
  window_ = nullptr;
  // What the closed window still had queued is for nobody.
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

void SdlHost::Fail(const char* what) {
  std::fprintf(stderr, "kalku3: %s (SDL: %s)\n", what, SDL_GetError());
  presenter_.Attach(nullptr);
  x_.Attach(nullptr);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  window_ = nullptr;
  window_failed_ = true;
  machine_.RequestClose();
}

bool SdlHost::PresentIfChanged() {
  if (window_ == nullptr) return false;
  const pc::Frame frame = machine_.TakeFrame();
  if (frame.dirty.empty() && !redraw_) return false;
  if (redraw_) presenter_.Invalidate();
  const bool presented = presenter_.Present(frame);
  if (CheckLost()) return true;
  if (!presented) {
    // A window in the middle of a change (its size, full screen) may refuse a frame: the
    // whole picture goes again at the next one. Only a window that never takes one fails.
    redraw_ = true;
    if (++refused_frames_ == kRefusedFramesToFail) Fail(messages::Tr("cannot draw in the window"));
    return true;
  }
  refused_frames_ = 0;
  redraw_ = false;
  last_present_ = Now();
  if (latency_log_ != nullptr && !pending_keys_.empty()) {
    // Every key taken since the last frame first shows (if at all) in this one.
    const long long shown = MonotonicNs();
    for (long long arrival : pending_keys_) std::fprintf(latency_log_, "%lld %lld\n", arrival, shown);
    pending_keys_.clear();
  }
  return presenter_.waited();
}

long long SdlHost::MonotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

void SdlHost::FlushText() {
  if (text_.empty()) return;
  std::fwrite(text_.data(), 1, text_.size(), stdout);
  std::fflush(stdout);
  text_.clear();
}

}  // namespace sdlhost
