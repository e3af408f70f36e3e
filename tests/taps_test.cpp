// Taps on the picture: whole runs of the real program played by taps alone (the name typed
// as a soft keyboard would), every tap checked for the screen it met and the keys it gave.
// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hosts/headless/virtual_host.h"
#include "hosts/touch/narration.h"
#include "hosts/touch/taps.h"
#include "machine/host.h"
#include "support/work_folder.h"

namespace {

using touch::Screen;

using pc::keys::kDown, pc::keys::kEnter, pc::keys::kEsc, pc::keys::kLeft, pc::keys::kRight, pc::keys::kSpace,
    pc::keys::kUp;
constexpr pc::Key kOne = pc::keys::Digit('1'), kTwo = pc::keys::Digit('2');
constexpr int kPegX[4] = {0, 150, 320, 490};

std::vector<uint8_t> Glyphs() {
  std::ifstream in(KALKU3_SOURCE_DIR "/data/myfont.dat", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// One step of a run: a tap at (x, y) expected to meet `screen` and give `keys` (unchecked
// when not given), or a text typed, or a key pressed.
struct Step {
  int x = -1, y = -1;
  Screen screen = Screen::kNone;
  std::optional<std::vector<pc::Key>> keys;
  std::string text;         // typed without keys
  pc::Key key = 0;          // pressed and released
  uint64_t after_ms = 250;  // how long after the step before it
};

Step TapOn(int x, int y, Screen screen, std::optional<std::vector<pc::Key>> keys = std::nullopt,
           uint64_t after_ms = 250) {
  Step s;
  s.x = x;
  s.y = y;
  s.screen = screen;
  s.keys = std::move(keys);
  s.after_ms = after_ms;
  return s;
}

// The virtual-time host playing steps: each tap's keys go down and up at once, as a window
// or a page sends them; at every wait it notes what a screen reader would hear.
class TapHost final : public headless::VirtualHost {
 public:
  explicit TapHost(std::vector<::Step> steps) : steps_(std::move(steps)) {
    if (!steps_.empty()) At(pc::MsToClocks(500 + steps_[0].after_ms), [this] { Play(); });
    on_idle = [this] { Narrate(); };
  }
  bool SavesAtOnce() const override { return true; }  // the list screen's records are on disk

  std::vector<std::string> failures;
  std::vector<std::string> heard;
  size_t done = 0;

 private:
  // What a screen reader would hear of the picture the program waits with.
  void Narrate() {
    const pc::Frame frame = machine().TakeFrame();
    if (frame.changes == narrated_) return;
    narrated_ = frame.changes;
    const std::string said = narrator_.Look(frame);
    if (!said.empty()) heard.push_back(said);
  }

  void Play() {
    // The keys of the step before have all been taken by now: a drop they asked for and the
    // program refused is heard here.
    const std::string refused = narrator_.Refused();
    if (!refused.empty()) heard.push_back(refused);
    const ::Step& s = steps_[done];
    const std::string where = "step " + std::to_string(done);
    if (s.x >= 0) {
      const touch::Tap tap = touch::TapAt(machine().TakeFrame(), s.x, s.y);
      if (tap.screen != s.screen) failures.push_back(where + ": another screen");
      if (s.keys && tap.keys != *s.keys) failures.push_back(where + ": other keys");
      if (tap.wants_text != (s.screen == Screen::kNameEntry)) failures.push_back(where + ": text input");
      for (pc::Key k : tap.keys) {
        machine().KeyDown(now(), k);
        machine().KeyUp(now(), k);
        if (touch::Narrator::Drops(k)) narrator_.DropAsked();
      }
    }
    for (char c : s.text) machine().TypeChar(now(), static_cast<uint8_t>(c));
    if (s.key != 0) {
      machine().KeyDown(now(), s.key);
      machine().KeyUp(now(), s.key);
      if (touch::Narrator::Drops(s.key)) narrator_.DropAsked();
    }
    ++done;
    if (done < steps_.size()) At(now() + pc::MsToClocks(steps_[done].after_ms), [this] { Play(); });
  }

  std::vector<::Step> steps_;
  uint32_t narrated_ = 0;
  std::vector<uint8_t> glyphs_ = Glyphs();
  touch::Narrator narrator_{glyphs_.data()};
};

// The taps of the optimal game that builds the tower on peg 3: a tap on the peg to lift from,
// a tap on the peg to put down on.
std::vector<Step> OptimalGameTaps() {
  std::vector<std::pair<int, int>> moves;
  auto hanoi = [&](auto& self, int n, int from, int to, int via) -> void {
    if (n == 0) return;
    self(self, n - 1, from, via, to);
    moves.emplace_back(from, to);
    self(self, n - 1, via, to, from);
  };
  hanoi(hanoi, 5, 1, 3, 2);
  std::vector<Step> steps;
  for (auto [from, to] : moves) {
    steps.push_back(TapOn(kPegX[from], 400, Screen::kPlay));
    steps.push_back(TapOn(kPegX[to], 300, Screen::kPlay));
  }
  return steps;
}

struct TapRun {
  std::vector<std::string> failures, heard;
  size_t done = 0, steps = 0;
  std::vector<uint8_t> list;  // the score file at the end
};

TapRun Play(std::vector<Step> steps, const std::vector<uint8_t>& list = {}) {
  WorkFolder folder("kalku3-taps-", true);
  if (!list.empty())
    std::ofstream("kalku3.dat", std::ios::binary).write(reinterpret_cast<const char*>(list.data()), list.size());
  TapRun run;
  run.steps = steps.size();
  TapHost host(std::move(steps));
  host.PowerOn(1000);
  try {
    EXPECT_EQ(host.machine().Run(), 0);
  } catch (const headless::VirtualHost::Stuck&) {
    run.failures.push_back("the program still waits after the last step");
  }
  std::ifstream in("kalku3.dat", std::ios::binary);
  run.list.assign(std::istreambuf_iterator<char>(in), {});
  run.failures.insert(run.failures.begin(), host.failures.begin(), host.failures.end());
  run.heard = host.heard;
  run.done = host.done;
  return run;
}

// The name, moves and seconds of rank `rank` of a score file.
std::string NameAt(const std::vector<uint8_t>& list, int rank) {
  const uint8_t* r = list.data() + 25 * (rank - 1);
  return std::string(reinterpret_cast<const char*>(r + 1), r[0]);
}
int MovesAt(const std::vector<uint8_t>& list, int rank) {
  const uint8_t* r = list.data() + 25 * (rank - 1);
  return static_cast<int16_t>(r[21] | r[22] << 8);
}

TEST(Taps, AWholeGameAndTheListByTapsAlone) {
  std::vector<Step> steps;
  // Beside the buttons and on Esc's button nothing happens; "1" starts.
  steps.push_back(TapOn(100, 230, Screen::kTitleMenu, std::vector<pc::Key>{}));
  steps.push_back(TapOn(320, 350, Screen::kTitleMenu, std::vector<pc::Key>{}));
  steps.push_back(TapOn(320, 205, Screen::kTitleMenu, std::vector<pc::Key>{kOne}));
  // An empty peg cannot be lifted from; the rules' panel is no peg.
  steps.push_back(TapOn(kPegX[3], 400, Screen::kPlay, std::vector<pc::Key>{}, 400));
  steps.push_back(TapOn(kPegX[1], 100, Screen::kPlay, std::vector<pc::Key>{}));
  // A lift, a drop back on the same peg (a move), a lift carried two pegs.
  steps.push_back(TapOn(kPegX[1], 440, Screen::kPlay, std::vector<pc::Key>{kUp}));
  steps.push_back(TapOn(kPegX[1], 270, Screen::kPlay, std::vector<pc::Key>{kDown}));
  steps.push_back(TapOn(kPegX[1], 440, Screen::kPlay, std::vector<pc::Key>{kUp}));
  steps.push_back(TapOn(kPegX[3], 440, Screen::kPlay, std::vector<pc::Key>{kRight, kRight, kDown}));
  // From peg 3 the selection jumps over the empty peg 2 to peg 1; a second disk goes to
  // peg 2.
  steps.push_back(TapOn(kPegX[1], 440, Screen::kPlay, std::vector<pc::Key>{kLeft, kUp}));
  steps.push_back(TapOn(kPegX[2], 440, Screen::kPlay, std::vector<pc::Key>{kRight, kDown}));
  // A drop onto the smaller disk is refused: the disk stays lifted over peg 3 and goes back.
  steps.push_back(TapOn(kPegX[2], 440, Screen::kPlay, std::vector<pc::Key>{kUp}));
  steps.push_back(TapOn(kPegX[3], 440, Screen::kPlay, std::vector<pc::Key>{kRight, kDown}));
  steps.push_back(TapOn(kPegX[2], 300, Screen::kPlay, std::vector<pc::Key>{kLeft, kDown}));
  // Both disks home again (6 moves so far), then the optimal game.
  steps.push_back(TapOn(kPegX[2], 440, Screen::kPlay, std::vector<pc::Key>{kUp}));
  steps.push_back(TapOn(kPegX[1], 440, Screen::kPlay, std::vector<pc::Key>{kLeft, kDown}));
  steps.push_back(TapOn(kPegX[3], 440, Screen::kPlay, std::vector<pc::Key>{kRight, kUp}));
  steps.push_back(TapOn(kPegX[1], 440, Screen::kPlay, std::vector<pc::Key>{kLeft, kLeft, kDown}));
  for (const Step& s : OptimalGameTaps()) steps.push_back(s);
  // The tower stands on peg 3: taps on the board change nothing, the panel opens the name
  // entry, which takes a text, and Enter ends it.
  steps.push_back(TapOn(kPegX[3], 440, Screen::kPlay, std::vector<pc::Key>{}, 100));
  steps.push_back(TapOn(320, 300, Screen::kNameEntry, std::vector<pc::Key>{}, 1600));
  for (char c : std::string("Kiss Anna")) {
    Step letter;  // one at a time, as a pupil types them
    letter.text = std::string(1, c);
    letter.after_ms = 100;
    steps.push_back(letter);
  }
  Step enter;
  enter.key = kEnter;
  steps.push_back(enter);
  steps.push_back(TapOn(600, 20, Screen::kList, std::vector<pc::Key>{kSpace}, 300));
  steps.push_back(TapOn(320, 290, Screen::kTitleMenu, std::vector<pc::Key>{kTwo}, 300));
  steps.push_back(TapOn(10, 470, Screen::kList, std::vector<pc::Key>{kSpace}, 300));
  Step esc;
  esc.key = kEsc;
  esc.after_ms = 300;
  steps.push_back(esc);

  const TapRun run = Play(steps);
  EXPECT_EQ(run.failures, std::vector<std::string>{});
  EXPECT_EQ(run.done, run.steps);
  ASSERT_EQ(run.list.size(), 250u);
  EXPECT_EQ(NameAt(run.list, 1), "Kiss Anna");
  EXPECT_EQ(MovesAt(run.list, 1), 6 + 31);
  EXPECT_EQ(NameAt(run.list, 2), "ismeretlen");
  // The end of the game as a screen reader hears it: the last drop, the time read from the
  // panel (the list's), and the list's first name.
  const std::string seconds = std::to_string(run.list[23] | run.list[24] << 8);
  ASSERT_GE(run.heard.size(), 6u);
  const auto end = run.heard.end() - 6;
  EXPECT_EQ(end[0], "Letetted a legkisebb korongot a jobb oldali rudacskára. Húzások száma: 37.");
  EXPECT_EQ(end[1],
            "Gratulálok, megoldottad 37 húzással, " + seconds +
                " másodperc alatt. Bekerültél a legjobbak névsorába: írd be a neved, majd nyomd meg az Entert.");
  const std::string first = "A legjobbak névsora. 1. Kiss Anna, 37 húzás, " + seconds + " másodperc. 2. ismeretlen";
  EXPECT_EQ(end[2].substr(0, first.size()), first);
}

TEST(Taps, AResultThatStaysOutOfTheListEndsAtATap) {
  // Ten results of 31 moves in no time: nothing beats them.
  std::vector<uint8_t> list(250, 0);
  for (int r = 0; r < 10; ++r) {
    list[25 * r] = 3;
    list[25 * r + 1] = 'A';
    list[25 * r + 2] = 'B';
    list[25 * r + 3] = 'C';
    list[25 * r + 21] = 31;
  }
  std::vector<Step> steps{TapOn(320, 230, Screen::kTitleMenu, std::vector<pc::Key>{kOne})};
  for (const Step& s : OptimalGameTaps()) steps.push_back(s);
  steps.push_back(TapOn(320, 300, Screen::kResultPanel, std::vector<pc::Key>{kSpace}, 2400));
  steps.push_back(TapOn(320, 230, Screen::kTitleMenu, std::vector<pc::Key>{kOne}, 300));
  Step esc;
  esc.key = kEsc;
  esc.after_ms = 400;
  steps.push_back(esc);  // ends the second game
  steps.push_back(esc);  // and the program
  const TapRun run = Play(steps, list);
  EXPECT_EQ(run.failures, std::vector<std::string>{});
  EXPECT_EQ(run.done, run.steps);
  EXPECT_EQ(run.list, list);
  const auto panel = std::find_if(run.heard.begin(), run.heard.end(),
                                  [](const std::string& h) { return h.rfind("Gratulálok", 0) == 0; });
  ASSERT_NE(panel, run.heard.end());
  EXPECT_NE(panel->find("megoldottad 31 húzással, "), std::string::npos) << *panel;
  EXPECT_NE(panel->find("Most nem kerültél be a legjobb tíz közé."), std::string::npos) << *panel;
}

}  // namespace

TEST(Narration, SaysEachScreenAndEachMoveFromThePicture) {
  std::vector<Step> steps{TapOn(320, 230, Screen::kTitleMenu, std::vector<pc::Key>{kOne}),
                          TapOn(kPegX[1], 400, Screen::kPlay, std::vector<pc::Key>{kUp}, 400),
                          TapOn(kPegX[2], 400, Screen::kPlay, std::vector<pc::Key>{kRight, kDown}),
                          TapOn(kPegX[1], 400, Screen::kPlay, std::vector<pc::Key>{kLeft, kUp})};
  Step carry;  // one peg on by key, as a pupil with the keyboard carries it
  carry.key = kRight;
  steps.push_back(carry);
  Step esc;
  esc.key = kEsc;
  steps.push_back(esc);
  steps.push_back(TapOn(320, 290, Screen::kTitleMenu, std::vector<pc::Key>{kTwo}, 400));
  steps.push_back(TapOn(320, 290, Screen::kList, std::vector<pc::Key>{kSpace}, 400));
  esc.after_ms = 400;
  steps.push_back(esc);
  const TapRun run = Play(steps);
  EXPECT_EQ(run.failures, std::vector<std::string>{});
  std::string list = "A legjobbak névsora.";
  for (int rank = 1; rank <= 10; ++rank) list += " " + std::to_string(rank) + ". ismeretlen, 999 húzás, 999 másodperc.";
  const std::vector<std::string> heard{
      "Főmenü. 1: játék, 2: a legjobbak névsora, Esc: vége.",
      "Új játék: mind az öt korong a bal oldali rudacskán. Kiválasztva: a bal oldali rudacska felső korongja, a "
      "legkisebb.",
      "Felemelted a legkisebb korongot a bal oldali rudacskáról.",
      "A legkisebb korong a középső rudacska fölött.",
      "Letetted a legkisebb korongot a középső rudacskára. Húzások száma: 1.",
      "Kiválasztva: a bal oldali rudacska felső korongja, a kicsi.",
      "Felemelted a kicsi korongot a bal oldali rudacskáról.",
      "A kicsi korong a középső rudacska fölött.",
      "Főmenü. 1: játék, 2: a legjobbak névsora, Esc: vége.",
      list + " Egy billentyűvel vissza a menübe.",
      "Főmenü. 1: játék, 2: a legjobbak névsora, Esc: vége.",
  };
  EXPECT_EQ(run.heard, heard);
}

TEST(Narration, TellsADropTheGameRefuses) {
  // The small disk carried over the smallest one and put down, by a tap and by each of the
  // keys that drop: the game leaves it lifted and says nothing; the narration says why.
  Step down, enter, space, esc;
  down.key = kDown;
  enter.key = kEnter;
  space.key = kSpace;
  esc.key = kEsc;
  std::vector<Step> steps{TapOn(320, 230, Screen::kTitleMenu, std::vector<pc::Key>{kOne}),
                          TapOn(kPegX[1], 400, Screen::kPlay, std::vector<pc::Key>{kUp}, 400),
                          TapOn(kPegX[2], 400, Screen::kPlay, std::vector<pc::Key>{kRight, kDown}),
                          TapOn(kPegX[1], 400, Screen::kPlay, std::vector<pc::Key>{kLeft, kUp}),
                          TapOn(kPegX[2], 400, Screen::kPlay, std::vector<pc::Key>{kRight, kDown}),
                          down,
                          enter,
                          space,
                          esc};
  esc.after_ms = 400;
  steps.push_back(esc);
  const TapRun run = Play(steps);
  EXPECT_EQ(run.failures, std::vector<std::string>{});
  const std::string refused = "Nem teheted le: a kicsi korong nem kerülhet kisebb korongra.";
  std::vector<std::string> after_carry;
  const auto carried = std::find(run.heard.begin(), run.heard.end(), "A kicsi korong a középső rudacska fölött.");
  ASSERT_NE(carried, run.heard.end()) << ::testing::PrintToString(run.heard);
  after_carry.assign(carried + 1, run.heard.end());
  // Four refusals (the tap's Down, Down, Enter, Space), then the menu.
  EXPECT_EQ(after_carry, (std::vector<std::string>{refused, refused, refused, refused,
                                                   "Főmenü. 1: játék, 2: a legjobbak névsora, Esc: vége."}));
  // The drop that the game takes (the first) is not told as refused.
  EXPECT_EQ(std::count(run.heard.begin(), run.heard.end(), refused), 4);
}
