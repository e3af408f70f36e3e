// The contract between the virtual PC and its hosts, both ways. A host implements Host (time
// and the way out for text); it makes and owns a Machine and drives it (the folder its DOS
// works in, the program's run, keys, the close request) and takes the picture with
// TakeFrame. machine/keys.h names the keys and machine/text.h converts the PC's code pages
// for it. A host needs nothing else of the PC or of the program.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "machine/keys.h"

namespace pc {

inline constexpr uint64_t kPitHz = 1193182;  // timer clocks a second
constexpr uint64_t MsToClocks(uint64_t ms) { return ms * kPitHz / 1000; }

// A key is a pc::Key (machine/keys.h names them). A typed character is a CWI-2 byte, or kNoChar.
inline constexpr int kNoChar = -1;

// A solved game as the program reports it.
struct GameReport {
  int moves;
  int seconds;
  int rank;         // its place in the list, 1..10, or 0 for none
  int name_length;  // the name typed, in CWI-2 bytes (0: none asked)
  uint8_t name[20];
};

// ---- What the PC calls ----------------------------------------------------------------------
class Host {
 public:
  virtual ~Host() = default;
  // A safe point has passed: the current time in timer clocks. Called very often: be cheap.
  virtual uint64_t Advance() = 0;
  // Nothing is due before `deadline`: sleep (in virtual time, jump) until then or until input
  // comes sooner. Returns the current time.
  virtual uint64_t Idle(uint64_t deadline) = 0;
  // The video mode changed: true for the 640 x 480 graphics mode, false for the text mode.
  virtual void VideoMode(bool graphics) = 0;
  // What the text screen shows, one byte at a time: a code page 437 character, or 10 for a
  // line end. The bytes that only move the cursor or ring the bell (13, 8, 7) never come.
  virtual void TextOut(uint8_t byte) = 0;
  // Each byte written to the text screen as it is; the one filter in front of TextOut. Only a
  // host that checks the bytes themselves (a test) overrides it.
  virtual void TextScreenByte(uint8_t byte) {
    if (byte != 13 && byte != 8 && byte != 7) TextOut(byte);
  }
  // A file of the program's folder has new contents: the program closed it after writing
  // it, or renamed a file to this name. `name` as the program named it. Only a host that
  // keeps the folder itself (the browser's storage) needs it.
  virtual void FileWritten(const char* name) { (void)name; }
  // True for a host whose folder may be gone before the program ends (a browser tab that
  // is closed): the program saves its list as soon as it changes, not only at its end.
  virtual bool SavesAtOnce() const { return false; }
  // The program takes typed text now (true: a name, up to its Enter) or no longer.
  virtual void TextEntry(bool on) { (void)on; }
  // A game was solved. By default it goes to the game log of the class folder the PC's DOS
  // works in (files/class_folder.h: kept until the next save or the program's end); a host
  // that keeps its files elsewhere (the browser) takes it itself.
  virtual void GameFinished(const GameReport& report);
  // A game was solved and earned a place; its name is being asked. GameFinished follows with
  // the name, unless the program ends first. By default the game log keeps it meanwhile, so
  // that it gets its line however the program ends.
  virtual void GameAwaitingName(const GameReport& report);
};

// Faults a test can inject into the PC's devices and the program's libraries.
struct FaultPlan {
  bool register_driver = false;  // the graphics driver's registration is refused
  bool register_font = false;    // the stroked font's registration is refused
  bool graphics_init = false;    // the graphics adapter is not found
  long disk_write_budget = -1;   // bytes the disk takes before it is full; -1: no limit
  bool disk_failure = false;     // every disk transfer fails as a failed device would
};

struct Rgb8 {
  uint8_t r, g, b;
};
struct Rect {
  int x0, y0, x1, y1;  // x1 and y1 exclusive
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};
struct Frame {
  static constexpr int kWidth = 640, kHeight = 480;
  const uint8_t* pixels;  // kWidth x kHeight colour numbers 0..15, row by row
  Rgb8 colours[16];       // what each colour number shows now (the DAC's 6 bits made 8)
  Rect dirty;             // what changed since the last TakeFrame; empty if nothing did
  // For each row, nonzero where something was written in it since the last TakeFrame (rows
  // of `dirty` without a mark are as they were); nullptr: every row of `dirty` may have
  // changed. Valid until the next TakeFrame.
  const uint8_t* rows;
  uint32_t changes;  // moves with every change of the picture or the colours
  bool graphics;     // the graphics mode; otherwise the picture shows the text screen
};

class Core;

// Why the folder `path` cannot be the one a PC's DOS works in, or "" when it can.
std::string DriveFolderProblem(const std::string& path);
// True when a PC's DOS working in `folder` would refuse to open its file `name` (a DOS name,
// in any case: "myfont.dat", "kalku3.dat") for reading and writing, as the program opens the
// glyph file and its list: the host can say so before the program meets it. False when there
// is no such file.
bool RefusesReadWrite(const std::string& folder, const char* name);

// ---- What a host calls: the PC ----------------------------------------------------------
// The PC, made and owned by its host: its devices, its DOS with the folder it works in, and
// the program linked with it. Several PCs may run in one process, each on a thread of its
// own (the program's variables are the thread's).
class Machine {
 public:
  // Powers the PC on, driven by `host`; `cpu_passes_per_ms` is the processor's speed.
  explicit Machine(Host& host, uint32_t cpu_passes_per_ms = 1000000, const FaultPlan& faults = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The folder the PC's DOS works in, as a host chooses it (a class folder, the program's
  // own, the user's): the program reads its glyph file "myfont.dat" there and keeps its list
  // "kalku3.dat" there, with the files a save makes beside it. Until a host sets it, it is
  // the folder the host's process was started in. Returns "" or, when the folder cannot be
  // used, why not.
  std::string SetDriveFolder(const std::string& path);
  const std::string& drive_folder() const;

  // The program's steps, for a host that is an event loop. The program is the one linked
  // with the PC (its run time starts it, as DOS would); it runs on a stack of its own that
  // the machine switches to (machine/program_stack.h). RunFor runs it from where it stopped,
  // `now` being the host's time (as its Advance returns it, or when its wait ended), until
  //   - it waits (kWaiting): nothing is due before `until` (UINT64_MAX: only input can end
  //     the wait). The host waits for its events until then, hands them in, and steps again
  //     with the time its wait ended;
  //   - the host's clock passes `deadline` at a safe point while it runs (kRunning): the host
  //     takes its events, shows the picture, and steps again;
  //   - it ends (kEnded, with its exit code); every later step returns the same.
  // An exception that a host's call (Advance, TextOut…) threw inside the program ends the
  // program and comes out of RunFor.
  struct Step {
    enum Kind : uint8_t { kWaiting, kRunning, kEnded } kind;
    uint64_t until;  // kWaiting: nothing is due before it
    int exit_code;   // kEnded
  };
  Step RunFor(uint64_t now, uint64_t deadline = UINT64_MAX);
  // Steps the program from its start (or where it stopped) to its end, each wait in the
  // host's Idle; its exit code.
  uint8_t Run();

  // Input at time `now` (the host's time, as its Advance or Idle returns it). A key goes down
  // with the character the pupil's layout typed with it. A held key repeats by the keyboard's
  // own typematic (500 ms, then about 10.9 a second): KeyDown on a key already down does
  // nothing, so a host ignores its platform's repeats.
  void KeyDown(uint64_t now, Key key, int ch = kNoChar);
  void KeyUp(uint64_t now, Key key);  // a key that is not down: nothing
  void ReleaseAllKeys(uint64_t now);  // the host lost the keyboard: no key stays stuck
  // A character without a key of its own, typed as under DOS: Alt held, its code on the keypad.
  void TypeChar(uint64_t now, uint8_t byte);
  void CtrlBreak(uint64_t now);  // Ctrl held, Pause down and up; a Ctrl already down stays down
  void RequestClose();           // the program ends as through its menu (the window was closed)

  // The picture as it is now. Taking it starts the next dirty region afresh.
  Frame TakeFrame();

  // True when the program ended in a way the pupil must still read on the screen: anything
  // but its normal end (exit code 0 once it has shown its graphics screen) and Ctrl-Break
  // (255, the pupil's own order to end at once). A start-up failure, a run-time error and a
  // failed save are such ends. TakeFrame then gives what the PC shows last: the text screen,
  // or the graphics screen a run-time error line was written on.
  bool EndIsToBeRead(int exit_code) const;
  // Writes a host's own message on the PC's text screen as DOS writes text (`cp437` in code
  // page 437, '\n' a line end), for a failure the host found before the program could start.
  void WriteTextScreen(std::string_view cp437);

  // The devices themselves, for the machine's own code and its tests.
  Core& core();

 private:
  struct Parts;
  Parts* parts_;
};

}  // namespace pc
