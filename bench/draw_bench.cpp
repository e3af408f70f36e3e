// Drawing benchmarks: what the graphics library and the game's screens cost on the virtual
// PC, run in process on the headless runner's virtual-time host (every safe point one timer
// clock, a wait jumping straight to its deadline).
//
//   kalku3_draw_bench [--benchmark_filter=...]      (Google Benchmark's options)
//
// It runs in a temporary directory of its own, with the glyph file copied there, so the
// start-up benchmark finds "myfont.dat" and keeps its "kalku3.dat" away from the build.
// SPDX-License-Identifier: GPL-3.0-or-later
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "hosts/headless/virtual_host.h"
#include "machine/machine.h"
#include "platform/dos.h"
#include "platform/graph.h"
#include "puzzle/play.h"
#include "scores/score_list.h"
#include "scores/score_table.h"
#include "screens/glyph_font.h"
#include "screens/title_menu.h"
#include "shell/program.h"

namespace {

using pc::keys::kEsc, pc::keys::kSpace;

// The program got to its first wait for a key with the graphics screen up.
struct FirstWait {};

// The runner's virtual-time host; at the program's first wait for a key a benchmark may stop
// the run or give it the key that ends the wait.
class BenchHost final : public headless::VirtualHost {
 public:
  uint64_t Idle(uint64_t deadline) override {
    if (stop_at_first_wait && !modes.empty() && modes.back()) throw FirstWait{};
    if (key_at_first_wait != 0) {
      // The key comes once the program waits for it, as a pupil's would: it is what ends
      // this wait.
      machine().KeyDown(now(), key_at_first_wait);
      machine().KeyUp(now(), key_at_first_wait);
      key_at_first_wait = 0;
      return now();
    }
    return VirtualHost::Idle(deadline);
  }

  bool stop_at_first_wait = false;
  pc::Key key_at_first_wait = 0;
};

BenchHost host;

// The PC on, the graphics mode entered as the program's start-up enters it, and the glyph
// file in GlyphFont.
void StartGraphics() {
  host = BenchHost();
  pc::current_core = &host.PowerOn().core();
  GraphStart();
  registerdriver(kVgaDriver);
  registerfont(kTriplexFont);
  int driver = VGA, mode = VGAHI;
  initgraph(driver, mode, "");
  if (graphresult() != grOk) {
    std::fprintf(stderr, "draw_bench: initgraph failed\n");
    std::exit(1);
  }
  std::ifstream f("myfont.dat", std::ios::binary);
  f.read(reinterpret_cast<char*>(GlyphFont), sizeof GlyphFont);
  if (f.gcount() != sizeof GlyphFont) {
    std::fprintf(stderr, "draw_bench: cannot read myfont.dat\n");
    std::exit(1);
  }
}

void BM_BarFullScreen(benchmark::State& state) {
  StartGraphics();
  int colour = 0;
  for (auto _ : state) {
    setfillstyle(SOLID_FILL, colour);
    colour = (colour + 1) & 15;
    bar(0, 0, 639, 479);
    benchmark::DoNotOptimize(pc::Current().video.pixels[479][639]);
  }
  state.SetItemsProcessed(state.iterations() * 640 * 480);
  state.SetLabel("pixels/s in items");
}
BENCHMARK(BM_BarFullScreen);

// The play screen's longest line of the description, 76 characters.
constexpr ShortText kLongLine = T("a legkevesebb húzással egy másik rudacskára kell áthelyezni. Egy húzásra egy");
static_assert(kLongLine.length == 76);

void BM_OutlinedGlyphText76(benchmark::State& state) {
  StartGraphics();
  setcolor(14);
  for (auto _ : state) {
    DrawOutlinedGlyphText(15, 190, kLongLine);
    benchmark::DoNotOptimize(pc::Current().video.pixels[190][15]);
  }
  state.SetItemsProcessed(state.iterations() * kLongLine.length);
  state.SetLabel("characters/s in items");
}
BENCHMARK(BM_OutlinedGlyphText76);

void BM_PlainGlyphText76(benchmark::State& state) {
  StartGraphics();
  setcolor(11);
  for (auto _ : state) {
    DrawGlyphText(16, 73, kLongLine);
    benchmark::DoNotOptimize(pc::Current().video.pixels[73][16]);
  }
  state.SetItemsProcessed(state.iterations() * kLongLine.length);
  state.SetLabel("characters/s in items");
}
BENCHMARK(BM_PlainGlyphText76);

// One whole game from the play screen's first drawing to Esc: the screen and the board are
// drawn, the hooks installed, Esc read at the loop's first wait, the hooks taken away.
void BM_PlayScreenToEsc(benchmark::State& state) {
  StartGraphics();
  for (auto _ : state) {
    host.key_at_first_wait = kEsc;
    PlayPuzzle();
    benchmark::DoNotOptimize(pc::Current().video.pixels[0][0]);
  }
}
BENCHMARK(BM_PlayScreenToEsc)->Unit(benchmark::kMicrosecond);

void BM_TitleMenu(benchmark::State& state) {
  StartGraphics();
  for (auto _ : state) {
    cleardevice();
    DrawTitleMenu();
    benchmark::DoNotOptimize(pc::Current().video.pixels[0][0]);
  }
}
BENCHMARK(BM_TitleMenu)->Unit(benchmark::kMicrosecond);

// The list screen with ten entries, until the key that closes it.
void BM_ScoreListToKey(benchmark::State& state) {
  StartGraphics();
  settextjustify(CENTER_TEXT, CENTER_TEXT);
  const ShortText name = T("Kiss Éva");
  for (int rank = 1; rank <= 10; ++rank) {
    ScoreTable[rank].Name.length = name.length;
    std::memcpy(ScoreTable[rank].Name.chars, name.chars, name.length);
    ScoreTable[rank].Moves = static_cast<int16_t>(30 + rank);
    ScoreTable[rank].Seconds = static_cast<uint16_t>(100 * rank);
  }
  for (auto _ : state) {
    host.key_at_first_wait = kSpace;
    ShowScoreList();
    DiscardWaitingKeys();
    benchmark::DoNotOptimize(pc::Current().video.pixels[0][0]);
  }
}
BENCHMARK(BM_ScoreListToKey)->Unit(benchmark::kMicrosecond);

// The program from power-on to the title menu waiting for its first key, in process: the
// console's calibration, the glyph file, the graphics mode, the score file, the menu.
void BM_StartToTitleMenu(benchmark::State& state) {
  for (auto _ : state) {
    host = BenchHost();
    host.stop_at_first_wait = true;
    pc::current_core = &host.PowerOn().core();
    try {
      RunProgram(ProgramMain);
      state.SkipWithError("the program ended before its title menu waited for a key");
      break;
    } catch (const FirstWait&) {
    }
  }
}
BENCHMARK(BM_StartToTitleMenu)->Unit(benchmark::kMicrosecond);

// A private working directory with the glyph file.
void EnterWorkDirectory() {
  char pattern[] = "/tmp/kalku3-bench-XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (dir == nullptr) {
    std::perror("draw_bench: mkdtemp");
    std::exit(1);
  }
  std::filesystem::copy_file(KALKU3_SOURCE_DIR "/data/myfont.dat", std::string(dir) + "/myfont.dat");
  if (chdir(dir) != 0) {
    std::perror("draw_bench: chdir");
    std::exit(1);
  }
  static std::string kept;
  kept = dir;
  std::atexit([] { std::filesystem::remove_all(kept); });
}

}  // namespace

int main(int argc, char** argv) {
  EnterWorkDirectory();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
