// The window host's input: the keyboard's physical keys as PC scan codes with the character
// the layout typed, text that came without a key, clicks on the picture, and signals.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "hosts/sdl/sdl_host.h"

#include <string>

#include "hosts/sdl/keymap.h"
#include "hosts/touch/taps.h"
#include "machine/text.h"

namespace sdlhost {

volatile std::sig_atomic_t g_signalled = 0;
volatile std::sig_atomic_t g_break = 0;
volatile std::sig_atomic_t g_close = 0;
volatile std::sig_atomic_t g_session_ended = 0;

namespace {

void OnInterrupt(int) {
  g_break = 1;
  g_signalled = 1;
}

void OnTerminate(int) {
  g_close = 1;
  g_session_ended = 1;
  g_signalled = 1;
}

}  // namespace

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

void SdlHost::TakeSignals() {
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

void SdlHost::Handle(const SDL_Event& event) {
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

bool SdlHost::TakeClicks() {
  bool took = false;
  while (!clicks_.empty() && Now() >= clicks_busy_until_) {
    const SDL_Point at = clicks_.front();
    clicks_.erase(clicks_.begin());
    Click(at.x, at.y);
    took = true;
  }
  return took;
}

void SdlHost::Click(int window_x, int window_y) {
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

void SdlHost::TypeText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const int byte = cwi2::TypedByte(cp437::DecodeUtf8(text, i));
    if (byte != pc::kNoChar) machine_.TypeChar(Now(), static_cast<uint8_t>(byte));
  }
}

void SdlHost::KeyDown(const SDL_KeyboardEvent& key) {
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

void SdlHost::KeyUp(const SDL_KeyboardEvent& key) {
  const SDL_Scancode sc = key.keysym.scancode;
  if (sc < 0 || sc >= SDL_NUM_SCANCODES) return;
  if (swallowed_[sc] || held_at_focus_[sc]) {
    swallowed_[sc] = held_at_focus_[sc] = false;
    return;
  }
  const pc::Key pc_key = sdlhost::SetOneKey(sc);
  if (pc_key != 0) machine_.KeyUp(Now(), pc_key);
}

int SdlHost::TakeTypedChar(std::string& several) {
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

void SdlHost::ReleaseAllKeys() {
  for (bool& swallowed : swallowed_) swallowed = false;
  for (bool& held : held_at_focus_) held = false;
  machine_.ReleaseAllKeys(Now());
}

}  // namespace sdlhost
