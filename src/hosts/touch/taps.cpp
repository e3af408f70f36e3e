// Taps on the picture made keys: the screens are told apart by pixels that only they draw
// in those colours, and the board is read from the disks' fill and highlight frames.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "hosts/touch/taps.h"

namespace touch {
namespace {

constexpr pc::Key kOne = pc::keys::Digit('1'), kTwo = pc::keys::Digit('2');
using pc::keys::kSpace, pc::keys::kUp, pc::keys::kDown, pc::keys::kLeft, pc::keys::kRight;

constexpr int kPegX[4] = {0, 150, 320, 490};  // each peg's centre column
constexpr int kLiftedTop = 265;               // the top row of the lifted disk
constexpr int LevelTop(int level) { return 330 + 20 * level; }

// Colour numbers as the program draws with them.
constexpr uint8_t kBlack = 0, kListPanel = 1, kListFrame = 3, kDiskOrange = 6, kButtonFill = 8, kBackground = 9,
                  kResultFill = 10, kRulesFrame = 11, kBase = 13, kYellow = 14, kWhite = 15;

// A finger is wider than a pixel: a menu button answers a little around its frame, never as
// far as the next button (they are 30 rows apart).
constexpr int kButtonSlack = 12;

uint8_t At(const pc::Frame& f, int x, int y) { return f.pixels[y * pc::Frame::kWidth + x] & 15; }

// The menu's buttons: frames in yellow around dark grey, 220 x 30 at x 210.
constexpr int kButtonX0 = 210, kButtonX1 = 430, kButtonY[3] = {215, 275, 335}, kButtonH = 30;

bool TitleMenu(const pc::Frame& f) {
  for (int y0 : kButtonY) {
    if (At(f, kButtonX0, y0 + 15) != kYellow || At(f, kButtonX1, y0 + 15) != kYellow) return false;
    if (At(f, kButtonX0 + 2, y0 + 3) != kButtonFill || At(f, kButtonX1 - 2, y0 + 27) != kButtonFill) return false;
  }
  return At(f, 0, 0) == kBlack;
}

// The list's panel: blue, in two cyan frames.
bool List(const pc::Frame& f) {
  return At(f, 78, 300) == kListFrame && At(f, 80, 300) == kListFrame && At(f, 550, 300) == kListFrame &&
         At(f, 552, 300) == kListFrame && At(f, 84, 300) == kListPanel && At(f, 0, 0) == kBlack;
}

// The result panel: green in two white frames, drawn over the play screen.
bool ResultPanel(const pc::Frame& f) {
  return At(f, 118, 300) == kWhite && At(f, 120, 300) == kWhite && At(f, 520, 300) == kWhite &&
         At(f, 522, 300) == kWhite && At(f, 124, 360) == kResultFill && At(f, 0, 0) == kBackground;
}

// A result that entered the list says so in orange on its third and fourth lines; the other
// panel has red there.
bool EnteredTheList(const pc::Frame& f) {
  for (int y = 245; y < 281; ++y)
    for (int x = 160; x < 480; ++x)
      if (At(f, x, y) == kDiskOrange) return true;
  return false;
}

// The play screen: the blue background, the rules' cyan frame and the purple base.
bool Play(const pc::Frame& f) {
  return At(f, 0, 0) == kBackground && At(f, 5, 8) == kRulesFrame && At(f, 300, 455) == kBase;
}

// The disk size that a fill colour shows (sizes 1 to 5 are colours 2 to 6), or 0.
int SizeOf(uint8_t colour) { return colour >= 2 && colour <= 6 ? colour - 1 : 0; }

// The keys that bring the selection from peg `from` to peg `to`, as the play loop moves it:
// to the nearest peg with disks in that direction, over an empty one.
bool SelectionPath(const BoardView& b, int from, int to, std::vector<pc::Key>& keys) {
  int at = from;
  while (at != to) {
    const int d = to > at ? 1 : -1;
    if (b.count[at + d] > 0) {
      at += d;
    } else if (at + 2 * d >= 1 && at + 2 * d <= 3 && b.count[at + 2 * d] > 0) {
      at += 2 * d;
    } else {
      return false;
    }
    keys.push_back(d > 0 ? kRight : kLeft);
  }
  return true;
}

void PlayTap(const pc::Frame& f, int x, int y, Tap& tap) {
  if (y < 160) return;  // the rules' panel
  const BoardView b = ReadBoard(f);
  if (b.count[2] == 5 || b.count[3] == 5) return;  // solved: the result comes
  const int peg = PegAt(x);
  if (b.lifted != 0) {
    // The lifted disk is carried one peg an arrow, then put down.
    for (int at = b.lifted; at != peg; at += peg > at ? 1 : -1) tap.keys.push_back(peg > at ? kRight : kLeft);
    tap.keys.push_back(kDown);
    return;
  }
  if (b.selected == 0 || b.count[peg] == 0) return;  // nothing to lift there
  if (!SelectionPath(b, b.selected, peg, tap.keys)) {
    tap.keys.clear();
    return;
  }
  tap.keys.push_back(kUp);
}

}  // namespace

Screen ScreenShown(const pc::Frame& f) {
  if (!f.graphics || f.pixels == nullptr) return Screen::kNone;
  if (TitleMenu(f)) return Screen::kTitleMenu;
  if (List(f)) return Screen::kList;
  if (ResultPanel(f)) return EnteredTheList(f) ? Screen::kNameEntry : Screen::kResultPanel;
  if (Play(f)) return Screen::kPlay;
  return Screen::kNone;
}

BoardView ReadBoard(const pc::Frame& f) {
  BoardView b;
  for (int peg = 1; peg <= 3; ++peg) {
    const int c = kPegX[peg];
    // From the top level down: a disk's fill in its middle row; the rod shows where none is.
    for (int level = 1; level <= 5; ++level) {
      const int size = SizeOf(At(f, c, LevelTop(level) + 10));
      if (size == 0) continue;
      if (b.count[peg] == 0) {
        b.top_size[peg] = size;
        // The highlight's white frame runs along the disk's top fill row.
        if (At(f, c, LevelTop(level)) == kWhite) b.selected = peg;
      }
      ++b.count[peg];
    }
    if (At(f, c, kLiftedTop) == kWhite && SizeOf(At(f, c, kLiftedTop + 10)) != 0) {
      b.lifted = peg;
      b.lifted_size = SizeOf(At(f, c, kLiftedTop + 10));
    }
  }
  return b;
}

int PegAt(int x) { return x < 235 ? 1 : x < 405 ? 2 : 3; }

Tap TapAt(const pc::Frame& f, int x, int y) {
  Tap tap;
  tap.screen = ScreenShown(f);
  if (x < 0 || y < 0 || x >= pc::Frame::kWidth || y >= pc::Frame::kHeight) return tap;
  switch (tap.screen) {
    case Screen::kTitleMenu:
      // "1 - Start" and "2 - Legjobbak" only: a stray tap must not end the program, which
      // Esc's button would; the window's close button and the page's Esc key do that.
      if (x < kButtonX0 - kButtonSlack || x > kButtonX1 + kButtonSlack) break;
      for (int i = 0; i < 2; ++i)
        if (y >= kButtonY[i] - kButtonSlack && y <= kButtonY[i] + kButtonH + kButtonSlack)
          tap.keys.push_back(i == 0 ? kOne : kTwo);
      break;
    case Screen::kPlay: PlayTap(f, x, y, tap); break;
    case Screen::kResultPanel:
    case Screen::kList:
      tap.keys.push_back(kSpace);  // any key goes on
      break;
    case Screen::kNameEntry: tap.wants_text = true; break;
    case Screen::kNone: break;
  }
  return tap;
}

}  // namespace touch
