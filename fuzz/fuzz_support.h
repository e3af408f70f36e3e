// What the fuzz targets share: the headless runner's virtual-time host, a private
// working directory (on /dev/shm when there is one, so the program's file writes and their
// fsync cost nothing), the glyph file, and a check that stops the run with its reason.
//
// The program keeps its state in globals, as the original did. A fuzz target runs it many
// times in one process, so each input starts from what the program finds at a fresh load:
// VirtualHost::PowerOn() makes the virtual PC afresh (devices, vectors, DOS handles), RunProgram()
// resets the run time (exit procedures, I/O result, file mode), GraphStart() the graphics
// library, and ResetProgramGlobals() zeroes the globals that the hooks write (TickCount,
// ElapsedSeconds, KeyDownTable), which the program itself never clears: a real start finds
// them zero, a second run in the same process would find what the first one left.
// Everything else the program sets up itself before it reads it (Board, the game state,
// LastKey, GlyphFont, ScoreTable).
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "hooks/interrupt_hooks.h"
#include "hosts/headless/virtual_host.h"
#include "machine/machine.h"
#include "platform/dos.h"
#include "platform/graph.h"
#include "screens/glyph_font.h"

#define FUZZ_CHECK(cond, ...)                                                                \
  do {                                                                                       \
    if (!(cond)) {                                                                           \
      std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n  ", __FILE__, __LINE__, #cond); \
      std::fprintf(stderr, __VA_ARGS__);                                                     \
      std::fprintf(stderr, "\n");                                                            \
      std::abort();                                                                          \
    }                                                                                        \
  } while (0)

namespace fuzz {

// Virtual time as the headless runner keeps it (hosts/headless/virtual_host.h): each safe
// point costs one timer clock, a wait jumps to its deadline or to the next scheduled action.
using Host = headless::VirtualHost;

inline void ResetProgramGlobals() {
  TickCount.raw() = 0;
  ElapsedSeconds.raw() = 0;
  for (auto& k : KeyDownTable) k.raw() = 0;
}

inline std::string ReadWhole(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline bool Exists(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0;
}

inline void WriteWhole(const char* path, const void* data, size_t size) {
  FILE* f = std::fopen(path, "wb");
  FUZZ_CHECK(f != nullptr, "cannot write %s", path);
  if (size > 0) FUZZ_CHECK(std::fwrite(data, 1, size, f) == size, "short write of %s", path);
  std::fclose(f);
}

// The glyph file that ships with the game.
inline const std::string& ShippedGlyphFile() {
  static const std::string bytes = ReadWhole(KALKU3_SOURCE_DIR "/data/myfont.dat");
  return bytes;
}

// A private working directory, the current one while an input runs: the program finds its
// files there, and libFuzzer, between inputs, finds the corpus where its paths name it.
class WorkDirectory {
 public:
  explicit WorkDirectory(const char* name) {
    static int work = -1, home = -1;
    if (work < 0) {
      const char* base = Exists("/dev/shm") ? "/dev/shm" : "/tmp";
      std::string pattern = std::string(base) + "/kalku3-fuzz-" + name + "-XXXXXX";
      std::vector<char> buf(pattern.begin(), pattern.end());
      buf.push_back('\0');
      FUZZ_CHECK(mkdtemp(buf.data()) != nullptr, "mkdtemp %s failed", buf.data());
      dir() = buf.data();
      work = ::open(buf.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      FUZZ_CHECK(work >= 0 && home >= 0, "cannot open the working directories");
      std::atexit([] {
        for (const char* f : {"kalku3.dat", "kalku3.new", "myfont.dat"}) ::unlink((dir() + "/" + f).c_str());
        ::rmdir(dir().c_str());
      });
    }
    home_ = home;
    FUZZ_CHECK(::fchdir(work) == 0, "cannot enter %s", dir().c_str());
  }
  ~WorkDirectory() { (void)!::fchdir(home_); }
  WorkDirectory(const WorkDirectory&) = delete;
  WorkDirectory& operator=(const WorkDirectory&) = delete;

 private:
  static std::string& dir() {
    static std::string d;
    return d;
  }
  int home_;
};

// The graphics mode as the program's start-up enters it.
inline void EnterGraphics() {
  GraphStart();
  FUZZ_CHECK(registerdriver(kVgaDriver) >= 0, "registerdriver refused");
  FUZZ_CHECK(registerfont(kTriplexFont) >= 0, "registerfont refused");
  int driver = VGA, mode = VGAHI;
  initgraph(driver, mode, "");
  FUZZ_CHECK(graphresult() == grOk, "initgraph failed");
}

// Little-endian reads from the fuzz input, zero past its end.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  uint8_t U8() { return pos < size ? data[pos++] : 0; }
  uint16_t U16() {
    const uint16_t lo = U8();
    return static_cast<uint16_t>(lo | (U8() << 8));
  }
  size_t Left() const { return size - std::min(pos, size); }
  const uint8_t* Here() const { return data + std::min(pos, size); }
};

}  // namespace fuzz
