// kalku3: the program in a window. The virtual PC runs in real time; its graphics picture
// fills an SDL window at 4:3 (hosts/sdl/present.h), the keyboard's physical keys
// reach it as PC scan codes, and whatever it writes to the text screen goes to standard
// output as UTF-8.
// SPDX-License-Identifier: GPL-3.0-or-later
#include <SDL.h>
#include <langinfo.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/sdl/folders.h"
#include "hosts/sdl/keymap.h"
#include "hosts/sdl/options.h"
#include "hosts/sdl/present.h"
#include "hosts/sdl/xconnection.h"
#include "hosts/touch/taps.h"
#include "machine/host.h"
#include "machine/text.h"

namespace {

constexpr const char* kTitle = "Kalkulonia 3 - Hanoi torony";
constexpr int kWidth = pc::Frame::kWidth, kHeight = pc::Frame::kHeight;

// While the program runs without waiting, the window's events are taken this often...
constexpr uint64_t kPumpClocks = pc::MsToClocks(2);
// A wait shorter than this is not slept: the host's clock runs ahead to its end instead (and
// then holds still until the real clock has caught up), so the keyboard's second byte of a
// key, due a millisecond after its first, costs no second wake-up. The clock is never more
// than this ahead of the real one.
constexpr uint64_t kRunAheadClocks = pc::MsToClocks(2);
// ...and a changed picture is shown at most this often (a 60 Hz frame), so a long drawing
// shows as it goes without the copying slowing it down. A waiting program's picture shows
// at once.
constexpr uint64_t kFrameClocks = pc::kPitHz / 60;
// The longest single wait in SDL's own wait, which no signal ends; the machine asks again if
// nothing happened. A wait on the X connection ends at a signal and has no such bound: a
// program with nothing due (the title menu) sleeps until a key, an X event or a signal.
constexpr uint64_t kLongestWaitMs = 1000;
// A wait on the X connection longer than this waits for input alone (a program whose next
// event is at the end of its clock's look-ahead, or never).
constexpr uint64_t kLongestTimedWaitClocks = pc::MsToClocks(3600u * 1000u);

// Set by the signal handlers, taken by the host at its next safe point or wait.
volatile std::sig_atomic_t g_signalled = 0;
volatile std::sig_atomic_t g_break = 0;          // SIGINT: the terminal's Ctrl-C, taken as Ctrl-Break
volatile std::sig_atomic_t g_close = 0;          // SIGTERM or SIGHUP: end the program normally
volatile std::sig_atomic_t g_session_ended = 0;  // SIGTERM or SIGHUP came: nobody waits for a key

void OnInterrupt(int) {
  g_break = 1;
  g_signalled = 1;
}

void OnTerminate(int) {
  g_close = 1;
  g_session_ended = 1;
  g_signalled = 1;
}

void InstallSignalHandlers() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = OnInterrupt;
  sigaction(SIGINT, &sa, nullptr);
  // The first SIGTERM asks the program to end as when its window is closed; should it not
  // react, a second one ends the process at once.
  sa.sa_flags = SA_RESTART | SA_RESETHAND;
  sa.sa_handler = OnTerminate;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  // A closed standard output must not kill the program before it has saved its state.
  std::signal(SIGPIPE, SIG_IGN);
}

bool Empty(const char* env) { return env == nullptr || *env == '\0'; }

// The X input method reads its compose table (the dead keys' and the Compose key's
// sequences) when the window system starts, before the title menu: the system's whole table
// is some 5,000 sequences, most of the start's time. The program's own table has the ones
// that type a character the name entry can take, and lies beside the installed glyph file.
// A table the user chose (XCOMPOSEFILE, ~/.XCompose) is left alone, as is a locale that is
// not UTF-8, whose table the program's would not match.
void UseTheProgramsComposeTable() {
  if (!Empty(std::getenv("XCOMPOSEFILE"))) return;
  if (const char* home = std::getenv("HOME");
      !Empty(home) && access((std::string(home) + "/.XCompose").c_str(), F_OK) == 0)
    return;
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "");
  const bool utf8 = std::string_view(nl_langinfo(CODESET)) == "UTF-8";
  std::setlocale(LC_CTYPE, saved.c_str());
  if (!utf8) return;
  std::string program(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", program.data(), program.size());
  if (n <= 0) return;
  program.resize(static_cast<size_t>(n));
  for (std::string glyphs : sdlhost::InstalledGlyphFiles(program)) {
    const std::string table = glyphs.substr(0, glyphs.rfind('/') + 1) + "kalku3.compose";
    if (access(table.c_str(), R_OK) == 0) {
      setenv("XCOMPOSEFILE", table.c_str(), 1);
      return;
    }
  }
}

void SleepClocks(uint64_t clocks) {
  clocks = std::min(clocks, pc::kPitHz);  // a second at most
  const uint64_t ns = clocks * 1000000000u / pc::kPitHz;
  timespec t{};
  t.tv_sec = static_cast<time_t>(ns / 1000000000u);
  t.tv_nsec = static_cast<long>(ns % 1000000000u);
  nanosleep(&t, nullptr);  // a signal ends it early, which is what we want
}

class SdlHost final : public pc::Host {
 public:
  SdlHost() {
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
  ~SdlHost() override {
    CloseWindow();
    FlushText();
    if (latency_log_ != nullptr) std::fclose(latency_log_);
  }
  SdlHost(const char* latency_log, bool integer, bool full_screen) : SdlHost() {
    presenter_ = sdlhost::Presenter(integer);
    full_screen_ = full_screen;
    if (latency_log != nullptr && *latency_log != 0) latency_log_ = std::fopen(latency_log, "w");
    // Written out in large blocks (and at the end), so that logging a key costs the key no
    // write of its own.
    if (latency_log_ != nullptr) std::setvbuf(latency_log_, nullptr, _IOFBF, 1 << 16);
  }
  SdlHost(const SdlHost&) = delete;
  SdlHost& operator=(const SdlHost&) = delete;

  // The PC this window shows.
  pc::Machine& machine() { return machine_; }

  // True when the window could not be opened (the program was asked to end).
  bool window_failed() const { return window_failed_; }
  // True when the X connection was lost (the session ended): no SDL video call may follow.
  bool display_lost() const { return display_lost_; }

  // The program has ended in a way the pupil must read (pc::EndIsToBeRead): its last
  // picture stays up, in a window opened for it when the program had none, until a key, the
  // close button, a signal or the end of the session. Not when the session has already ended.
  void ShowEnd() {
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

  // The event loop: steps the PC; while the program runs, takes the window's events and
  // shows a changed picture every kPumpClocks; while it waits, waits for those events (Idle)
  // until its next event is due. The program's exit code.
  int Run() {
    uint64_t now = Now();
    for (;;) {
      const pc::Machine::Step step = machine_.RunFor(now, next_pump_);
      if (step.kind == pc::Machine::Step::kEnded) return step.exit_code;
      if (step.kind == pc::Machine::Step::kWaiting) {
        now = Idle(step.until);
      } else {
        Service(Now());
        now = Now();
      }
    }
  }

  uint64_t Advance() override { return Now(); }

  // The program waits: the picture shows, and the host sleeps until `deadline` or its events.
  uint64_t Idle(uint64_t deadline) override {
    uint64_t now = Now();
    TakeSignals();
    if (TakeClicks()) return Now();  // the program looks at the keys a click gave first
    if (!clicks_.empty()) deadline = std::min(deadline, clicks_busy_until_);
    FlushText();  // a prompt without a line end shows before the wait
    if (window_ == nullptr) {
      // Without a window no input can come: the whole wait is a sleep.
      if (deadline > now && !g_signalled) {
        SleepClocks(deadline - now);
        now = Now();
      }
      return now;
    }
    // The program waits: its picture shows now. Showing it may wait for the X server, which
    // may read events meanwhile; they are taken before the sleep (a sleep on the connection
    // would not see them). So are the events of every wait SDL does itself.
    if (PresentIfChanged() || touched_window_ || !x_.usable()) {
      touched_window_ = false;
      if (Pump() > 0) return Now();  // the program looks at what came before it waits again
    }
    // Measured from the real clock, not from a time the clock has already run ahead to: short
    // waits in a row (a key's bytes, a program's short delays) never take it further ahead
    // than kRunAheadClocks, and a longer wait sleeps until its deadline comes in real time.
    const uint64_t real = RealNow();
    if (deadline <= std::max(real, ahead_) || g_signalled) return Now();
    if (deadline - real < kRunAheadClocks) {
      ahead_ = deadline;
      return deadline;
    }
    const uint64_t left = deadline - real;
    if (x_.usable()) {
      if (x_.Queued()) {
        Pump();
        return Now();
      }
      x_.Flush();
      // The signals are held off from the check to the sleep, so that one coming in between
      // ends the sleep instead of waiting behind it.
      sigset_t held, during;
      sigemptyset(&held);
      for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, sig);
      pthread_sigmask(SIG_BLOCK, &held, &during);
      sdlhost::XConnection::Result result = sdlhost::XConnection::kInterrupted;
      const int64_t ns = left > kLongestTimedWaitClocks
                             ? -1
                             : static_cast<int64_t>((left * 1000000000u + pc::kPitHz - 1) / pc::kPitHz);
      if (!g_signalled) result = x_.Wait(ns, &during);
      pthread_sigmask(SIG_SETMASK, &during, nullptr);
      if (result == sdlhost::XConnection::kInput) Pump();
      // Nothing came during the wait, so nothing waits to be taken: the program runs its
      // next stretch without a pump at its start.
      if (result == sdlhost::XConnection::kTimeout) next_pump_ = Now() + kPumpClocks;
      if (result == sdlhost::XConnection::kFailed && !CheckLost()) x_.Attach(nullptr);  // SDL's wait from now on
      CheckLost();
      TakeSignals();
      return Now();
    }
    // SDL's own wait, in whole milliseconds (rounded up, so that the deadline has passed).
    const uint64_t ms =
        std::min(std::min(left, pc::MsToClocks(kLongestWaitMs)) * 1000 / pc::kPitHz + 1, kLongestWaitMs);
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, static_cast<int>(ms)) != 0) {
      Handle(event);
      Pump();
    }
    TakeSignals();
    return Now();
  }

  void VideoMode(bool graphics) override {
    if (graphics) {
      OpenWindow();
    } else {
      CloseWindow();
    }
  }

  void TextOut(uint8_t byte) override {
    if (byte == 10) {
      text_ += '\n';
      FlushText();
      return;
    }
    cp437::AppendUtf8(text_, cp437::ToCodePoint(byte));
    if (text_.size() >= 4096) FlushText();
  }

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
  void Service(uint64_t now) {
    next_pump_ = now + kPumpClocks;
    TakeSignals();
    if (window_ == nullptr) return;
    Pump();
    TakeClicks();
    if (now - last_present_ >= kFrameClocks) PresentIfChanged();
  }

  // Takes the window's events: one read of the connection, then everything it queued.
  // Returns how many there were.
  int Pump() {
    next_pump_ = Now() + kPumpClocks;
    int n = 0;
    if (window_ != nullptr) {
      SDL_PumpEvents();
      x_.Pumped();
      SDL_Event event;
      while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
        Handle(event);
        ++n;
      }
    }
    focus_pump_ = false;
    CheckLost();
    TakeSignals();
    return n;
  }

  // After the X connection was found lost: the window is forgotten without a call on it,
  // the host runs on without a display, and the program ends as at a window close (Change 4),
  // so the list is saved.
  bool CheckLost() {
    if (display_lost_ || !sdlhost::XConnection::Lost()) return display_lost_;
    display_lost_ = true;
    g_session_ended = 1;
    x_.Forget();
    presenter_.Attach(nullptr);
    window_ = nullptr;
    machine_.RequestClose();
    return true;
  }

  void TakeSignals() {
    if (!g_signalled) return;
    g_signalled = 0;
    if (g_close) {
      g_close = 0;
      machine_.RequestClose();
    }
    if (g_break) {
      g_break = 0;
      machine_.CtrlBreak(Now());  // a Ctrl the pupil is holding in the window stays held
    }
  }

  void Handle(const SDL_Event& event) {
    // A key already down when the window gets the keyboard (held while the window opened,
    // or while the pupil came back to it) is not pressed for the program, and its release is
    // dropped with it: SDL would report the X server's first repeat of it as a fresh press
    // (Esc held as the window opens would end the program), and a modifier as pressed at the
    // focus. On X11 the press of a key noted down at the focus is such a key, and so is, in
    // the pump that brings the focus, a press that does not come right behind its X event.
    const sdlhost::XConnection::KeyEvent x_key = x_key_;
    x_key_ = sdlhost::XConnection::kOther;
    switch (event.type) {
      case SDL_QUIT: machine_.RequestClose(); break;
      case SDL_SYSWMEVENT: x_key_ = x_.Classify(event.syswm.msg); break;
      case SDL_KEYDOWN:
        if (x_key == sdlhost::XConnection::kPressOfHeldKey ||
            (focus_pump_ && x_.usable() && x_key != sdlhost::XConnection::kPress)) {
          const SDL_Scancode sc = event.key.keysym.scancode;
          if (sc >= 0 && sc < SDL_NUM_SCANCODES) held_at_focus_[sc] = true;
          break;
        }
        KeyDown(event.key);
        break;
      case SDL_KEYUP: KeyUp(event.key); break;
      case SDL_WINDOWEVENT:
        if (fit_to_frame_) FitToFrame();
        switch (event.window.event) {
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            x_.NoteKeysDown();
            focus_pump_ = true;
            touched_window_ = true;
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST: ReleaseAllKeys(); break;
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_RESIZED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
          case SDL_WINDOWEVENT_MAXIMIZED:
          case SDL_WINDOWEVENT_RESTORED: redraw_ = true; break;
          default: break;
        }
        break;
      case SDL_TEXTINPUT:
        TypeText(event.text.text);  // text that came without a key (the key's own is taken with it)
        break;
      case SDL_MOUSEBUTTONDOWN:
        // A click (or a tap on a touch screen, which SDL reports as one): the keys for that place.
        if (event.button.button == SDL_BUTTON_LEFT) {
          clicks_.push_back({event.button.x, event.button.y});
          TakeClicks();
        }
        break;
      default: break;  // the rest means nothing to the program
    }
  }

  // Change 20: a click on the picture does what the key for that place does (hosts/touch):
  // pupils can play and reach the list by mouse alone. Each key goes down and up at once, so
  // a held button never repeats.
  // The clicks whose turn has come: a click is decided on the picture, so it waits until the
  // keys of the click before it have passed the keyboard's line and been drawn.
  bool TakeClicks() {
    bool took = false;
    while (!clicks_.empty() && Now() >= clicks_busy_until_) {
      const SDL_Point at = clicks_.front();
      clicks_.erase(clicks_.begin());
      Click(at.x, at.y);
      took = true;
    }
    return took;
  }

  void Click(int window_x, int window_y) {
    // Decided on the picture the pupil sees: shown first, so that taking the frame again
    // takes nothing from the next one.
    if (PresentIfChanged()) touched_window_ = true;
    int w = 0, h = 0, pixels_w = 0, pixels_h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    SDL_GetWindowSizeInPixels(window_, &pixels_w, &pixels_h);
    const sdlhost::Placement& p = presenter_.placement();
    if (w <= 0 || h <= 0 || p.w <= 0 || p.h <= 0) return;
    // The click is in the window's points, the picture's place in its pixels.
    const int64_t x = int64_t{window_x} * pixels_w / w - p.x, y = int64_t{window_y} * pixels_h / h - p.y;
    if (x < 0 || y < 0 || x >= p.w || y >= p.h) return;  // on the bars beside the picture
    const touch::Tap tap =
        touch::TapAt(machine_.TakeFrame(), static_cast<int>(x * kWidth / p.w), static_cast<int>(y * kHeight / p.h));
    for (pc::Key key : tap.keys) {
      machine_.KeyDown(Now(), key);
      machine_.KeyUp(Now(), key);
    }
    // An arrow's bytes take some 13 ms (a make waits 10 ms for the next byte).
    clicks_busy_until_ = Now() + pc::MsToClocks(13 * tap.keys.size() + 5);
  }

  // Each character of a text that came without a key, typed as DOS users typed a character
  // their keyboard lacked: Alt held, its code on the keypad. One without a byte is dropped.
  void TypeText(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
      const int byte = cwi2::TypedByte(cp437::DecodeUtf8(text, i));
      if (byte != pc::kNoChar) machine_.TypeChar(Now(), static_cast<uint8_t>(byte));
    }
  }

  void KeyDown(const SDL_KeyboardEvent& key) {
    const SDL_Scancode sc = key.keysym.scancode;
    if (sc < 0 || sc >= SDL_NUM_SCANCODES) return;
    std::string text;  // a text of several characters that came with the key
    // A modifier types nothing: a text right behind its press is another key's (one SDL
    // does not know, such as a spare key code an on-screen keyboard bound a letter to, with
    // Shift pressed for its capital), and is typed as it comes.
    const bool modifier = (sc >= SDL_SCANCODE_LCTRL && sc <= SDL_SCANCODE_RGUI) || sc == SDL_SCANCODE_MODE;
    const int ch = modifier ? pc::kNoChar : TakeTypedChar(text);
    if ((sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) && (key.keysym.mod & KMOD_ALT)) {
      // Alt+Enter is the window's: neither Enter's make nor its break reaches the program.
      if (key.repeat == 0) ToggleFullscreen();
      swallowed_[sc] = true;
      return;
    }
    if (swallowed_[sc] || held_at_focus_[sc]) return;
    // The platform's own repeats are not the PC's: its keyboard repeats a held key itself.
    if (key.repeat != 0) return;
    if (!text.empty()) {
      // An input method's word committed with the key (a compose sequence, a predicted
      // word): the text is typed, and the key, which did not type itself, is not pressed.
      TypeText(text);
      return;
    }
    const pc::Key pc_key = sdlhost::SetOneKey(sc);
    if (pc_key == 0) {
      // A key the PC keyboard does not have (an on-screen keyboard's, a remapped one): its
      // character is still typed.
      if (ch != pc::kNoChar) machine_.TypeChar(Now(), static_cast<uint8_t>(ch));
      return;
    }
    machine_.KeyDown(Now(), pc_key, ch);
    if (latency_log_ != nullptr) pending_keys_.push_back(MonotonicNs());
  }

  void KeyUp(const SDL_KeyboardEvent& key) {
    const SDL_Scancode sc = key.keysym.scancode;
    if (sc < 0 || sc >= SDL_NUM_SCANCODES) return;
    if (swallowed_[sc] || held_at_focus_[sc]) {
      swallowed_[sc] = held_at_focus_[sc] = false;
      return;
    }
    const pc::Key pc_key = sdlhost::SetOneKey(sc);
    if (pc_key != 0) machine_.KeyUp(Now(), pc_key);
  }

  // The character the pupil's layout typed with the key just pressed: the text event SDL
  // queues right behind the key's own. One CWI-2 character, or kNoChar; a text of more
  // characters is taken into `several`. (The X events SDL passes on may come between.)
  static int TakeTypedChar(std::string& several) {
    SDL_Event ahead[8];
    const int n = SDL_PeepEvents(ahead, 8, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    int k = 0;
    while (k < n && ahead[k].type == SDL_SYSWMEVENT) ++k;
    if (k == n || ahead[k].type != SDL_TEXTINPUT) return pc::kNoChar;
    SDL_Event next;
    SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
    const std::string_view text(next.text.text);
    if (text.empty()) return pc::kNoChar;
    std::size_t i = 0;
    const char32_t cp = cp437::DecodeUtf8(text, i);
    if (i != text.size()) {  // more than one character: not one key's
      several = text;
      return pc::kNoChar;
    }
    return cwi2::TypedByte(cp);
  }

  // The window lost the keyboard: every key still down comes up, so none stays stuck.
  void ReleaseAllKeys() {
    for (bool& swallowed : swallowed_) swallowed = false;
    for (bool& held : held_at_focus_) held = false;
    machine_.ReleaseAllKeys(Now());
  }

  void ToggleFullscreen() {
    touched_window_ = true;
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
    if (SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
      std::fprintf(stderr, "kalku3: cannot switch full screen (SDL: %s)\n", SDL_GetError());
      return;
    }
    SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);  // no pointer over a full-screen picture
    redraw_ = true;
  }

  // The largest integer multiple of 640 x 480 that fits the usable part of the display
  // with a frame of border_w x border_h around it.
  static int FittingScale(int display, int border_w, int border_h) {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(display, &usable) != 0 && SDL_GetDisplayBounds(display, &usable) != 0) return 1;
    return std::max(1, std::min((usable.w - border_w) / kWidth, (usable.h - border_h) / kHeight));
  }

  void OpenWindow() {
    if (display_lost_) return;
    if (window_ != nullptr) {
      redraw_ = true;
      return;
    }
    scale_ = FittingScale(0, 0, 0);
    // --full-screen: the window opens full screen, and leaves it for its usual size.
    const Uint32 flags =
        SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | (full_screen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    window_ = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth * scale_,
                               kHeight * scale_, flags);
    if (window_ == nullptr) {
      Fail("cannot open the window");
      return;
    }
    fit_to_frame_ = scale_ > 1 && !full_screen_;
    if (full_screen_) SDL_ShowCursor(SDL_DISABLE);  // no pointer over a full-screen picture
    SDL_SetWindowMinimumSize(window_, kWidth, kHeight);
    x_.Attach(window_);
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

  // The window manager's frame becomes known with the window's first events; with its
  // title bar the window may not fit the display any more, and then it steps down a size.
  // (Side edges of a pixel or two may pass the screen's edges: a 1280 x 1024 screen keeps
  // the doubled picture.)
  void FitToFrame() {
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

  void CloseWindow() {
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

  // The window cannot be had: say so, and ask the program to end as if it had been closed.
  void Fail(const char* what) {
    std::fprintf(stderr, "kalku3: %s (SDL: %s)\n", what, SDL_GetError());
    presenter_.Attach(nullptr);
    x_.Attach(nullptr);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    window_ = nullptr;
    window_failed_ = true;
    machine_.RequestClose();
  }

  // Shows what changed since the last frame (everything, when the window needs it all).
  // Returns true when showing it waited for the X server (or the window refused it).
  bool PresentIfChanged() {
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
      if (++refused_frames_ == kRefusedFramesToFail) Fail("cannot draw in the window");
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

  // For measurements (KALKU3_LATENCY_LOG=path): each key press is logged with the monotonic
  // times, in nanoseconds, at which the host took it and presented the next frame.
  static long long MonotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
  }

  void FlushText() {
    if (text_.empty()) return;
    std::fwrite(text_.data(), 1, text_.size(), stdout);
    std::fflush(stdout);
    text_.clear();
  }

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

}  // namespace

namespace {

// A host's own failure line (UTF-8) in code page 437, for the text screen.
std::string ForTextScreen(std::string_view utf8) {
  std::string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const int byte = cp437::FromCodePoint(cp437::DecodeUtf8(utf8, i));
    out += byte < 0 ? '?' : static_cast<char>(byte);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  sdlhost::Options options;  // the command line; the folder is the current directory now
  std::string failure;       // the folder's failure, also shown in a window
  const int start = sdlhost::StartUp(argc, argv, options, &failure);
  if (start >= 0 && failure.empty()) return start;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // SIGINT and SIGTERM are ours
  // Nothing before the title menu that it does not need. Without a session bus there is
  // nobody on D-Bus to talk to (an input method, a screen saver to hold off), and libdbus
  // would start a bus of its own (dbus-launch --autolaunch) only to find that out; with one,
  // the input method is reached as usual. The screen saver is the desktop's business: the
  // keys of a game keep it off, and a menu left alone may let it come.
  if (Empty(std::getenv("DBUS_SESSION_BUS_ADDRESS"))) setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  UseTheProgramsComposeTable();
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  std::string no_display, named;
#if defined(__unix__) && !defined(__APPLE__)
  // Unless SDL_VIDEODRIVER names a driver, only a display that a pupil can see will do:
  // X11 or Wayland, as the environment names them. Left to itself, SDL would fall back to
  // its off-screen driver and run the game where nobody sees it.
  if (Empty(std::getenv("SDL_VIDEODRIVER"))) {
    std::string drivers;
    if (const char* x = std::getenv("DISPLAY"); !Empty(x)) {
      drivers = "x11";
      named = std::string(" for DISPLAY=") + x;
    }
    if (const char* w = std::getenv("WAYLAND_DISPLAY"); !Empty(w)) {
      drivers += drivers.empty() ? "wayland" : ",wayland";
      named += std::string(named.empty() ? " for " : " and ") + "WAYLAND_DISPLAY=" + w;
    }
    if (drivers.empty()) no_display = "neither DISPLAY nor WAYLAND_DISPLAY is set";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  }
#endif
  if (no_display.empty() && SDL_Init(SDL_INIT_VIDEO) != 0) no_display = std::string("SDL: ") + SDL_GetError() + named;
  if (!no_display.empty() && !failure.empty()) return start;  // its one line is said; no window to show it in
  if (!no_display.empty()) {
    std::fprintf(stderr,
                 "kalku3: no display found (%s); run kalku3-headless SCRIPT to play from a key script "
                 "without a window\n",
                 no_display.c_str());
    return sdlhost::kExitNoWindow;
  }
  // On X11 the window's surface is the window's own shared-memory image, which sends exactly
  // the rectangles that changed; left to itself, SDL would put an OpenGL texture behind it,
  // costing a slower start and the whole window on every frame.
  if (const char* driver = SDL_GetCurrentVideoDriver(); driver != nullptr && std::string_view(driver) == "x11")
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);  // keyboard only: no wake-ups for the mouse
  InstallSignalHandlers();
  int code;
  bool lost = false;
  {
    SdlHost host(std::getenv("KALKU3_LATENCY_LOG"), options.integer, options.full_screen);
    pc::Machine& machine = host.machine();
    if (!failure.empty()) {
      // Change 19: the folder's failure is seen where the program was started from (a menu).
      machine.WriteTextScreen(ForTextScreen("kalku3: " + failure + "\n"));
      code = start;
      host.ShowEnd();
    } else {
      machine.SetDriveFolder(options.folder);
      code = host.Run();
      if (host.window_failed()) {
        code = sdlhost::kExitNoWindow;
      } else if (machine.EndIsToBeRead(code)) {
        host.ShowEnd();  // Change 19
      }
    }
    lost = host.display_lost();
  }
  // With the X connection lost, SDL's own end would only make calls on it.
  if (!lost) SDL_Quit();
  return code;
}
