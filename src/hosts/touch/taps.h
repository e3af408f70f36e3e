// What a tap or a click on the 640 x 480 picture means: the screen is read from the PC's
// video memory, and the tap becomes the keys a pupil would press for that place.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <vector>

#include "machine/host.h"

namespace touch {

// The screens a tap can mean something on, as the picture shows them.
enum class Screen : uint8_t {
  kNone,         // the text screen, or a picture still being drawn
  kTitleMenu,    // the three buttons
  kPlay,         // the board
  kResultPanel,  // the panel that waits for one key (the result did not enter the list)
  kNameEntry,    // the panel with the name being typed
  kList,         // the list of the best pupils
};

// The board as the play screen shows it.
struct BoardView {
  int count[4] = {};     // disks on pegs 1 to 3 (index 0 unused)
  int top_size[4] = {};  // the size of each peg's top disk, 0 for an empty peg
  int selected = 0;      // the peg whose top disk is highlighted, 0 for none
  int lifted = 0;        // the peg above which a lifted disk hovers, 0 for none
  int lifted_size = 0;   // that disk's size
};

// What a tap asks for.
struct Tap {
  Screen screen = Screen::kNone;
  std::vector<pc::Key> keys;  // pressed and released one after another, in this order
  bool wants_text = false;    // the name entry is open: the host offers its text input
};

// The screen `frame` shows.
Screen ScreenShown(const pc::Frame& frame);

// The board of a play screen; meaningful only when ScreenShown gives kPlay.
BoardView ReadBoard(const pc::Frame& frame);

// The peg under picture column `x` (1 to 3).
int PegAt(int x);

// The keys for a tap at picture point (`x`, `y`) on `frame`.
Tap TapAt(const pc::Frame& frame, int x, int y);

}  // namespace touch
