// The window host, SdlHost: the pc::Host of the SDL window, in a file for each concern:
// waiting.cpp (the event loop that steps the PC, its clock, its waits on the X connection),
// input.cpp (keys, typed text, clicks and signals into the PC), presenting.cpp (the window,
// the picture on it and the text output). main.cpp starts it.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <SDL.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/sdl/present.h"
#include "hosts/sdl/xconnection.h"
#include "machine/host.h"

namespace sdlhost {

inline constexpr const char* kTitle = "Kalkulonia 3 - Hanoi torony";
inline constexpr int kWidth = pc::Frame::kWidth, kHeight = pc::Frame::kHeight;

// While the program runs without waiting, the window's events are taken this often...
inline constexpr uint64_t kPumpClocks = pc::MsToClocks(2);
// A wait shorter than this is not slept: the host's clock runs ahead to its end instead (and
// then holds still until the real clock has caught up), so the keyboard's second byte of a
// key, due a millisecond after its first, costs no second wake-up. The clock is never more
// than this ahead of the real one.
inline constexpr uint64_t kRunAheadClocks = pc::MsToClocks(2);
// ...and a changed picture is shown at most this often (a 60 Hz frame), so a long drawing
// shows as it goes without the copying slowing it down. A waiting program's picture shows
// at once.
inline constexpr uint64_t kFrameClocks = pc::kPitHz / 60;
// The longest single wait in SDL's own wait, which no signal ends; the machine asks again if
// nothing happened. A wait on the X connection ends at a signal and has no such bound: a
// program with nothing due (the title menu) sleeps until a key, an X event or a signal.
inline constexpr uint64_t kLongestWaitMs = 1000;
// A wait on the X connection longer than this waits for input alone (a program whose next
// event is at the end of its clock's look-ahead, or never).
inline constexpr uint64_t kLongestTimedWaitClocks = pc::MsToClocks(3600u * 1000u);

// Set by the signal handlers (input.cpp), taken by the host at its next pump or wait.
extern volatile std::sig_atomic_t g_signalled;
extern volatile std::sig_atomic_t g_break;          // SIGINT: the terminal's Ctrl-C, taken as Ctrl-Break
extern volatile std::sig_atomic_t g_close;          // SIGTERM or SIGHUP: end the program normally
extern volatile std::sig_atomic_t g_session_ended;  // SIGTERM or SIGHUP came: nobody waits for a key

// SIGINT as Ctrl-Break; SIGTERM and SIGHUP as a close; a closed standard output ignored.
void InstallSignalHandlers();

class SdlHost final : public pc::Host {
 public:
  SdlHost();
  ~SdlHost() override;
  SdlHost(const char* latency_log, bool integer, bool full_screen);
  SdlHost(const SdlHost&) = delete;
  SdlHost& operator=(const SdlHost&) = delete;

  // The PC this window shows.
  pc::Machine& machine() { return machine_; }

  // True when the window could not be opened (the program was asked to end).
  bool window_failed() const { return window_failed_; }
  // True when the X connection was lost (the session ended): no SDL video call may follow.
  bool display_lost() const { return display_lost_; }

  // The program has ended in a way the pupil must read (pc::Machine::EndIsToBeRead): its last
  // picture stays up, in a window opened for it when the program had none, until a key, the
  // close button, a signal or the end of the session. Not when the session has already ended.
  void ShowEnd();

  // The event loop: steps the PC; while the program runs, takes the window's events and
  // shows a changed picture every kPumpClocks; while it waits, waits for those events (Idle)
  // until its next event is due. The program's exit code.
  int Run();

  uint64_t Advance() override { return Now(); }

  // The program waits: the picture shows, and the host sleeps until `deadline` or its events.
  uint64_t Idle(uint64_t deadline) override;

  void VideoMode(bool graphics) override;

  void TextOut(uint8_t byte) override;

 private:
  // The host's clock: the real one, or a time it has run ahead to, whichever is later.
  uint64_t Now() const { return std::max(RealNow(), ahead_); }
  // The monotonic clock in timer clocks since start: floor(ticks * kPitHz / freq), exactly,
  // in 64-bit arithmetic.
  uint64_t RealNow() const {
    const uint64_t ticks = (SDL_GetPerformanceCounter() - start_) >> shift_;
    return ticks / freq_ * pc::kPitHz + ticks % freq_ * pc::kPitHz / freq_;
  }

  // While the program runs, every kPumpClocks: signals, the window's events, and a changed
  // picture once a frame.
  void Service(uint64_t now);

  // Takes the window's events: one read of the connection, then everything it queued.
  // Returns how many there were.
  int Pump();

  // After the X connection was found lost: the window is forgotten without a call on it,
  // the host runs on without a display, and the program ends as at a window close (Change 4),
  // so the list is saved.
  bool CheckLost();

  void TakeSignals();

  void Handle(const SDL_Event& event);

  // Change 20: a click on the picture does what the key for that place does (hosts/touch):
  // pupils can play and reach the list by mouse alone. Each key goes down and up at once, so
  // a held button never repeats.
  // The clicks whose turn has come: a click is decided on the picture, so it waits until the
  // keys of the click before it have passed the keyboard's line and been drawn.
  bool TakeClicks();

  void Click(int window_x, int window_y);

  // Each character of a text that came without a key, typed as DOS users typed a character
  // their keyboard lacked: Alt held, its code on the keypad. One without a byte is dropped.
  void TypeText(std::string_view text);

  void KeyDown(const SDL_KeyboardEvent& key);

  void KeyUp(const SDL_KeyboardEvent& key);

  // The character the pupil's layout typed with the key just pressed: the text event SDL
  // queues right behind the key's own. One CWI-2 character, or kNoChar; a text of more
  // characters is taken into `several`. (The X events SDL passes on may come between.)
  static int TakeTypedChar(std::string& several);

  // The window lost the keyboard: every key still down comes up, so none stays stuck.
  void ReleaseAllKeys();

  void ToggleFullscreen();

  // The largest integer multiple of 640 x 480 that fits the usable part of the display
  // with a frame of border_w x border_h around it.
  static int FittingScale(int display, int border_w, int border_h);

  void OpenWindow();

  // Full screen where no window manager carries out SDL's request (an X server that runs
  // only the game): the window itself covers the display, and goes back to its own size.
  void Cover(bool cover);

  // The window manager's frame becomes known with the window's first events; with its
  // title bar the window may not fit the display any more, and then it steps down a size.
  // (Side edges of a pixel or two may pass the screen's edges: a 1280 x 1024 screen keeps
  // the doubled picture.)
  void FitToFrame();

  void CloseWindow();

  // The window cannot be had: say so, and ask the program to end as if it had been closed.
  void Fail(const char* what);

  // Shows what changed since the last frame (everything, when the window needs it all).
  // Returns true when showing it waited for the X server (or the window refused it).
  bool PresentIfChanged();

  // For measurements (KALKU3_LATENCY_LOG=path): each key press is logged with the monotonic
  // times, in nanoseconds, at which the host took it and presented the next frame.
  static long long MonotonicNs();

  void FlushText();

  pc::Machine machine_{*this};
  uint64_t start_ = 0, freq_ = 1;
  int shift_ = 0;
  uint64_t ahead_ = 0;  // the clock has run ahead to here (kRunAheadClocks)
  uint64_t next_pump_ = 0, last_present_ = 0;
  SDL_Window* window_ = nullptr;
  sdlhost::Presenter presenter_{false};
  sdlhost::XConnection x_;
  bool touched_window_ = false;  // a call on the window since the last pump may have read events
  int refused_frames_ = 0;       // frames in a row the window did not take
  static constexpr int kRefusedFramesToFail = 200;
  bool redraw_ = false;        // the window needs the picture again (exposed, resized)
  int scale_ = 1;              // the window's size in multiples of 640 x 480, as it opened
  bool fit_to_frame_ = false;  // the window manager's frame is still to be allowed for
  bool window_failed_ = false;
  bool display_lost_ = false;  // the X connection broke: no window, no SDL video call
  bool full_screen_ = false;   // the window opens full screen (--full-screen)
  bool covering_ = false;      // full screen without a window manager: the window covers the display

  bool swallowed_[SDL_NUM_SCANCODES] = {};      // keys the window took (Enter of Alt+Enter)
  bool held_at_focus_[SDL_NUM_SCANCODES] = {};  // keys already down when the window got the keyboard
  sdlhost::XConnection::KeyEvent x_key_ = sdlhost::XConnection::kOther;  // the X event SDL passed on last
  bool focus_pump_ = false;  // the events being taken brought the keyboard's focus
  std::string text_;         // text output not yet written
  std::FILE* latency_log_ = nullptr;
  std::vector<long long> pending_keys_;  // key arrivals not yet shown in a frame
  std::vector<SDL_Point> clicks_;        // clicks waiting for their turn (TakeClicks)
  uint64_t clicks_busy_until_ = 0;       // the last click's keys are on their way until then
};

}  // namespace sdlhost
