// Measures the window host from outside, as an X client on the same (virtual) X server:
//   - start-up: from exec to the window's map, and to the first frame that shows the title
//     menu (its last button's fill and frame in their colours), median of several starts;
//   - processor use while the title menu waits for a key and while a game runs with no key
//     held (utime + stime from /proc/PID/stat, as % of one core);
//   - key-to-screen latency: a key pressed through the XTEST extension, as the server's own
//     keyboard would send it, until the window's pixels show the change (lift and drop of the
//     top disk in turn), median and 99th percentile; when the host writes a latency log
//     (KALKU3_LATENCY_LOG), also the host's own figure from that log;
//   - peak resident memory (VmHWM) after all that.
//
// usage: kalku3_window_probe KALKU3 RUN_DIR [--starts N] [--idle-seconds S] [--presses N]
//                            [--keys arrows|space]
// DISPLAY must name the X server. Prints one "figure NAME VALUE UNIT" line a measurement.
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
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

// Colours as the game's palette makes them (6-bit registers scaled to 8 bits).
constexpr Rgb kButtonFill{93, 69, 32};     // colour 8: register 56 = (23, 17, 8)
constexpr Rgb kYellow{255, 255, 85};       // colour 14: the buttons' frames
constexpr Rgb kBackground{0, 61, 0};       // colour 9: register 57 = (0, 15, 0), around the board
constexpr Rgb kSmallestDisk{0, 0, 202};    // colour 2: register 2 = (0, 0, 50)

// X errors while the window is still settling (a pixel read before it is viewable, or past
// its edge while it is resized) only mean "not yet": the read is tried again.
bool g_x_error = false;
int IgnoreXError(Display*, XErrorEvent*) {
  g_x_error = true;
  return 0;
}

pid_t g_child = 0;  // the game while it runs, so that no failure leaves it behind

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

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Nearest-rank percentile.
double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  size_t rank = static_cast<size_t>(std::ceil(p / 100 * static_cast<double>(v.size())));
  rank = std::clamp<size_t>(rank, 1, v.size());
  return v[rank - 1];
}

void Figure(const char* name, double value, const char* unit, const std::string& note = "") {
  std::printf("figure %s %.3f %s%s%s\n", name, value, unit, note.empty() ? "" : "  # ", note.c_str());
  std::fflush(stdout);
}

// utime + stime of the process in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const size_t close = all.rfind(')');
  if (close == std::string::npos) Die("cannot read /proc/PID/stat");
  std::istringstream rest(all.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int k = 3; k <= 15 && rest >> field; ++k) {  // field 3 is the state
    if (k == 14) utime = std::stoull(field);
    if (k == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long StatusKb(pid_t pid, const char* key) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(f, line);)
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return -1;
}

class Probe {
 public:
  explicit Probe(const char* kalku3, const char* run_dir) : run_dir_(run_dir) {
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

  // Starts the game; returns the times (ms after exec) of the window's map and of the first
  // frame showing the title menu.
  std::pair<double, double> Start(const std::string& latency_log = "") {
    // Forget windows of earlier runs.
    while (XPending(dpy_)) {
      XEvent e;
      XNextEvent(dpy_, &e);
    }
    const int64_t t0 = NowNs();
    pid_ = fork();
    if (pid_ < 0) Die("fork failed");
    g_child = pid_;
    if (pid_ == 0) {
      if (chdir(run_dir_.c_str()) != 0) _exit(127);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      if (!latency_log.empty()) setenv("KALKU3_LATENCY_LOG", latency_log.c_str(), 1);
      execl(kalku3_.c_str(), kalku3_.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    win_ = 0;
    const int64_t give_up = t0 + 10'000'000'000;
    while (win_ == 0) {
      if (NowNs() > give_up) Die("no window of kalku3 was mapped within 10 s");
      if (!XPending(dpy_)) {
        pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
        poll(&p, 1, 5);
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
          pid_ = g_child = 0;
          Die("kalku3 ended before it opened its window");
        }
        continue;
      }
      XEvent e;
      XNextEvent(dpy_, &e);
      if (e.type != MapNotify) continue;
      char* name = nullptr;
      if (XFetchName(dpy_, e.xmap.window, &name) && name != nullptr) {
        if (std::strstr(name, "Kalkulonia") != nullptr) win_ = e.xmap.window;
        XFree(name);
      }
    }
    const int64_t t_map = NowNs();
    Geometry();
    WaitUntil([&] { return Pixel(420, 355) == kButtonFill && Pixel(430, 365) == kYellow; }, 10000,
              "the title menu did not show within 10 s");
    const int64_t t_menu = NowNs();
    return {(t_map - t0) / 1e6, (t_menu - t0) / 1e6};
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
    Die("kalku3 did not end within 5 s of SIGTERM");
  }

  pid_t pid() const { return pid_; }

  // Processor use over `seconds`, in % of one core.
  double CpuPercent(double seconds) {
    const double before = CpuSeconds(pid_);
    const int64_t t0 = NowNs();
    SleepMs(seconds * 1000);
    const double after = CpuSeconds(pid_);
    return (after - before) / ((NowNs() - t0) / 1e9) * 100;
  }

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

  // The colour of picture pixel (x, y) of the 640 x 480 picture, wherever it is scaled to.
  Rgb Pixel(int x, int y) {
    const int wx = ox_ + x * scale_ + scale_ / 2, wy = oy_ + y * scale_ + scale_ / 2;
    // What the screen shows there: the root window's pixels, so a frame counts as shown only
    // once it is on the screen, whichever way the renderer brings it there.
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

  // Polls until `done` holds; fails after `timeout_ms`.
  template <typename F>
  void WaitUntil(F done, int timeout_ms, const char* what) {
    const int64_t give_up = NowNs() + int64_t{timeout_ms} * 1000000;
    while (!done()) {
      if (NowNs() > give_up) Die(what);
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

  void Geometry() {
    XWindowAttributes a;
    XGetWindowAttributes(dpy_, win_, &a);
    Window child;
    XTranslateCoordinates(dpy_, win_, DefaultRootWindow(dpy_), 0, 0, &win_x_, &win_y_, &child);
    scale_ = std::max(1, std::min(a.width / 640, a.height / 480));
    ox_ = (a.width - 640 * scale_) / 2;
    oy_ = (a.height - 480 * scale_) / 2;
    visual_red_ = a.visual->red_mask;
    visual_green_ = a.visual->green_mask;
    visual_blue_ = a.visual->blue_mask;
  }

  std::string kalku3_, run_dir_;
  Display* dpy_ = nullptr;
  pid_t pid_ = 0;
  Window win_ = 0;
  int scale_ = 1, ox_ = 0, oy_ = 0, win_x_ = 0, win_y_ = 0;
  unsigned long visual_red_ = 0, visual_green_ = 0, visual_blue_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s KALKU3 RUN_DIR [--starts N] [--idle-seconds S] [--presses N] [--keys arrows|space]\n",
                 argv[0]);
    return 2;
  }
  int starts = 5, presses = 200;
  bool space = false;  // lift and drop with Space (one scan code) instead of Up and Down (E0 and a code)
  double idle_seconds = 10;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--starts") starts = std::atoi(argv[i + 1]);
    else if (opt == "--idle-seconds") idle_seconds = std::atof(argv[i + 1]);
    else if (opt == "--presses") presses = std::atoi(argv[i + 1]);
    else if (opt == "--keys") space = std::string(argv[i + 1]) == "space";
    else Die("unknown option " + opt);
  }
  std::signal(SIGPIPE, SIG_IGN);
  Probe probe(argv[1], argv[2]);

  // Start-up, several times.
  std::vector<double> maps, menus;
  for (int k = 0; k < starts; ++k) {
    const auto [map, menu] = probe.Start();
    maps.push_back(map);
    menus.push_back(menu);
    std::printf("# start %d: window mapped after %.1f ms, title menu shown after %.1f ms\n", k + 1, map, menu);
    probe.Stop();
  }
  const std::string of = "median of " + std::to_string(starts) + " starts";
  Figure("window_start_to_map", Median(maps), "ms", of);
  Figure("window_start_to_menu", Median(menus), "ms", of);

  // One session: idle in the menu, idle in a game, key presses, peak memory.
  const std::string log = std::string(argv[2]) + "/latency.log";
  std::remove(log.c_str());
  probe.Start(log);
  probe.Focus();
  SleepMs(1000);  // let the start-up's last frames go by
  Figure("window_cpu_menu", probe.CpuPercent(idle_seconds), "%",
         "of one core over " + std::to_string(static_cast<int>(idle_seconds)) + " s, title menu waiting");
  probe.Tap(XK_1);
  probe.WaitUntil([&] { return probe.Pixel(3, 300) == kBackground && probe.Pixel(150, 360) == kSmallestDisk; }, 5000,
                  "the play screen did not show within 5 s of the key 1");
  SleepMs(1000);
  Figure("window_cpu_game", probe.CpuPercent(idle_seconds), "%",
         "of one core over " + std::to_string(static_cast<int>(idle_seconds)) + " s, a game with no key held");

  std::vector<double> latencies;
  int lost = 0;
  uint32_t lcg = 12345;
  for (int k = 0; k < presses; ++k) {
    const bool lift = k % 2 == 0;
    const KeySym key = space ? XK_space : lift ? XK_Up : XK_Down;
    const double ms = probe.PressUntil(key, 150, 275, lift ? kSmallestDisk : kBackground);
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
  Figure("window_key_to_screen_median", Median(latencies), "ms", "XTEST key to pixels read back, " + n);
  Figure("window_key_to_screen_p99", Percentile(latencies, 99), "ms", "XTEST key to pixels read back, " + n);

  const long hwm = StatusKb(probe.pid(), "VmHWM:");
  Figure("window_peak_rss", hwm / 1024.0, "MiB", "VmHWM after start, idling, a game and the presses");
  probe.Stop();

  // The host's own latency log, when it writes one: per key, the CLOCK_MONOTONIC times (ns)
  // at which the host took the key event and presented the first frame that showed it.
  std::ifstream f(log);
  std::vector<double> host_ms;
  for (std::string line; std::getline(f, line);) {
    std::istringstream words(line);
    long long arrival, present;
    if (words >> arrival >> present && present >= arrival) host_ms.push_back((present - arrival) / 1e6);
  }
  // The first line is the key 1 that started the game; the presses are the last ones.
  if (host_ms.size() > static_cast<size_t>(presses)) host_ms.erase(host_ms.begin(), host_ms.end() - presses);
  if (host_ms.empty()) {
    std::printf("# the host wrote no latency log (KALKU3_LATENCY_LOG): no host-side latency figure\n");
  } else {
    const std::string m = std::to_string(host_ms.size()) + " keys in the host's log";
    Figure("host_key_to_present_median", Median(host_ms), "ms", m);
    Figure("host_key_to_present_p99", Percentile(host_ms, 99), "ms", m);
  }
  return 0;
}
