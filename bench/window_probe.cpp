// Measures the window host from outside, as an X client on the same (virtual) X server. Every
// processor figure is in nanoseconds from /proc/PID/task/*/schedstat, the program's and the
// X server's apart; every wait for pixels polls the screen with a sleep between polls.
//   - start-up: from exec to the window's map and to the first frame that shows the title
//     menu (its last button's fill and frame), after a warm-up start; with --peer, the peer
//     (DOSBox at its own prompt), and with --sdl-peer a bare SDL2 window
//     (kalku3_bare_sdl_window), are started in turn with kalku3, interleaved, to their first
//     frame (the first lit pixel of the window's top quarter, by the same poller, for the
//     game too); median, min and max of each;
//   - waiting: the processor time and the wake-ups (scheduled time slices) a second while
//     the title menu waits for a key, and while a game runs with no key held (the clock's
//     second);
//   - a one-disk move (a key press and its release): in blocks, each a stretch of the game
//     waiting with no key held and a stretch as long of presses with nobody reading pixels;
//     a block's cost is the presses' processor time less the waiting's, a press, for the
//     program and for the X server; median, min and max of the blocks, at the window's first
//     size and, with --full-screen, after Alt+Enter. The waiting stretches give the clock's
//     second (median, min, max). The peer: the same blocks with a client of the X server that
//     takes the presses in a window of its own and does nothing (this program, started with
//     --floor-client), the least a program and the X server pay for them here; and a client
//     that also sends what a lift and the clock's second change, with no round trip
//     (--floor-drawing-client);
//   - key-to-screen latency: a key pressed through XTEST until the window's pixels show the
//     change, median and 99th percentile; and the host's own log (KALKU3_LATENCY_LOG);
//   - peak resident memory (VmHWM) after all that.
//
// usage: kalku3_window_probe KALKU3 RUN_DIR [--xserver PID] [--starts N] [--peer PROGRAM]
//                            [--sdl-peer PROGRAM] [--idle-seconds S] [--presses N] [--move-blocks N] [--full-screen]
// DISPLAY must name the X server. Prints one "figure NAME VALUE UNIT" line a measurement.
// SPDX-License-Identifier: GPL-3.0-or-later
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include <dirent.h>

namespace {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

// Colours as the game's palette makes them (6-bit registers scaled to 8 bits).
constexpr Rgb kButtonFill{93, 69, 32};   // colour 8: register 56 = (23, 17, 8)
constexpr Rgb kYellow{255, 255, 85};     // colour 14: the buttons' frames
constexpr Rgb kBackground{0, 61, 0};     // colour 9: register 57 = (0, 15, 0), around the board
constexpr Rgb kSmallestDisk{0, 0, 202};  // colour 2: register 2 = (0, 0, 50)

// The poller's sleep between two reads of the screen.
constexpr double kPollSleepMs = 0.25;

// X errors while a window is still settling (a pixel read before it is viewable, or past its
// edge while it is resized) only mean "not yet": the read is tried again.
bool g_x_error = false;
int IgnoreXError(Display*, XErrorEvent*) {
  g_x_error = true;
  return 0;
}

pid_t g_child = 0;  // the program measured while it runs, so that no failure leaves it behind

[[noreturn]] void Die(const std::string& what) {
  if (g_child > 0) {
    kill(g_child, SIGKILL);
    waitpid(g_child, nullptr, 0);
  }
  std::fprintf(stderr, "window_probe: %s\n", what.c_str());
  std::exit(1);
}

int64_t NowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

void SleepMs(double ms) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(ms / 1000);
  t.tv_nsec = static_cast<long>(std::fmod(ms, 1000.0) * 1e6);
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

struct Stats {
  double median, min, max;
};

Stats Summary(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back()};
}

// Nearest-rank percentile.
double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  size_t rank = static_cast<size_t>(std::ceil(p / 100 * static_cast<double>(v.size())));
  rank = std::clamp<size_t>(rank, 1, v.size());
  return v[rank - 1];
}

void Figure(const std::string& name, double value, const char* unit, const std::string& note = "") {
  std::printf("figure %s %.4f %s%s%s\n", name.c_str(), value, unit, note.empty() ? "" : "  # ", note.c_str());
  std::fflush(stdout);
}

void Figures(const std::string& name, const std::vector<double>& values, const char* unit, const std::string& note) {
  const Stats s = Summary(values);
  Figure(name, s.median, unit, note + ", median");
  Figure(name + "_min", s.min, unit, note);
  Figure(name + "_max", s.max, unit, note);
}

// A process's processor time (ns) and scheduled time slices, summed over its threads, from
// /proc/PID/task/*/schedstat: "time on the processor, time waiting to run, slices".
struct Sched {
  double ns = 0, slices = 0;
};

Sched SchedOf(pid_t pid) {
  Sched s;
  if (pid <= 0) return s;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return s;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream f(dir + "/" + e->d_name + "/schedstat");
    double run = 0, wait = 0, slices = 0;
    if (f >> run >> wait >> slices) {
      s.ns += run;
      s.slices += slices;
    }
  }
  closedir(d);
  return s;
}

long StatusKb(pid_t pid, const char* key) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(f, line);)
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return -1;
}

class Probe {
 public:
  Probe(const char* kalku3, const char* run_dir, pid_t xserver) : run_dir_(run_dir), xserver_(xserver) {
    char* full = realpath(kalku3, nullptr);  // the child runs it from RUN_DIR
    if (full == nullptr) Die(std::string("no such program: ") + kalku3);
    kalku3_ = full;
    std::free(full);
    dpy_ = XOpenDisplay(nullptr);
    if (dpy_ == nullptr) Die("cannot open the display (DISPLAY unset or no X server)");
    XSetErrorHandler(IgnoreXError);
    int ev, err, major, minor;
    if (!XTestQueryExtension(dpy_, &ev, &err, &major, &minor)) Die("the X server has no XTEST extension");
    XSelectInput(dpy_, DefaultRootWindow(dpy_), SubstructureNotifyMask);
    XSync(dpy_, False);
  }
  ~Probe() {
    if (pid_ > 0) Stop();
    XCloseDisplay(dpy_);
  }

  // Starts `argv` and waits for its window (a name holding `title`) to be mapped; returns the
  // ms from exec to the map.
  double Launch(const std::vector<std::string>& argv, const char* title, const std::string& latency_log = "") {
    while (XPending(dpy_)) {  // forget windows of earlier runs
      XEvent e;
      XNextEvent(dpy_, &e);
    }
    t0_ = NowNs();
    pid_ = fork();
    if (pid_ < 0) Die("fork failed");
    g_child = pid_;
    if (pid_ == 0) {
      if (chdir(run_dir_.c_str()) != 0) _exit(127);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      if (!latency_log.empty()) setenv("KALKU3_LATENCY_LOG", latency_log.c_str(), 1);
      // Both programs on the X server (DOSBox's SDL would otherwise look for others first).
      setenv("SDL_VIDEODRIVER", "x11", 1);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    win_ = 0;
    const int64_t give_up = t0_ + 20'000'000'000;
    // A window may get its name only after its map: the mapped ones are asked again.
    std::vector<Window> mapped;
    // Under a window manager the mapped window is its frame, with the program's inside.
    auto named_one = [&](Window w) {
      char* name = nullptr;
      bool found = false;
      g_x_error = false;
      if (XFetchName(dpy_, w, &name) && name != nullptr) {
        found = std::strstr(name, title) != nullptr;
        XFree(name);
      }
      return found && !g_x_error;
    };
    auto named = [&](Window& w) {
      if (named_one(w)) return true;
      Window root, parent, *children = nullptr;
      unsigned n = 0;
      bool found = false;
      if (XQueryTree(dpy_, w, &root, &parent, &children, &n) && children != nullptr) {
        for (unsigned i = 0; i < n && !found; ++i)
          if (named_one(children[i])) {
            w = children[i];
            found = true;
          }
        XFree(children);
      }
      return found;
    };
    while (win_ == 0) {
      if (NowNs() > give_up) Die(std::string("no window of ") + argv[0] + " was mapped within 20 s");
      for (Window w : mapped)
        if (named(w)) win_ = w;  // (named makes w the program's own window)
      if (win_ != 0) break;
      if (!XPending(dpy_)) {
        pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
        poll(&p, 1, 5);
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
          pid_ = g_child = 0;
          Die(argv[0] + std::string(" ended before it opened its window"));
        }
        continue;
      }
      XEvent e;
      XNextEvent(dpy_, &e);
      if (e.type != MapNotify) continue;
      if (Window w = e.xmap.window; named(w)) {
        win_ = w;
      } else {
        mapped.push_back(e.xmap.window);
      }
    }
    Geometry();
    return (NowNs() - t0_) / 1e6;
  }

  // The times of a start, in ms from the exec: the window's map, its first frame (the first
  // lit pixel in the top quarter of the window, as for the peers) and the title menu shown.
  struct StartTimes {
    double map, first_frame, menu;
  };

  // Starts the game and times it; the one poller of the start figures (the peers' too).
  StartTimes Start(const std::string& latency_log = "") {
    StartTimes t{};
    t.map = Launch({kalku3_}, "Kalkulonia", latency_log);
    WaitUntil([&] { return AnyLit(); }, 10000, "the game drew nothing within 10 s");
    t.first_frame = (NowNs() - t0_) / 1e6;
    WaitUntil([&] { return Pixel(420, 355) == kButtonFill && Pixel(430, 365) == kYellow; }, 10000,
              "the title menu did not show within 10 s");
    t.menu = (NowNs() - t0_) / 1e6;
    start_cpu_ms = SchedOf(pid_).ns / 1e6;
    return t;
  }

  // Starts a peer whose window's name holds `title`; returns the ms from exec to its first
  // frame: the first lit pixel in the top quarter of its window (DOSBox's banner and prompt
  // start there; the bare SDL2 window is filled whole).
  double StartPeer(const std::string& peer, const char* title) {
    Launch({peer}, title);
    WaitUntil([&] { return AnyLit(); }, 10000, "the peer drew nothing within 10 s");
    return (NowNs() - t0_) / 1e6;
  }

  void Stop() {
    kill(pid_, SIGTERM);
    for (int k = 0; k < 500; ++k) {
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = g_child = 0;
        return;
      }
      SleepMs(10);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = g_child = 0;
  }

  pid_t pid() const { return pid_; }
  pid_t xserver() const { return xserver_; }
  double start_cpu_ms = 0;  // the program's processor time from exec to its title menu

  void Focus() {
    XRaiseWindow(dpy_, win_);
    XWarpPointer(dpy_, None, win_, 0, 0, 0, 0, 10, 10);
    XSetInputFocus(dpy_, win_, RevertToParent, CurrentTime);
    XSync(dpy_, False);
  }

  void Key(KeySym sym, bool down) {
    XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, sym), down ? True : False, CurrentTime);
    XFlush(dpy_);
  }

  void Tap(KeySym sym) {
    Key(sym, true);
    SleepMs(30);
    Key(sym, false);
  }

  int ScreenWidth() const { return DisplayWidth(dpy_, DefaultScreen(dpy_)); }

  // The window's size now.
  std::pair<int, int> Size() {
    Geometry();
    return {w_, h_};
  }

  // The colour of picture pixel (x, y) of the 640 x 480 picture, read at its centre wherever
  // the picture lies (the largest 4:3 rectangle of the window, centred).
  Rgb Pixel(int x, int y) {
    const int wx = ox_ + (2 * x + 1) * pw_ / 1280, wy = oy_ + (2 * y + 1) * ph_ / 960;
    // What the screen shows there: the root window's pixels, so a frame counts as shown only
    // once it is on the screen.
    g_x_error = false;
    XImage* img = XGetImage(dpy_, DefaultRootWindow(dpy_), win_x_ + wx, win_y_ + wy, 1, 1, AllPlanes, ZPixmap);
    if (img == nullptr || g_x_error) {
      if (img != nullptr) XDestroyImage(img);
      Geometry();  // the window may have changed its size
      return {-1, -1, -1};
    }
    const unsigned long p = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    return {Channel(p, visual_red_), Channel(p, visual_green_), Channel(p, visual_blue_)};
  }

  // Polls until `done` holds, sleeping between polls; fails after `timeout_ms`.
  template <typename F>
  void WaitUntil(F done, int timeout_ms, const char* what) {
    const int64_t give_up = NowNs() + int64_t{timeout_ms} * 1000000;
    while (!done()) {
      if (NowNs() > give_up) Die(what);
      SleepMs(kPollSleepMs);
    }
  }

  // Presses `key` and returns the ms until the picture shows `want` at (x, y); -1 on timeout.
  double PressUntil(KeySym key, int x, int y, Rgb want) {
    const int64_t t0 = NowNs();
    Key(key, true);
    const int64_t give_up = t0 + 2'000'000'000;
    while (Pixel(x, y) != want) {
      if (NowNs() > give_up) {
        Key(key, false);
        return -1;
      }
      SleepMs(kPollSleepMs);
    }
    const int64_t t1 = NowNs();
    Key(key, false);
    return (t1 - t0) / 1e6;
  }

 private:
  static int Channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (!(mask & 1)) {
      mask >>= 1;
      ++shift;
    }
    return static_cast<int>(((pixel >> shift) & mask) * 255 / mask);
  }

  // Any pixel but black in the top quarter of the window.
  bool AnyLit() {
    g_x_error = false;
    XImage* img = XGetImage(dpy_, win_, 0, 0, static_cast<unsigned>(w_), static_cast<unsigned>(std::max(1, h_ / 4)),
                            AllPlanes, ZPixmap);
    if (img == nullptr || g_x_error) {
      if (img != nullptr) XDestroyImage(img);
      Geometry();
      return false;
    }
    bool lit = false;
    for (int y = 0; y < img->height && !lit; ++y)
      for (int x = 0; x < img->width && !lit; ++x) lit = (XGetPixel(img, x, y) & 0xFFFFFF) != 0;
    XDestroyImage(img);
    return lit;
  }

  void Geometry() {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, win_, &a)) return;
    Window child;
    XTranslateCoordinates(dpy_, win_, DefaultRootWindow(dpy_), 0, 0, &win_x_, &win_y_, &child);
    w_ = a.width;
    h_ = a.height;
    if (int64_t{w_} * 3 >= int64_t{h_} * 4) {
      ph_ = h_;
      pw_ = h_ * 4 / 3;
    } else {
      pw_ = w_;
      ph_ = w_ * 3 / 4;
    }
    ox_ = (w_ - pw_) / 2;
    oy_ = (h_ - ph_) / 2;
    visual_red_ = a.visual->red_mask;
    visual_green_ = a.visual->green_mask;
    visual_blue_ = a.visual->blue_mask;
  }

  std::string kalku3_, run_dir_;
  pid_t xserver_;
  Display* dpy_ = nullptr;
  pid_t pid_ = 0;
  Window win_ = 0;
  int64_t t0_ = 0;
  int w_ = 640, h_ = 480, pw_ = 640, ph_ = 480, ox_ = 0, oy_ = 0, win_x_ = 0, win_y_ = 0;
  unsigned long visual_red_ = 0, visual_green_ = 0, visual_blue_ = 0;
};

// Processor time (ns) and slices of the program and of the X server over `seconds`.
struct Window2 {
  Sched program, xserver;
  double seconds;
};

Window2 Measure(Probe& probe, double seconds) {
  const Sched p0 = SchedOf(probe.pid()), x0 = SchedOf(probe.xserver());
  const int64_t t0 = NowNs();
  SleepMs(seconds * 1000);
  const Sched p1 = SchedOf(probe.pid()), x1 = SchedOf(probe.xserver());
  return {{p1.ns - p0.ns, p1.slices - p0.slices}, {x1.ns - x0.ns, x1.slices - x0.slices}, (NowNs() - t0) / 1e9};
}

// A press of the move blocks: Up lifts the top disk, Down drops it back; 30 ms down, 120 ms
// apart, as a pupil types.
constexpr int kPressesPerBlock = 20;
constexpr double kPressDownMs = 30, kPressGapMs = 120;

// What the move blocks measured, one value a block.
struct MoveBlocks {
  std::vector<double> program_ms, xserver_ms, slices;           // a press, less the waiting
  std::vector<double> idle_program, idle_xserver, idle_slices;  // a second of the waiting
};

// `blocks` blocks, each first the game waiting with no key held, then as long a time of
// kPressesPerBlock presses.
MoveBlocks MeasureMoves(Probe& probe, int blocks) {
  MoveBlocks m;
  const double seconds = kPressesPerBlock * (kPressDownMs + kPressGapMs) / 1000;
  for (int b = 0; b < blocks; ++b) {
    const Window2 idle = Measure(probe, seconds);
    const Sched p0 = SchedOf(probe.pid()), x0 = SchedOf(probe.xserver());
    const int64_t t0 = NowNs();
    for (int k = 0; k < kPressesPerBlock; ++k) {
      probe.Key(k % 2 == 0 ? XK_Up : XK_Down, true);
      SleepMs(kPressDownMs);
      probe.Key(k % 2 == 0 ? XK_Up : XK_Down, false);
      SleepMs(kPressGapMs);
    }
    const Sched p1 = SchedOf(probe.pid()), x1 = SchedOf(probe.xserver());
    const double t = (NowNs() - t0) / 1e9;
    auto less_waiting = [&](double busy, double waiting) {
      return (busy - waiting / idle.seconds * t) / kPressesPerBlock;
    };
    m.program_ms.push_back(less_waiting(p1.ns - p0.ns, idle.program.ns) / 1e6);
    m.xserver_ms.push_back(less_waiting(x1.ns - x0.ns, idle.xserver.ns) / 1e6);
    m.slices.push_back(less_waiting(p1.slices - p0.slices, idle.program.slices));
    m.idle_program.push_back(idle.program.ns / idle.seconds / 1e6);
    m.idle_xserver.push_back(idle.xserver.ns / idle.seconds / 1e6);
    m.idle_slices.push_back(idle.program.slices / idle.seconds);
  }
  return m;
}

void MoveFigures(const MoveBlocks& m, const std::string& prefix, const std::string& suffix, const std::string& what) {
  const std::string of = ", " + std::to_string(m.program_ms.size()) + " blocks of " + std::to_string(kPressesPerBlock) +
                         " presses less as long a wait";
  Figures(prefix + "_cpu" + suffix, m.program_ms, "ms", "program, " + what + of);
  Figures(prefix + "_xserver_cpu" + suffix, m.xserver_ms, "ms", "X server, " + what + of);
  Figures(prefix + "_wakeups" + suffix, m.slices, "/move", "program's scheduled time slices, " + what + of);
}

// The peers of the move's and the clock's figures: an X client with a window of its own that
// takes the same key presses and does nothing with them, the least any program pays for them
// (and the X server for it); and, with `draws`, one that also does the least a program must
// do to show what they change: at each press it sends two 72 x 44 rectangles (a disk lifted
// at twice the size: where it was and where it is), and once a second an 18 x 26 one (the
// clock's digit), each copied with its request, no round trip.
int FloorClient(bool draws) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return 1;
  const int screen = DefaultScreen(d);
  const Window w =
      XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, 640, 480, 0, BlackPixel(d, screen), BlackPixel(d, screen));
  XStoreName(d, w, "kalku3 floor");
  XSelectInput(d, w, KeyPressMask | KeyReleaseMask | ExposureMask | FocusChangeMask | StructureNotifyMask);
  XMapWindow(d, w);
  if (!draws) {
    for (;;) {
      XEvent e;
      XNextEvent(d, &e);
    }
  }
  const GC gc = XCreateGC(d, w, 0, nullptr);
  std::vector<uint32_t> pixels(72 * 44, 0x00FF00u);
  XImage* image = XCreateImage(d, DefaultVisual(d, screen), static_cast<unsigned>(DefaultDepth(d, screen)), ZPixmap, 0,
                               reinterpret_cast<char*>(pixels.data()), 72, 44, 32, 72 * 4);
  if (image == nullptr) return 1;
  auto put = [&](int x, int y, unsigned width, unsigned height) {
    XPutImage(d, w, gc, image, 0, 0, x, y, width, height);
  };
  int64_t next_second = NowNs() + 1000000000;
  for (;;) {
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == KeyPress) {
        put(100, 100, 72, 44);
        put(100, 300, 72, 44);
        XFlush(d);
      }
    }
    const int64_t left = next_second - NowNs();
    if (left <= 0) {
      put(20, 20, 18, 26);
      XFlush(d);
      next_second += 1000000000;
      continue;
    }
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, static_cast<int>((left + 999999) / 1000000));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--floor-client") return FloorClient(false);
  if (argc == 2 && std::string(argv[1]) == "--floor-drawing-client") return FloorClient(true);
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: %s KALKU3 RUN_DIR [--xserver PID] [--starts N] [--peer PROGRAM] [--sdl-peer PROGRAM] "
                 "[--idle-seconds S] "
                 "[--presses N] [--move-blocks N] [--full-screen]\n",
                 argv[0]);
    return 2;
  }
  int starts = 10, presses = 200, move_blocks = 12;
  double idle_seconds = 10;
  pid_t xserver = 0;
  std::string peer, sdl_peer;
  bool full_screen = false;
  for (int i = 3; i < argc; ++i) {
    const std::string opt = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : "";
    if (opt == "--full-screen") {
      full_screen = true;
      continue;
    }
    ++i;
    if (opt == "--starts") starts = std::atoi(value);
    else if (opt == "--idle-seconds") idle_seconds = std::atof(value);
    else if (opt == "--presses") presses = std::atoi(value);
    else if (opt == "--move-blocks") move_blocks = std::atoi(value);
    else if (opt == "--xserver") xserver = std::atoi(value);
    else if (opt == "--peer") peer = value;
    else if (opt == "--sdl-peer") sdl_peer = value;
    else Die("unknown option " + opt);
  }
  std::signal(SIGPIPE, SIG_IGN);
  Probe probe(argv[1], argv[2], xserver);

  // Start-up: a warm-up start of each, then the starts interleaved, the order turning: the
  // game, then DOSBox (--peer) and the bare SDL2 window (--sdl-peer) where given.
  if (starts > 0) {
    std::vector<double> maps, firsts, menus, cpus, dosbox_firsts, sdl_firsts;
    struct Starter {
      const char* name;
      std::function<void(bool, int)> run;
    };
    std::vector<Starter> starters;
    starters.push_back({"kalku3", [&](bool counted, int k) {
                          const auto t = probe.Start();
                          probe.Stop();
                          if (!counted) return;
                          maps.push_back(t.map);
                          firsts.push_back(t.first_frame);
                          menus.push_back(t.menu);
                          cpus.push_back(probe.start_cpu_ms);
                          std::printf(
                              "# start %d: kalku3's window mapped after %.1f ms, its first frame after %.1f ms, "
                              "the title menu after %.1f ms\n",
                              k, t.map, t.first_frame, t.menu);
                        }});
    auto peer_starter = [&](const std::string& program, const char* title, std::vector<double>& into) {
      return [&, program, title](bool counted, int k) {
        const double first = probe.StartPeer(program, title);
        probe.Stop();
        if (!counted) return;
        into.push_back(first);
        std::printf("# start %d: %s's first frame after %.1f ms\n", k, program.c_str(), first);
      };
    };
    if (!peer.empty()) starters.push_back({"dosbox", peer_starter(peer, "DOSBox", dosbox_firsts)});
    if (!sdl_peer.empty()) starters.push_back({"sdl", peer_starter(sdl_peer, "bare SDL2", sdl_firsts)});
    for (int k = 0; k <= starts; ++k) {  // start 0 is the warm-up
      for (size_t i = 0; i < starters.size(); ++i) {
        starters[(i + static_cast<size_t>(k)) % starters.size()].run(k > 0, k);
        SleepMs(200);
      }
    }
    const std::string of = std::to_string(starts) + " starts after a warm-up";
    std::string with;
    if (!peer.empty()) with += ", interleaved with " + peer;
    if (!sdl_peer.empty()) with += (with.empty() ? ", interleaved with " : " and ") + sdl_peer;
    Figures("window_start_to_map", maps, "ms", of + with);
    Figures("window_start_to_first_frame", firsts, "ms", "the first lit pixel, " + of + with);
    Figures("window_start_to_menu", menus, "ms", of + with);
    Figures("window_start_cpu", cpus, "ms", "program's processor time from exec to the title menu, " + of);
    if (!dosbox_firsts.empty()) {
      Figures("peer_start_to_first_frame", dosbox_firsts, "ms", peer + " at its own prompt, " + of + ", interleaved");
      Figure("start_ratio", Summary(menus).median / Summary(dosbox_firsts).median, "x",
             "median start to menu / median " + peer + " start to first frame, same run");
    }
    if (!sdl_firsts.empty()) {
      Figures("sdl_start_to_first_frame", sdl_firsts, "ms", sdl_peer + ", a bare SDL2 window, " + of + ", interleaved");
      Figure("start_vs_bare_sdl", Summary(firsts).median / Summary(sdl_firsts).median, "x",
             "median first frame / median bare SDL2 first frame, same run");
      Figure("menu_vs_bare_sdl", Summary(menus).median / Summary(sdl_firsts).median, "x",
             "median start to the title menu / median bare SDL2 first frame, same run");
    }
  }

  if (presses == 0) return 0;  // the starts only

  // One session: waiting in the menu, in a game, key presses, peak memory.
  const std::string log = std::string(argv[2]) + "/latency.log";
  std::remove(log.c_str());
  probe.Start(log);
  probe.Focus();
  SleepMs(1000);  // let the start-up's last frames go by
  const std::string over = " over " + std::to_string(static_cast<int>(idle_seconds)) + " s";
  const Window2 menu = Measure(probe, idle_seconds);
  Figure("window_menu_cpu", menu.program.ns / menu.seconds / 1e6, "ms/s", "program, title menu waiting" + over);
  Figure("window_menu_wakeups", menu.program.slices / menu.seconds, "/s",
         "program's scheduled time slices a second, title menu waiting" + over);
  Figure("window_menu_xserver_cpu", menu.xserver.ns / menu.seconds / 1e6, "ms/s",
         "X server, title menu waiting" + over);
  const int64_t key1 = NowNs();
  probe.Key(XK_1, true);
  probe.WaitUntil([&] { return probe.Pixel(3, 300) == kBackground && probe.Pixel(150, 360) == kSmallestDisk; }, 5000,
                  "the play screen did not show within 5 s of the key 1");
  Figure("window_menu_key_to_game", (NowNs() - key1) / 1e6, "ms",
         "the key 1 after the menu's wait until the play screen shows, one press");
  probe.Key(XK_1, false);
  SleepMs(1000);
  // A warm-up block, then the measured ones.
  MeasureMoves(probe, 1);
  const MoveBlocks moves = MeasureMoves(probe, move_blocks);
  const std::string waits = ", " + std::to_string(moves.idle_program.size()) + " stretches of " +
                            std::to_string(static_cast<int>(kPressesPerBlock * (kPressDownMs + kPressGapMs))) + " ms";
  Figures("window_clock_second_cpu", moves.idle_program, "ms/s",
          "program, a game with no key held: the clock's second" + waits);
  Figures("window_clock_second_xserver_cpu", moves.idle_xserver, "ms/s", "X server, a game with no key held" + waits);
  Figures("window_clock_second_wakeups", moves.idle_slices, "/s",
          "program's scheduled time slices a second, a game with no key held" + waits);
  auto [size_w, size_h] = probe.Size();
  MoveFigures(moves, "window_move", "", "a lift or drop at " + std::to_string(size_w) + "x" + std::to_string(size_h));

  std::vector<double> latencies;
  int lost = 0;
  uint32_t lcg = 12345;
  for (int k = 0; k < presses; ++k) {
    const bool lift = k % 2 == 0;
    const double ms = probe.PressUntil(lift ? XK_Up : XK_Down, 150, 275, lift ? kSmallestDisk : kBackground);
    if (ms < 0) {
      ++lost;
    } else {
      latencies.push_back(ms);
    }
    lcg = lcg * 1103515245 + 12345;
    SleepMs(20 + (lcg >> 16) % 40);  // spread the presses over the clock's phases
  }
  if (latencies.empty()) Die("no key press showed on the screen");
  const std::string n = std::to_string(latencies.size()) + " presses" +
                        (lost ? ", " + std::to_string(lost) + " never showed" : std::string());
  Figure("window_key_to_screen_median", Summary(latencies).median, "ms", "XTEST key to pixels read back, " + n);
  Figure("window_key_to_screen_p99", Percentile(latencies, 99), "ms", "XTEST key to pixels read back, " + n);

  if (full_screen) {
    probe.Key(XK_Alt_L, true);
    probe.Tap(XK_Return);
    probe.Key(XK_Alt_L, false);
    const int screen_w = probe.ScreenWidth();
    probe.WaitUntil([&] { return probe.Size().first == screen_w; }, 5000, "the window did not go full screen");
    SleepMs(1000);
    const auto [fw, fh] = probe.Size();
    MeasureMoves(probe, 1);
    MoveFigures(MeasureMoves(probe, move_blocks), "window_move", "_full_screen",
                "a lift or drop at " + std::to_string(fw) + "x" + std::to_string(fh) + " full screen");
  }

  const long hwm = StatusKb(probe.pid(), "VmHWM:");
  Figure("window_peak_rss", hwm / 1024.0, "MiB", "VmHWM after start, waiting, a game and the presses");
  probe.Stop();

  // The same presses to a client that does nothing with them (this program, started again).
  std::string self(4096, '\0');
  const ssize_t n_self = readlink("/proc/self/exe", self.data(), self.size());
  if (n_self > 0) {
    self.resize(static_cast<size_t>(n_self));
    probe.Launch({self, "--floor-client"}, "kalku3 floor");
    probe.Focus();
    SleepMs(500);
    MeasureMoves(probe, 1);
    MoveFigures(MeasureMoves(probe, move_blocks), "floor_move", "",
                "peer: a client that takes the same presses in a window of its own and does nothing");
    probe.Stop();
    // And a client that sends, with no round trip, what a lifted disk and the clock change.
    probe.Launch({self, "--floor-drawing-client"}, "kalku3 floor");
    probe.Focus();
    SleepMs(500);
    MeasureMoves(probe, 1);
    const MoveBlocks drawing = MeasureMoves(probe, move_blocks);
    const std::string peer = "peer: a client that takes the same presses and sends two 72x44 rectangles a press";
    MoveFigures(drawing, "floor_drawing_move", "", peer);
    Figures("floor_drawing_clock_second_cpu", drawing.idle_program, "ms/s",
            "program, peer: a client that sends an 18x26 rectangle a second" + waits);
    Figures("floor_drawing_clock_second_wakeups", drawing.idle_slices, "/s",
            "program's scheduled time slices a second, peer: a client that sends an 18x26 rectangle a second" + waits);
    probe.Stop();
  }

  // The host's own latency log: per key, the CLOCK_MONOTONIC times (ns) at which the host
  // took the key event and presented the first frame that showed it.
  std::ifstream f(log);
  std::vector<double> host_ms;
  for (std::string line; std::getline(f, line);) {
    std::istringstream words(line);
    long long arrival, present;
    if (words >> arrival >> present && present >= arrival) host_ms.push_back((present - arrival) / 1e6);
  }
  // The last lines are the presses of the latency's measurement.
  if (host_ms.size() > static_cast<size_t>(presses)) host_ms.erase(host_ms.begin(), host_ms.end() - presses);
  if (host_ms.empty()) {
    std::printf("# the host wrote no latency log (KALKU3_LATENCY_LOG): no host-side latency figure\n");
  } else {
    const std::string m = std::to_string(host_ms.size()) + " keys in the host's log";
    Figure("host_key_to_present_median", Summary(host_ms).median, "ms", m);
    Figure("host_key_to_present_p99", Percentile(host_ms, 99), "ms", m);
  }
  return 0;
}
