// The program's entry: for now a driver that sets up the board and lets the arrow keys
// exercise the board operations (Up lifts, Down puts down, Left and Right move), Esc ends.
#include "shell/program.h"

#include "platform/dos.h"
#include "platform/graph.h"
#include "puzzle/board.h"
#include "shell/hooks.h"

namespace {

void DrawBaseAndRods() {
  setfillstyle(SOLID_FILL, 9);
  bar(0, 0, 639, 479);
  setfillstyle(SOLID_FILL, 13);
  bar(20, 450, 620, 460);
  bar(315, 300, 325, 450);
  bar(145, 300, 155, 450);
  bar(485, 300, 495, 450);
  setfillstyle(SOLID_FILL, 10);
  bar(315, 300, 316, 450);
  bar(145, 300, 146, 450);
  bar(485, 300, 486, 450);
  bar(324, 300, 325, 450);
  bar(154, 300, 155, 450);
  bar(494, 300, 495, 450);
  setcolor(10);
  rectangle(20, 450, 620, 451);
  setcolor(0);
  line(20, 449, 620, 449);
}

void SetPalette() {
  setrgbpalette(56, 23, 17, 8);
  setrgbpalette(1, 0, 20, 0);
  setrgbpalette(2, 0, 0, 50);
  setrgbpalette(3, 53, 53, 33);
  setrgbpalette(5, 20, 50, 50);
  setrgbpalette(4, 63, 0, 0);
  setrgbpalette(20, 0, 63, 0);
  setrgbpalette(7, 60, 36, 0);
  setrgbpalette(57, 0, 15, 0);
  setrgbpalette(58, 25, 25, 25);
  setrgbpalette(59, 50, 50, 17);
  setrgbpalette(61, 30, 30, 30);
}

uint8_t TopLevel(int peg) { return static_cast<uint8_t>(6 - Board.Pegs[peg].Count); }

}  // namespace

void ProgramMain() {
  InstallCalibrationGuard();
  GraphStart();
  if (registerdriver(kVgaDriver) < 0) {
    WriteTextLine(T("Error !"));
    Halt(0);
  }
  StartConsole();
  if (registerfont(kTriplexFont) < 0) {
    WriteTextLine(T("Error !"));
    Halt(0);
  }
  int driver = VGA, mode = VGAHI;
  initgraph(driver, mode, "");
  if (graphresult() != grOk) {
    closegraph();
    WriteTextLine(T("Hiba a grafika inicializálásánál !"));
    Halt(0);
  }
  SetPalette();
  cleardevice();
  DrawBaseAndRods();
  SetUpBoard();
  bool holding = false;
  try {
    for (;;) {
      uint8_t key = ReadKey();
      if (key == 27) break;
      if (key != 0) continue;
      key = ReadKey();
      const uint8_t size = static_cast<uint8_t>(Board.CursorSize);
      const uint8_t peg = static_cast<uint8_t>(Board.CursorPeg);
      if (key == 72 && !holding) {  // Up: lift the selected disk
        RemoveDisk(size, peg, TopLevel(peg));
        PlaceDisk(size, peg, 0);
        holding = true;
      } else if (key == 80 && holding && Board.Pegs[peg].Count < 5) {  // Down: put it down
        RemoveDisk(size, peg, 0);
        PlaceDisk(size, peg, static_cast<uint8_t>(5 - Board.Pegs[peg].Count));
        SelectDisk(size, peg, TopLevel(peg));
        holding = false;
      } else if ((key == 75 && peg > 1) || (key == 77 && peg < 3)) {
        const uint8_t to = static_cast<uint8_t>(key == 75 ? peg - 1 : peg + 1);
        if (holding) {
          RemoveDisk(size, peg, 0);
          PlaceDisk(size, to, 0);
        } else if (Board.Pegs[to].Count > 0) {
          UnselectDisk(size, peg, TopLevel(peg));
          SelectDisk(Board.Pegs[to].Slots[TopLevel(to)], to, TopLevel(to));
        }
      }
    }
  } catch (const CloseRequest&) {
  }
  closegraph();
  Halt(0);
}
