// The program's window on Windows: a Win32 window whose client area shows the 640 x 480
// picture through GDI (a DIB section, scaled as every window host scales it), its keyboard
// messages turned into the PC's keys, Alt+Enter for full screen, and the ways it is closed.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "hosts/picture/scaling.h"
#include "machine/host.h"

namespace winhost {

// What the window tells its host.
class WindowEvents {
 public:
  virtual ~WindowEvents() = default;
  // A PC key went down, with the CWI-2 character the layout typed with it (or pc::kNoChar);
  // the platform's own repeats never come.
  virtual void OnKeyDown(pc::Key key, int ch) = 0;
  virtual void OnKeyUp(pc::Key key) = 0;
  // A character that came without a PC key (an on-screen keyboard, an input method).
  virtual void OnTypedChar(uint8_t byte) = 0;
  // The window lost the keyboard: no key may stay down.
  virtual void OnLostKeyboard() = 0;
  // The window was closed (its close button, Alt+F4, the taskbar).
  virtual void OnClose() = 0;
  // Windows ends the session (a logout, a shutdown): the program must have ended when this
  // returns, for Windows may end the process right after.
  virtual void OnEndSession() = 0;
};

class Window {
 public:
  Window(bool integer, bool full_screen) : integer_(integer), start_full_screen_(full_screen) {}
  ~Window() { Close(); }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Opens the window, shown, at the largest whole multiple of 640 x 480 that fits the
  // screen's work area with its frame. False when Windows refuses it.
  bool Open(WindowEvents* events);
  void Close();
  bool open() const { return hwnd_ != nullptr; }
  // Shows or hides the window (the program's text mode has no window of its own).
  void Show(bool shown);
  // Takes the window's messages waiting now; returns how many there were.
  int Pump();
  // Shows what changed in `frame` since the last one (all of it when the window needs it).
  void Present(const pc::Frame& frame);
  // The window needs the whole picture again (its size changed, it was uncovered).
  bool needs_redraw() const { return whole_; }

 private:
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  LRESULT Handle(UINT msg, WPARAM wparam, LPARAM lparam);
  // A key message, with the character TranslateMessage makes of it taken at once.
  void Key(const MSG& msg);
  void ToggleFullScreen();
  // The DIB section matches the client area; false when there is nothing to draw in.
  bool FitCanvas();
  void Blit(HDC dc, int x, int y, int w, int h);

  bool integer_;
  bool start_full_screen_;  // the first Open goes full screen at once
  WindowEvents* events_ = nullptr;
  HWND hwnd_ = nullptr;
  HDC canvas_dc_ = nullptr;
  HBITMAP canvas_ = nullptr;
  HGDIOBJ old_bitmap_ = nullptr;
  uint32_t* bits_ = nullptr;  // the DIB section's pixels, 0x00RRGGBB, top row first
  int canvas_w_ = 0, canvas_h_ = 0;
  picture::Placement place_{0, 0, 0, 0};
  picture::Scaler scaler_;
  uint32_t xrgb_[16] = {};
  std::vector<uint8_t> shown_;  // the picture's colour numbers as the window shows them
  bool whole_ = true;
  bool full_screen_ = false;
  WINDOWPLACEMENT windowed_{};    // where the window was before full screen
  bool swallowed_[0x300] = {};    // keys the window took (Enter of Alt+Enter): their release too
  bool altgr_ctrl_down_ = false;  // the left Ctrl that Windows sends with AltGr was dropped
};

}  // namespace winhost
