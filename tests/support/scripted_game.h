// A whole run of the program for in-process tests: the title menu, an optimal game with the
// clock running, a name typed into the list, the list, and the end through Esc; played in a
// scratch folder that holds the glyph file.
#pragma once
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/host.h"
#include "support/optimal_game.h"

namespace scripted {

constexpr pc::Key kEsc = 0x01, kOne = 0x02, kEnter = 0x1C, kSpace = 0x39;
constexpr pc::Key kUp = pc::kExtended | 0x48, kDown = pc::kExtended | 0x50;

struct Press {
  uint64_t at_ms;
  pc::Key key;
  int ch;
};

// The presses of the run, each held 60 ms and followed by 60 ms without a key.
inline std::vector<Press> WholeRun() {
  std::vector<Press> presses;
  uint64_t t = 500;  // the title menu is up
  auto press = [&](pc::Key key, int ch = pc::kNoChar, uint64_t then_ms = 0) {
    presses.push_back({t, key, ch});
    t += 120 + then_ms;
  };
  press(kOne, '1', 200);
  for (pc::Key key : OptimalGameKeys(3, kUp, kDown)) press(key);
  t += 1500;  // the congratulation panel, then the name entry
  for (char c : std::string("KISS")) {
    constexpr pc::Key kLetter[] = {0x25 /*K*/, 0x17 /*I*/, 0x1F /*S*/};
    press(c == 'K' ? kLetter[0] : c == 'I' ? kLetter[1] : kLetter[2], c);
  }
  press(kEnter, 13, 200);
  press(kSpace, ' ', 300);  // leaves the list
  press(kEsc, 27, 300);     // ends the program
  return presses;
}

// A host in virtual time that plays presses (each key up 60 ms after it went down). Every
// safe point costs one timer clock, as in the headless runner. After the due presses of
// each safe point and wait it calls Step.
class ScriptedHost : public pc::Host {
 public:
  struct Stuck {};  // the program waits and nothing more will come
  explicit ScriptedHost(const std::vector<Press>& presses) {
    for (const auto& p : presses) {
      events_.push_back({pc::MsToClocks(p.at_ms), p.key, p.ch, true});
      events_.push_back({pc::MsToClocks(p.at_ms + 60), p.key, pc::kNoChar, false});
    }
  }
  uint64_t Advance() override {
    ++now_;
    Play();
    return now_;
  }
  uint64_t Idle(uint64_t deadline) override {
    const uint64_t next = next_ < events_.size() ? events_[next_].at : UINT64_MAX;
    now_ = std::max(now_, std::min(deadline, next));
    if (now_ == UINT64_MAX) throw Stuck{};
    ++idles;
    Play();
    return now_;
  }
  void VideoMode(bool) override {}
  void TextOut(uint8_t byte) override { text += static_cast<char>(byte); }

  uint64_t now() const { return now_; }
  int idles = 0;     // waits that ended
  std::string text;  // what the text screen showed

 protected:
  virtual void Step() {}

 private:
  struct Event {
    uint64_t at;
    pc::Key key;
    int ch;
    bool down;
  };
  void Play() {
    for (; next_ < events_.size() && events_[next_].at <= now_; ++next_) {
      const Event& e = events_[next_];
      if (e.down) {
        pc::KeyDown(now_, e.key, e.ch);
      } else {
        pc::KeyUp(now_, e.key);
      }
    }
    Step();
  }

  std::vector<Event> events_;
  std::size_t next_ = 0;
  uint64_t now_ = 0;
};

// Runs the test body in a fresh folder with the glyph file, and goes back afterwards.
class ScratchFolder {
 public:
  ScratchFolder() : back_(std::filesystem::current_path()) {
    char tmpl[] = "/tmp/kalku3-test-XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::filesystem::copy_file(KALKU3_SOURCE_DIR "/data/myfont.dat", dir_ / "myfont.dat");
    std::filesystem::current_path(dir_);
  }
  ~ScratchFolder() {
    std::filesystem::current_path(back_);
    std::filesystem::remove_all(dir_);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path back_, dir_;
};

}  // namespace scripted
