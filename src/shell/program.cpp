// The program's entry: start-up, then one game after another until the window is closed.
#include "shell/program.h"

#include "platform/dos.h"
#include "platform/graph.h"
#include "puzzle/play.h"
#include "screens/glyph_font.h"
#include "shell/hooks.h"

uint8_t LastKey = 0;

namespace {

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

}  // namespace

void ProgramMain() {
  LastKey = 0;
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
  int driver = VGA, mode = VGAHI;
  initgraph(driver, mode, "");
  if (graphresult() != grOk) {
    closegraph();
    WriteTextLine(T("Hiba a grafika inicializálásánál !"));
    Halt(0);
  }
  StartupPalette();
  try {
    for (;;) PlayPuzzle();
  } catch (const CloseRequest&) {
  }
  closegraph();
  Halt(0);
}
