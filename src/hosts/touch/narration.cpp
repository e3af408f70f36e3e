// The screens and the moves in Hungarian words, from the picture and the list.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "hosts/touch/narration.h"

#include <cstdio>
#include <string_view>

#include "machine/keys.h"
#include "machine/text.h"

namespace touch {
namespace {

constexpr uint8_t kYellow = 14;
// Where the play screen shows its numbers: the move count and the seconds.
constexpr int kMovesX = 159, kMovesY = 190, kSecondsX = 79, kSecondsY = 215;

// The pegs as the game calls them, "rudacska", without the ending each case adds.
const char* const kPeg[4] = {"", "a bal oldali rudacsk", "a középső rudacsk", "a jobb oldali rudacsk"};
// Every entry from 1 up must begin with the one-byte "a", because Look swaps that first byte for
// "A" when the name opens a sentence.
const char* const kDisk[6] = {"", "a legkisebb", "a kicsi", "a közepes", "a nagy", "a legnagyobb"};

std::string Num(int n) { return std::to_string(n); }

// The selected disk of a board, as a clause.
std::string Selected(const BoardView& b) {
  // Peg 0 means no highlight. ReadBoard sets selected only together with that peg's top_size, so
  // the disk name below is never the empty one.
  if (b.selected == 0) return "";
  return std::string("Kiválasztva: ") + kPeg[b.selected] + "a felső korongja, " + kDisk[b.top_size[b.selected]] + ".";
}

// The list as the program shows it: rank, name, moves and seconds of each record of the
// score file it wrote in `folder`.
std::string ListText(const std::string& folder) {
  std::string text = "A legjobbak névsora.";
  uint8_t list[250];
  std::FILE* file = std::fopen(((folder.empty() ? "" : folder + "/") + "kalku3.dat").c_str(), "rb");
  if (file == nullptr) return text;
  const size_t got = std::fread(list, 1, sizeof list, file);
  std::fclose(file);
  // A missing or short file leaves just the heading. Of a longer file, the first 250 bytes are
  // used.
  if (got != sizeof list) return text;
  for (int rank = 1; rank <= 10; ++rank) {
    // A record is 25 bytes: the name's length, 20 name bytes, then moves and seconds, low byte
    // first. Rank 10 starts at 225 and ends at the last byte, 249.
    const uint8_t* r = list + 25 * (rank - 1);
    const int length = r[0] > 20 ? 20 : r[0];  // as the program reads it
    std::string name;
    for (int i = 0; i < length; ++i) cp437::AppendUtf8(name, cwi2::ToCodePoint(r[1 + i]));
    // Bytes 0x1F 0x00 give 31, and 0xFF 0xFF give -1.
    const int moves = static_cast<int16_t>(r[21] | r[22] << 8);
    const int seconds = static_cast<int16_t>(r[23] | r[24] << 8);  // shown signed, as on the screen
    text += " " + Num(rank) + ". " + (name.empty() ? "(név nélkül)" : name) + ", " + Num(moves) + " húzás, " +
            Num(seconds) + " másodperc.";
  }
  return text;
}

}  // namespace

std::optional<int> ReadNumber(const pc::Frame& f, const uint8_t* glyphs, int x, int y, uint8_t colour) {
  if (glyphs == nullptr) return std::nullopt;
  std::string text;
  // Only the right edge is checked here, so the caller must keep y + 15 inside the picture.
  for (int cell = x; cell + 8 <= pc::Frame::kWidth; cell += 8) {
    uint8_t rows[16];
    bool lit = false;
    for (int r = 0; r < 16; ++r) {
      rows[r] = 0;
      // The leftmost pixel becomes the top bit, as in the glyph rows: pixels lit in columns 0 and
      // 7 alone make 0x81.
      for (int c = 0; c < 8; ++c)
        if ((f.pixels[(y + r) * pc::Frame::kWidth + cell + c] & 15) == colour) rows[r] |= 0x80 >> c;
      lit = lit || rows[r] != 0;
    }
    if (!lit) break;
    char found = 0;
    for (char ch : std::string_view("0123456789-")) {
      // Each glyph takes 16 bytes, one a row, so '0' (code 48) starts at byte 768.
      const uint8_t* g = glyphs + 16 * static_cast<uint8_t>(ch);
      bool same = true;
      for (int r = 0; r < 16 && same; ++r) same = g[r] == rows[r];
      if (same) found = ch;
    }
    // One cell that matches no glyph in all 16 rows discards the whole number, so a partly read
    // count is never spoken.
    if (found == 0) return std::nullopt;
    text += found;
  }
  // std::stoi would throw on either of these.
  if (text.empty() || text == "-") return std::nullopt;
  return std::stoi(text);
}

std::string Narrator::Moves(const pc::Frame& f) {
  // Stored as well as spoken, since the result screens' sentence uses it later. A failed read
  // clears the old count.
  moves_ = ReadNumber(f, glyphs_, kMovesX, kMovesY, kYellow);
  return moves_ ? " Húzások száma: " + Num(*moves_) + "." : "";
}

bool Narrator::Drops(pc::Key key) {
  return key == pc::keys::kDown || key == pc::keys::kEnter || key == pc::keys::kSpace || key == pc::keys::kKpEnter;
}

std::string Narrator::Refused() {
  if (!drop_asked_) return "";
  // Cleared before the checks, so one request is judged once whatever the outcome.
  drop_asked_ = false;
  const BoardView& b = board_;
  if (screen_ != Screen::kPlay || b.lifted == 0) return "";
  // The hovering disk is not counted in top_size. With size 3 lifted, a top disk of 2 means a
  // refusal, while 4 or an empty peg gives no sentence.
  const int below = b.top_size[b.lifted];
  if (below == 0 || below > b.lifted_size) return "";
  return std::string("Nem teheted le: ") + kDisk[b.lifted_size] + " korong nem kerülhet kisebb korongra.";
}

std::string Narrator::Look(const pc::Frame& f) {
  const Screen screen = ScreenShown(f);
  // screen_ stays as it was, so a half-drawn picture between two looks at the same screen does not
  // make it sound new.
  if (screen == Screen::kNone) return "";
  const Screen before = screen_;
  screen_ = screen;
  if (screen == Screen::kPlay) {
    // The old board must be copied before board_ is overwritten, as each sentence below comes from
    // comparing the two.
    const BoardView b = ReadBoard(f), was = board_;
    board_ = b;
    if (before != Screen::kPlay) {
      moves_ = ReadNumber(f, glyphs_, kMovesX, kMovesY, kYellow);
      return "Új játék: mind az öt korong " + std::string(kPeg[1]) + "án. " + Selected(b);
    }
    if (b.lifted != 0 && was.lifted == 0)
      return std::string("Felemelted ") + kDisk[b.lifted_size] + " korongot " + kPeg[b.lifted] + "áról.";
    if (b.lifted != 0 && b.lifted != was.lifted)
      return "A" + std::string(kDisk[b.lifted_size]).substr(1) + " korong " + kPeg[b.lifted] + "a fölött.";
    // The highlight tells where the disk landed: the selected peg's top disk is the one just put
    // down.
    if (b.lifted == 0 && was.lifted != 0 && b.selected != 0)
      return std::string("Letetted ") + kDisk[b.top_size[b.selected]] + " korongot " + kPeg[b.selected] + "ára." +
             Moves(f);
    if (b.lifted == 0 && b.selected != was.selected) return Selected(b);
    return "";
  }
  // Outside the game a screen speaks once, on arrival. Play is handled earlier because it also
  // speaks while the screen stays the same.
  if (screen == before) return "";
  switch (screen) {
    case Screen::kTitleMenu: return "Főmenü. 1: játék, 2: a legjobbak névsora, Esc: vége.";
    case Screen::kNameEntry:
    case Screen::kResultPanel: {
      std::string text = "Gratulálok, megoldottad";
      const std::optional<int> seconds = ReadNumber(f, glyphs_, kSecondsX, kSecondsY, kYellow);
      // This count comes from the last read on the play screen, the seconds from the present
      // picture. Either part drops out if its number is unknown.
      if (moves_) text += " " + Num(*moves_) + " húzással";
      if (seconds) text += ", " + Num(*seconds) + " másodperc alatt";
      text += screen == Screen::kNameEntry
                  ? ". Bekerültél a legjobbak névsorába: írd be a neved, majd nyomd meg az Entert."
                  : ". Most nem kerültél be a legjobb tíz közé. Nyomj meg egy billentyűt.";
      return text;
    }
    case Screen::kList: return ListText(folder_) + " Egy billentyűvel vissza a menübe.";
    case Screen::kPlay:
    case Screen::kNone: break;
  }
  return "";
}

}  // namespace touch
