// What the picture shows, said in Hungarian words for a screen reader: each screen as it
// comes, and in a game each selection, lift and drop with the move count, all read from the
// PC's video memory (the numbers through the glyph file the program draws them with); the
// list's records from the score file the program wrote.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "hosts/touch/taps.h"
#include "machine/host.h"

namespace touch {

// The number drawn at (`x`, `y`) in `colour` with the 8 x 16 glyphs of `glyphs` (the 4096
// bytes of the glyph file): its digits and sign, cell by cell, up to the first empty cell.
// Nothing when no cell is lit or one is not a digit.
std::optional<int> ReadNumber(const pc::Frame& frame, const uint8_t* glyphs, int x, int y, uint8_t colour);

// Follows the pictures the program waits with and says what changed.
class Narrator {
 public:
  // `glyphs`: the glyph file's 4096 bytes, kept by the caller; nullptr: numbers go unsaid.
  // `folder`: the folder the PC's DOS works in ("" for the current one).
  explicit Narrator(const uint8_t* glyphs, std::string folder = {}) : glyphs_(glyphs), folder_(std::move(folder)) {}
  // The picture now: the sentence for what changed since the last look, in UTF-8, or ""
  // when nothing did. The list screen's records are read from the score file in the PC's
  // folder.
  std::string Look(const pc::Frame& frame);
  // A key that puts a lifted disk down (Down, Enter, Space) went to the program. The game
  // says nothing when it refuses the drop (a disk onto a smaller one): Refused does.
  void DropAsked() { drop_asked_ = true; }
  bool DropPending() const { return drop_asked_; }
  // Once the program has taken every key since DropAsked and waits (after the looks at its
  // pictures): the sentence for a drop it refused, or "".
  std::string Refused();
  // Whether `key` is one that puts a lifted disk down.
  static bool Drops(pc::Key key);

 private:
  std::string Moves(const pc::Frame& frame);

  const uint8_t* glyphs_;
  std::string folder_;
  Screen screen_ = Screen::kNone;
  BoardView board_;
  std::optional<int> moves_;  // the move count the play screen showed last
  bool drop_asked_ = false;
};

}  // namespace touch
