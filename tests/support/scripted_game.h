// A whole run of the program for in-process tests: the title menu, an optimal game with the
// clock running, a name typed into the list, the list, and the end through Esc; played in a
// work folder that holds the glyph file (support/work_folder.h).
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/headless/virtual_host.h"
#include "machine/host.h"
#include "support/optimal_game.h"
#include "support/work_folder.h"

namespace scripted {

using pc::keys::kEsc, pc::keys::kEnter, pc::keys::kSpace, pc::keys::kUp, pc::keys::kDown;
constexpr pc::Key kOne = pc::keys::Digit('1');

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
  for (char c : std::string("KISS")) press(pc::keys::Letter(c), c);
  press(kEnter, 13, 200);
  press(kSpace, ' ', 300);  // leaves the list
  press(kEsc, 27, 300);     // ends the program
  return presses;
}

// The virtual-time host playing presses (each key up 60 ms after it went down) through the
// contract. After the due presses of each safe point and wait it calls Step.
class ScriptedHost : public headless::VirtualHost {
 public:
  explicit ScriptedHost(const std::vector<scripted::Press>& presses) {
    for (const auto& p : presses) Press(p.at_ms, p.key, p.ch);
  }
};

}  // namespace scripted
