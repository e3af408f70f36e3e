// The window's X connection, used directly where SDL's own way costs or errs.
//   - Waiting for input: SDL's wait sends the program a wake-up message through a second
//     connection for every event it queues while waiting (one more round trip through the X
//     server a key) and takes a millisecond timer; this wait wakes once, when the connection
//     has something to read or at the deadline, to the nanosecond.
//   - Sending a small change of the picture: SDL's window surface ends every update with a
//     round trip to the X server (its shared memory must not be written again while the
//     server may still read it), a second wake-up for each frame; a change copied through
//     the connection costs no wait at all.
//   - A key press's echo: SDL stamps the window with the time of each key press
//     (_NET_WM_USER_TIME, for the window manager), and the X server tells the change to
//     every client that watches the window's properties, SDL's own connection too: one more
//     wake-up a key, for nothing. While SDL takes a key press, the connection does not watch
//     them (the window manager still sees the stamp).
//   - Keys already down when the window gets the keyboard: SDL does not know them, and the X
//     server's first repeat of one comes to it as a fresh press. The host asks the server
//     which keys are down at the focus, and sees each X key event (SDL_SYSWMEVENT) before
//     SDL's own event for it.
//   - A lost connection (the X server ended, as at a logout): the X library's default is to
//     end the process on the spot. Here the loss is noted instead, the library's calls
//     fail from then on, and the host ends the program as at a window close, which saves.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <SDL.h>
#include <signal.h>

#include <cstdint>

namespace sdlhost {

class XConnection {
 public:
  // The window whose connection to use; nullptr, or a window not on X11: none.
  void Attach(SDL_Window* window);
  // True once the X library has found its connection broken (see WatchForLoss). The
  // connection and every window on it are then gone: the host must make no call on them.
  static bool Lost();
  // Forgets the window without a call on its connection (which is lost).
  void Forget();
  // True when the window is on X11 and this connection can be used; otherwise the host
  // waits in SDL and knows no keys held at the focus.
  bool usable() const { return fd_ >= 0; }
  // False when no window manager runs on the X server (a kiosk that starts only the game):
  // nobody then carries out a request for full screen. True when unknown, or not on X.
  bool HasWindowManager() const;

  // Events that the X library has already read and queued, which no wait on the connection
  // would see.
  bool Queued() const;
  enum Result { kInput, kTimeout, kInterrupted, kFailed };
  // Sleeps until the connection has something to read, `ns` nanoseconds have passed (< 0: no
  // limit) or a signal comes; `mask` is the signal mask during the sleep (the caller blocks
  // its signals around the check that none has come yet). kFailed: the wait cannot be used.
  Result Wait(int64_t ns, const sigset_t* mask) const;

  // Sends rectangles of the window's picture to the window, copied through the connection,
  // without waiting for the X server: `rects` in window coordinates, their pixels one after
  // another in `pixels`, 32-bit 0x00RRGGBB, each rectangle its width a row. False when this
  // cannot be done (not on X11, a window whose pixels are not 24-bit RGB): the caller sends
  // them another way.
  bool Put(const SDL_Rect* rects, int n, const uint32_t* pixels);

  // Call after each SDL_PumpEvents: the window's properties are watched again (and the
  // request to do so goes out with the next one, or at Flush).
  void Pumped();
  // Sends what is still waiting to go to the X server; call before sleeping.
  void Flush();

  // The window got the keyboard: notes which keys the X server holds down now (a round trip).
  void NoteKeysDown();
  // What an X event passed on by SDL is: kPressOfHeldKey for the press (a repeat) of a key
  // down since it was noted, kPress for any other press; a release forgets its key's note.
  enum KeyEvent { kOther, kPress, kPressOfHeldKey };
  KeyEvent Classify(const SDL_SysWMmsg* msg);

 private:
  void Detach();
  // Asks the X library to report a lost connection to `display` instead of ending the
  // process. False where the library cannot (older than libX11 1.7).
  static bool WatchForLoss(void* display);
  // The window's depth, visual and event mask, asked for once (a round trip); false when
  // they are not to be had. rgb_ then tells whether Put can send the window's pixels.
  bool Described();
  // SDL's event watch: a key press's X event comes just before SDL stamps the window.
  static int Watch(void* self, SDL_Event* event);

  int fd_ = -1;
  void* display_ = nullptr;   // the X library's Display
  unsigned long window_ = 0;  // the window's X id
  void* gc_ = nullptr;        // the graphics context for Put (created at its first use)
  int depth_ = 0;             // the window's depth
  int described_ = 0;         // 1: depth_, events_ known; -1: not to be had
  bool rgb_ = false;          // the window's pixels are 24-bit 0xRRGGBB
  long events_ = 0;           // the events SDL's connection selected on the window
  bool quiet_ = false;        // the window's property changes are not watched now
  bool unsent_ = false;       // a request waits in the X library's buffer
  uint8_t held_[32] = {};     // the keys noted down: one bit an X key code
};

}  // namespace sdlhost
