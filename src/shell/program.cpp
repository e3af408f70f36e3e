// The program's entry: start-up, the main menu loop and shutdown.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/program.h"

#include <cstring>
#include <type_traits>

#include "hooks/interrupt_hooks.h"
#include "hooks/last_key.h"
#include "platform/dos.h"
#include "platform/graph.h"
#include "puzzle/board.h"
#include "puzzle/play.h"
#include "scores/score_list.h"
#include "scores/score_table.h"
#include "screens/glyph_font.h"
#include "screens/title_menu.h"

PROGRAM_LOCAL int16_t GraphDriver = 0;
PROGRAM_LOCAL int16_t GraphMode = 0;

// Every variable of the program, in one list: ClearVariables is made from it, and
// tools/check_variables.py fails the tests when the game's code holds a variable that is not
// in it.
// clang-format off
#define PROGRAM_VARIABLES(X)                                                              \
  X(LastKey)                                        /* hooks/last_key.h */                \
  X(TickCount) X(ElapsedSeconds) X(KeyDownTable)    /* hooks/interrupt_hooks.h */         \
  X(SavedTickVector) X(SavedKeyboardVector)                                               \
  X(SavedDivideVector) X(SavedDosVector)                                                  \
  X(GameHooksInForce) X(HooksExitProcAdded)                                               \
  X(GlyphFont)                                      /* screens/glyph_font.h */            \
  X(ScoreTable) X(SharedList)                       /* scores/score_table.h */            \
  X(Board)                                          /* puzzle/board.h */                  \
  X(Game)                                           /* puzzle/play.h */                   \
  X(GraphDriver) X(GraphMode)                       /* here */
// clang-format on

namespace {
// Twelve colour registers; colours 0, 12, 14 and 15 keep the mode's standard values.
void StartupPalette() {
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

// A variable's bytes set to zero, as the run time clears the data segment.
template <typename T>
void Clear(T& variable) {
  static_assert(std::is_trivially_copyable_v<T>, "the program's variables are plain data");
  std::memset(static_cast<void*>(&variable), 0, sizeof variable);
}

// Every variable of the program starts at zero, as the run time leaves them at start.
void ClearVariables() {
#define CLEAR_VARIABLE(name) Clear(name);
  PROGRAM_VARIABLES(CLEAR_VARIABLE)
#undef CLEAR_VARIABLE
}

void MainMenuLoop() {
  do {
    cleardevice();
    DrawTitleMenu();
    // Esc, "1" or "2". Kept: each byte is tested on its own, so Alt+N and Alt+M (scan codes
    // 49 and 50) act as "1" and "2".
    do {
      LastKey = ReadKey();
    } while (LastKey != 27 && LastKey != 49 && LastKey != 50);
    if (LastKey == 49) PlayPuzzle();     // "1"
    if (LastKey == 50) ShowScoreList();  // "2"
    DiscardWaitingKeys();
  } while (LastKey != 27);  // Esc
}

void ExitBanner() {
  const ShortText lines[5] = {
      T(""),
      T("   Kalkulonia 3 - Hanoi torony (v.1999.4.22)"),
      T("   ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~"),
      T("   Mai változat C++ nyelven: a kalku3 csapata, 2026"),
      T(""),
  };
  for (const ShortText& line : lines) {
    WriteTextLine(line);
    InOutCheck();  // Kept: a code left pending by the start-up ends the program here
  }
}

void Shutdown() {
  closegraph();
  ExitBanner();
  // Change 18: a save that failed is said on the text screen, naming the file and the
  // reason, and the program ends with the failing step's DOS code; the old list stays.
  const uint16_t failed = SaveScoreTable();
  DiscardWaitingKeys();
  if (failed != 0) {
    WriteTextLine(SaveFailureText(failed));
    Halt(static_cast<uint8_t>(failed));
  }
  Halt(0);
}

}  // namespace

void ProgramMain() {
  ClearVariables();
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
  LoadGlyphFont();
  GraphDriver = VGA;
  GraphMode = VGAHI;
  int driver = GraphDriver, mode = GraphMode;
  initgraph(driver, mode, "");
  if (graphresult() != grOk) {
    closegraph();
    WriteTextLine(T("Hiba a grafika inicializálásánál !"));
    Halt(0);
  }
  StartupPalette();
  LoadScoreTable();
  try {
    MainMenuLoop();
  } catch (const CloseRequest&) {  // Change 4
    // The window was closed: leave whatever screen is up and end as Esc in the menu does,
    // so a result already in the table is saved.
    RemoveGameHooks();
  }
  Shutdown();
}
