// The window's X connection, used directly where SDL's own way costs or errs.
//   - Waiting for input: SDL's wait sends the program a wake-up message through a second
//     connection for every event it queues while waiting (one more round trip through the X
//     server a key) and takes a millisecond timer; this wait wakes once, when the connection
//     has something to read or at the deadline, to the nanosecond.
//   - Keys already down when the window gets the keyboard: SDL does not know them, and the X
//     server's first repeat of one comes to it as a fresh press. The host asks the server
//     which keys are down at the focus, and sees each X key event (SDL_SYSWMEVENT) before
//     SDL's own event for it.
#pragma once
#include <SDL.h>
#include <signal.h>

#include <cstdint>

namespace sdlhost {

class XConnection {
 public:
  // The window whose connection to use; nullptr, or a window not on X11: none.
  void Attach(SDL_Window* window);
  // True when the window is on X11 and this connection can be used; otherwise the host
  // waits in SDL and knows no keys held at the focus.
  bool usable() const { return fd_ >= 0; }

  // Events that the X library has already read and queued, which no wait on the connection
  // would see.
  bool Queued() const;
  enum Result { kInput, kTimeout, kInterrupted, kFailed };
  // Sleeps until the connection has something to read, `ns` nanoseconds have passed (< 0: no
  // limit) or a signal comes; `mask` is the signal mask during the sleep (the caller blocks
  // its signals around the check that none has come yet). kFailed: the wait cannot be used.
  Result Wait(int64_t ns, const sigset_t* mask) const;

  // The window got the keyboard: notes which keys the X server holds down now (a round trip).
  void NoteKeysDown();
  // What an X event passed on by SDL is: kPressOfHeldKey for the press (a repeat) of a key
  // down since it was noted, kPress for any other press; a release forgets its key's note.
  enum KeyEvent { kOther, kPress, kPressOfHeldKey };
  KeyEvent Classify(const SDL_SysWMmsg* msg);

 private:
  int fd_ = -1;
  void* display_ = nullptr;  // the X library's Display
  uint8_t held_[32] = {};    // the keys noted down: one bit an X key code
};

}  // namespace sdlhost
