// The window's X connection (see xconnection.h).
#include "hosts/sdl/xconnection.h"

#include <SDL_syswm.h>
#include <dlfcn.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace sdlhost {

void XConnection::Attach(SDL_Window* window) {
  fd_ = -1;
  display_ = nullptr;
  std::memset(held_, 0, sizeof held_);
#if defined(SDL_VIDEO_DRIVER_X11)
  if (window == nullptr) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 ||
      info.info.x11.display == nullptr)
    return;
  display_ = info.info.x11.display;
  fd_ = ConnectionNumber(info.info.x11.display);
#else
  (void)window;
#endif
}

bool XConnection::Queued() const {
#if defined(SDL_VIDEO_DRIVER_X11)
  return display_ != nullptr && QLength(static_cast<Display*>(display_)) > 0;
#else
  return false;
#endif
}

XConnection::Result XConnection::Wait(int64_t ns, const sigset_t* mask) const {
  pollfd p{fd_, POLLIN, 0};
  timespec limit{};
  if (ns >= 0) {
    limit.tv_sec = static_cast<time_t>(ns / 1000000000);
    limit.tv_nsec = static_cast<long>(ns % 1000000000);
  }
  const int n = ppoll(&p, 1, ns >= 0 ? &limit : nullptr, mask);
  if (n > 0) return kInput;  // (an error or a hang-up too: SDL's next pump finds out)
  if (n == 0) return kTimeout;
  return errno == EINTR ? kInterrupted : kFailed;
}

void XConnection::NoteKeysDown() {
  std::memset(held_, 0, sizeof held_);
#if defined(SDL_VIDEO_DRIVER_X11)
  if (display_ == nullptr) return;
  // SDL has loaded the X library itself (the program does not link it): its XQueryKeymap.
  using QueryKeymap = int (*)(Display*, char[32]);
  static QueryKeymap query = [] {
    void* lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    return lib != nullptr ? reinterpret_cast<QueryKeymap>(dlsym(lib, "XQueryKeymap")) : nullptr;
  }();
  char keys[32] = {};
  if (query != nullptr && query(static_cast<Display*>(display_), keys) != 0) std::memcpy(held_, keys, sizeof held_);
#endif
}

XConnection::KeyEvent XConnection::Classify(const SDL_SysWMmsg* msg) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (msg == nullptr || msg->subsystem != SDL_SYSWM_X11) return kOther;
  const XEvent& e = msg->msg.x11.event;
  if (e.type != KeyPress && e.type != KeyRelease) return kOther;
  const unsigned code = e.xkey.keycode & 0xFF;
  const uint8_t bit = static_cast<uint8_t>(1u << (code % 8));
  if (e.type == KeyRelease) {
    held_[code / 8] &= static_cast<uint8_t>(~bit);
    return kOther;
  }
  return (held_[code / 8] & bit) != 0 ? kPressOfHeldKey : kPress;
#else
  (void)msg;
  return kOther;
#endif
}

}  // namespace sdlhost
