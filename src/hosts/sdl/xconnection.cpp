// The window's X connection (see xconnection.h).
// SPDX-License-Identifier: GPL-3.0-or-later
#include "hosts/sdl/xconnection.h"

#include <SDL_syswm.h>
#include <dlfcn.h>
#include <poll.h>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <type_traits>

namespace sdlhost {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

// The X library's functions used here. SDL has loaded the library itself (the program does
// not link it); each is null when it cannot be found.
struct XLib {
  decltype(&XQueryKeymap) query_keymap = nullptr;
  decltype(&XGetWindowAttributes) get_window_attributes = nullptr;
  decltype(&XCreateGC) create_gc = nullptr;
  decltype(&XFreeGC) free_gc = nullptr;
  decltype(&XInitImage) init_image = nullptr;
  decltype(&XPutImage) put_image = nullptr;
  decltype(&XPending) pending = nullptr;
  decltype(&XSelectInput) select_input = nullptr;
  decltype(&XFlush) flush = nullptr;
  decltype(&XSetIOErrorHandler) set_io_error_handler = nullptr;
  decltype(&XSetIOErrorExitHandler) set_io_error_exit_handler = nullptr;  // libX11 1.7 and later
  decltype(&XInternAtom) intern_atom = nullptr;
  decltype(&XGetWindowProperty) get_window_property = nullptr;
  decltype(&XFree) free = nullptr;

  // The lookup runs once, at the first call, and its result is kept for the rest of the process,
  // even when it found nothing. So the first call must come after SDL has opened its X display.
  // Attach keeps to this by asking SDL for the window's X details before it calls WatchForLoss.
  static const XLib& Get() {
    static const XLib lib = [] {
      XLib x;
      // RTLD_NOLOAD gives a handle only if the library is already in the process, so a session on
      // another video system does not pull it in. The handle is not closed, which keeps the
      // function pointers valid.
      void* so = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
      if (so == nullptr) return x;
      // decltype(f) is a reference to the member's pointer type; with the reference stripped, each
      // address is cast to the type its own member declares. A name the library lacks leaves null
      // there.
      auto load = [so](auto& f, const char* name) {
        f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(so, name));
      };
      load(x.query_keymap, "XQueryKeymap");
      load(x.get_window_attributes, "XGetWindowAttributes");
      load(x.create_gc, "XCreateGC");
      load(x.free_gc, "XFreeGC");
      load(x.init_image, "XInitImage");
      load(x.put_image, "XPutImage");
      load(x.pending, "XPending");
      load(x.select_input, "XSelectInput");
      load(x.flush, "XFlush");
      load(x.set_io_error_handler, "XSetIOErrorHandler");
      load(x.set_io_error_exit_handler, "XSetIOErrorExitHandler");
      load(x.intern_atom, "XInternAtom");
      load(x.get_window_property, "XGetWindowProperty");
      load(x.free, "XFree");
      return x;
    }();
    return lib;
  }
  bool can_put() const {
    return create_gc != nullptr && free_gc != nullptr && init_image != nullptr && put_image != nullptr &&
           pending != nullptr;
  }
  bool can_quiet() const { return select_input != nullptr && flush != nullptr; }
};

// Kept for the process, not for one connection. Nothing sets it back to 0, so Lost() stays true
// once a connection has broken.
volatile std::sig_atomic_t g_lost = 0;

// The X library found a connection broken: noted, and said once. Returning lets the library's
// exit handler (below) run, which returns too, so the process goes on without X.
int OnConnectionLost(Display*) {
  if (g_lost == 0) {
    static const char kLine[] =
        "kalku3: the connection to the X server is lost; the list is saved and the program ends\n";
    (void)!::write(2, kLine, sizeof kLine - 1);
  }
  g_lost = 1;
  return 0;
}

void KeepRunning(Display*, void*) {}

}  // namespace
#endif

bool XConnection::Lost() {
#if defined(SDL_VIDEO_DRIVER_X11)
  return g_lost != 0;
#else
  return false;
#endif
}

// The error handler holds for the whole process but the exit handler belongs to one display, so
// Attach calls this for each window it takes on.
bool XConnection::WatchForLoss(void* display) {
#if defined(SDL_VIDEO_DRIVER_X11)
  const XLib& x = XLib::Get();
  // Without the exit handler, the library ends the process once the handler returns: the
  // default handler is left then, since no handler could run the save.
  if (x.set_io_error_handler == nullptr || x.set_io_error_exit_handler == nullptr) return false;
  x.set_io_error_handler(OnConnectionLost);
  x.set_io_error_exit_handler(static_cast<Display*>(display), KeepRunning, nullptr);
  return true;
#else
  (void)display;
  return false;
#endif
}

// Because display_ is cleared first, Detach skips its whole block on the connection, the removal
// of the watch included. The watch is therefore removed here; otherwise SDL would go on calling it
// with this object. The graphics context is dropped without being freed, since freeing it would be
// a request on the broken connection.
void XConnection::Forget() {
  display_ = nullptr;  // Detach makes no call on the connection now
  SDL_DelEventWatch(&XConnection::Watch, this);
  Detach();
}

// Ends the former attachment first, so Attach(nullptr) is how to let go of a window. That must
// happen before the window is destroyed, as Detach may still send requests for it. The display
// belongs to SDL and is not closed here. With a driver other than X11 the object stays detached.
void XConnection::Attach(SDL_Window* window) {
  Detach();
#if defined(SDL_VIDEO_DRIVER_X11)
  if (window == nullptr) return;
  SDL_SysWMinfo info;
  // SDL_GetWindowWMInfo refuses a structure whose version has not been filled in.
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 ||
      info.info.x11.display == nullptr)
    return;
  display_ = info.info.x11.display;
  window_ = info.info.x11.window;
  WatchForLoss(display_);
  fd_ = ConnectionNumber(info.info.x11.display);
  SDL_AddEventWatch(&XConnection::Watch, this);
#else
  (void)window;
#endif
}

// When the question cannot be asked the answer is true, so the host stays with SDL's own full
// screen instead of covering the display itself.
bool XConnection::HasWindowManager() const {
#if defined(SDL_VIDEO_DRIVER_X11)
  const XLib& x = XLib::Get();
  if (display_ == nullptr || x.intern_atom == nullptr || x.get_window_property == nullptr || x.free == nullptr)
    return true;
  // An EWMH window manager names its check window on the root window.
  auto* d = static_cast<Display*>(display_);
  // True means the atom is looked up but not created: if no client has ever used the name on this
  // server, no window manager can have set the property.
  const Atom check = x.intern_atom(d, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const int rc = x.get_window_property(d, DefaultRootWindow(d), check, 0, 1, False, AnyPropertyType, &type, &format,
                                       &items, &after, &data);
  if (data != nullptr) x.free(data);
  // A property that does not exist also gives Success, with the type None, so the return code
  // alone does not settle it.
  return rc == Success && type != None && items > 0;
#else
  return true;
#endif
}

void XConnection::Detach() {
#if defined(SDL_VIDEO_DRIVER_X11)
  // The order matters: the watch goes first, so it cannot change the event mask again. Pumped then
  // restores a reduced mask, and Flush sends that while the display is still known. A gc_ exists
  // only after Put has checked can_put, so free_gc is not null here.
  if (display_ != nullptr) {
    SDL_DelEventWatch(&XConnection::Watch, this);
    Pumped();
    if (gc_ != nullptr) XLib::Get().free_gc(static_cast<Display*>(display_), static_cast<GC>(gc_));
    Flush();
  }
#endif
  fd_ = -1;
  display_ = nullptr;
  window_ = 0;
  gc_ = nullptr;
  depth_ = 0;
  described_ = 0;
  rgb_ = false;
  events_ = 0;
  quiet_ = unsent_ = false;
  std::memset(held_, 0, sizeof held_);
}

// Asks the server once for each attachment, since the request is a round trip. described_ is 0
// before asking, 1 when the answer is known and -1 after a failure; it is set to -1 beforehand, so
// a failure is not tried again until Detach resets it.
bool XConnection::Described() {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (described_ == 0) {
    described_ = -1;
    const XLib& x = XLib::Get();
    XWindowAttributes attributes;
    if (display_ == nullptr || x.get_window_attributes == nullptr ||
        x.get_window_attributes(static_cast<Display*>(display_), window_, &attributes) == 0)
      return false;
    const Visual* v = attributes.visual;
    rgb_ = attributes.depth == 24 && v != nullptr && v->red_mask == 0xFF0000u && v->green_mask == 0x00FF00u &&
           v->blue_mask == 0x0000FFu;
    depth_ = attributes.depth;
    // XSelectInput replaces a client's whole mask, so the full one is kept: Watch takes one bit
    // off it and Pumped puts it back.
    events_ = attributes.your_event_mask;
    described_ = 1;
  }
  return described_ > 0;
#else
  return false;
#endif
}

int XConnection::Watch(void* self, SDL_Event* event) {
#if defined(SDL_VIDEO_DRIVER_X11)
  auto* c = static_cast<XConnection*>(self);
  if (event->type != SDL_SYSWMEVENT || event->syswm.msg == nullptr || event->syswm.msg->subsystem != SDL_SYSWM_X11)
    return 1;
  const XEvent& e = event->syswm.msg->msg.x11.event;
  // One reduction serves every key press until the next Pumped, hence the test of quiet_.
  if (e.type != KeyPress || e.xkey.window != c->window_ || c->quiet_) return 1;
  // SDL stamps the window right after this event: the change is not echoed to this
  // connection. The request goes out with SDL's own.
  if (!XLib::Get().can_quiet() || !c->Described() || (c->events_ & PropertyChangeMask) == 0) return 1;
  XLib::Get().select_input(static_cast<Display*>(c->display_), c->window_, c->events_ & ~PropertyChangeMask);
  c->quiet_ = true;
#else
  (void)self, (void)event;
#endif
  return 1;
}

// To be called after each SDL_PumpEvents. The restored mask is only marked as unsent, which saves
// a write for each pump; Flush must send it before a sleep. select_input needs no test, as quiet_
// is set only after can_quiet.
void XConnection::Pumped() {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (!quiet_) return;
  XLib::Get().select_input(static_cast<Display*>(display_), window_, events_);
  quiet_ = false;
  unsent_ = true;
#endif
}

void XConnection::Flush() {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (!unsent_) return;
  XLib::Get().flush(static_cast<Display*>(display_));
  unsent_ = false;
#endif
}

// The pixels of the rectangles follow one another without gaps: after an 8 x 2 rectangle the next
// one starts at pixel 16. A false may come after earlier rectangles were already put, so the
// caller has to show all of them another way.
bool XConnection::Put(const SDL_Rect* rects, int n, const uint32_t* pixels) {
#if defined(SDL_VIDEO_DRIVER_X11)
  const XLib& x = XLib::Get();
  if (display_ == nullptr || !x.can_put() || !Described() || !rgb_) return false;
  auto* display = static_cast<Display*>(display_);
  if (gc_ == nullptr) gc_ = x.create_gc(display, window_, 0, nullptr);  // once a window
  if (gc_ == nullptr) return false;
  for (int i = 0; i < n; ++i) {
    const SDL_Rect& r = rects[i];
    // The image only borrows the caller's pixels and lives on the stack. It must not go to
    // XDestroyImage, which would free both.
    XImage image{};
    image.width = r.w;
    image.height = r.h;
    image.format = ZPixmap;
    image.data = reinterpret_cast<char*>(const_cast<uint32_t*>(pixels));  // only read
    image.byte_order = LSBFirst;                                          // 0x00RRGGBB in this machine's order
    image.bitmap_unit = 32;
    image.bitmap_bit_order = LSBFirst;
    image.bitmap_pad = 32;
    image.depth = depth_;
    image.bytes_per_line = r.w * 4;
    image.bits_per_pixel = 32;
    image.red_mask = 0xFF0000u;
    image.green_mask = 0x00FF00u;
    image.blue_mask = 0x0000FFu;
    if (x.init_image(&image) == 0) return false;
    x.put_image(display, window_, static_cast<GC>(gc_), &image, 0, 0, r.x, r.y, static_cast<unsigned>(r.w),
                static_cast<unsigned>(r.h));
    pixels += static_cast<ptrdiff_t>(r.w) * r.h;
  }
  // Sent now; and should the connection have been full, the X library read what the server
  // sent meanwhile: that is queued where Queued() sees it, not left where no wait would.
  x.pending(display);
  unsent_ = false;
  return true;
#else
  (void)rects, (void)n, (void)pixels;
  return false;
#endif
}

// Looks only at events the X library has already read. They are no longer on the descriptor, so
// Wait would sleep past them; the host asks here first.
bool XConnection::Queued() const {
#if defined(SDL_VIDEO_DRIVER_X11)
  return display_ != nullptr && QLength(static_cast<Display*>(display_)) > 0;
#else
  return false;
#endif
}

// A negative ns waits without a limit. ppoll puts `mask` in force and sleeps as one step, so a
// signal the caller had blocked until now ends the wait as kInterrupted.
XConnection::Result XConnection::Wait(int64_t ns, const sigset_t* mask) const {
  pollfd p{fd_, POLLIN, 0};
  timespec limit{};
  if (ns >= 0) {
    // 1,500,000,000 ns becomes 1 s and 500,000,000 ns, as tv_nsec must stay below a second.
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
  const auto query = XLib::Get().query_keymap;
  // The server fills 256 bits, one for each keycode. If the query cannot be made, held_ stays all
  // zero and Classify takes each press as fresh.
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
  // Keycode 38 is byte 4, bit 6 (mask 0x40), the same layout XQueryKeymap uses.
  const uint8_t bit = static_cast<uint8_t>(1u << (code % 8));
  // A release ends the key's held state, so its next press counts as fresh. A press sets no bit:
  // held_ means down since the focus came, not down now.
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
