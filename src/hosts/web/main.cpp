// kalku3 in a browser. The virtual PC runs in real time (performance.now()); the program's
// loops give the browser a turn every few milliseconds and sleep while it waits, through
// Asyncify. The picture goes to the page's canvas as RGBA; keys come from the page as PC
// scan codes through the exported web_* functions and reach the keyboard at the next
// safe point or wait. Whatever the program writes to the text screen shows on the canvas
// while the screen is in text mode, and goes to the browser's console line by line.
// SPDX-License-Identifier: GPL-3.0-or-later
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hosts/touch/narration.h"
#include "hosts/touch/taps.h"
#include "machine/host.h"
#include "machine/text.h"

namespace {

constexpr int kWidth = pc::Frame::kWidth, kHeight = pc::Frame::kHeight;
constexpr double kClocksPerMs = pc::kPitHz / 1000.0;
// While the program runs without waiting, the page gets a turn this often (its key events,
// its painting)...
constexpr double kYieldMs = 8;
// ...and a changed picture is put on the canvas at most this often, so a long drawing shows
// as it goes. A waiting program's picture goes out at once.
constexpr double kFrameMs = 16;
// The longest single sleep; the machine asks again if nothing happened.
constexpr int kLongestWaitMs = 1000;
constexpr int kUntilInput = -1;  // a sleep that only input ends
// A sleep this short is not slept: the PC's time goes on to its deadline at once, so it runs
// at most this far ahead of the real time. A browser timer costs a task and often the page a
// frame, and the shortest waits are on the keyboard's line (an arrow key's two bytes come
// 1 ms apart): sleeping them would put a frame between a key and what it draws.
constexpr double kShortestSleepMs = 2;
// How long the keyboard's line is busy with what an input sends (a character without a key:
// Alt, three keypad digits, each make followed by 10 ms; a key's make; a tap's arrows), and
// how far ahead of the line's work the host hands input to it: 40 bytes at most of its 64.
constexpr double kCharMs = 45, kKeyMs = 12, kTapMs = 50, kLineMs = 250;
constexpr double kTapSettleMs = 5;  // after the line's last byte, for the program to draw it
constexpr int kHeldInputMs = 10;    // a wait with input held back lasts no longer

// What the page has sent and the program has not seen yet.
struct Input {
  enum Kind : uint8_t { kDown, kUp, kChar, kReleaseAll, kTap } kind;
  pc::Key key;
  int ch;                // kDown: the typed character's CWI-2 byte or kNoChar; kChar: the byte
  int16_t x = 0, y = 0;  // kTap: the point of the picture
};
constexpr int kInputQueue = 256;
Input g_input[kInputQueue];
int g_input_head = 0, g_input_tail = 0;

void Enqueue(const Input& in) {
  const int next = (g_input_tail + 1) % kInputQueue;
  if (next == g_input_head) return;  // a quarter of a thousand keys unread: this one is lost
  g_input[g_input_tail] = in;
  g_input_tail = next;
}

// The CWI-2 byte of a typed character, or kNoChar for none or a control character.
int TypedByte(int code_point) {
  return code_point < 0 ? pc::kNoChar : cwi2::TypedByte(static_cast<char32_t>(code_point));
}

// The page's side, in pre/*.js.
// The picture changed inside the rectangle [x0, x1) x [y0, y1) (empty: the picture shown is
// finished, the program waits).
EM_JS(void, web_present, (const uint32_t* rgba, int x0, int y0, int x1, int y1, int graphics, int waiting),
      { kalku3Present(rgba, x0, y0, x1, y1, graphics, waiting); });
// Sleeps `ms` milliseconds (0: only lets the page have its turn; kUntilInput: until a key
// arrives), or less when a key arrives. Listed in ASYNCIFY_IMPORTS.
EM_JS(void, web_wait, (int ms), { Asyncify.handleSleep(function(wakeUp) { kalku3Wait(ms, wakeUp); }); });
EM_JS(void, web_ended, (int code), { kalku3Ended(code); });
// What just happened, in Hungarian words, for the page's live region.
EM_JS(void, web_say, (const char* text), { kalku3Say(UTF8ToString(text)); });
// A file of the program's folder has new contents (its name in UTF-8).
EM_JS(void, web_file_written, (const char* name), { kalku3FileWritten(UTF8ToString(name)); });
// The program takes typed text now (1) or not (0): the page offers the soft keyboard.
EM_JS(void, web_naming, (int naming), { kalku3Naming(naming); });
// A solved game: its moves, seconds, place in the list (0: none) and the name typed (UTF-8,
// and its `length` CWI-2 bytes).
EM_JS(void, web_game_finished, (int moves, int seconds, int rank, const char* name, const uint8_t* bytes, int length),
      { kalku3GameFinished(moves, seconds, rank, UTF8ToString(name), HEAPU8.slice(bytes, bytes + length)); });

// The glyph file the program draws its numbers with (in its folder, else the bundle's), for
// reading them back.
std::vector<uint8_t> GlyphFile(const std::string& folder) {
  std::vector<uint8_t> glyphs(4096);
  for (const std::string& name :
       {(folder.empty() ? "" : folder + "/") + "myfont.dat", std::string("/bundle/myfont.dat")}) {
    if (std::FILE* file = std::fopen(name.c_str(), "rb")) {
      const size_t got = std::fread(glyphs.data(), 1, glyphs.size(), file);
      std::fclose(file);
      if (got == glyphs.size()) return glyphs;
    }
  }
  return {};
}

class WebHost final : public pc::Host {
 public:
  WebHost() : start_ms_(emscripten_get_now()) {}

  // The PC this page shows.
  pc::Machine& machine() { return machine_; }

  uint64_t Advance() override {
    const double ms = emscripten_get_now();
    // The start runs to the title menu without a turn for the page: it is short, the page
    // has nothing to show or do before it, and each turn would cost the browser a frame.
    if (ms >= next_yield_ms_ && !stale_) {
      if (ms - last_present_ms_ >= kFrameMs) PresentIfChanged(false);
      const double before = emscripten_get_now();
      web_wait(0);
      Stalled(before, emscripten_get_now());
      next_yield_ms_ = emscripten_get_now() + kYieldMs;
      ApplyInput();
      return Clocks(emscripten_get_now());
    }
    return Clocks(ms);
  }

  uint64_t Idle(uint64_t deadline) override {
    PresentIfChanged(true);
    if (!ApplyInput()) {
      const double until = start_ms_ + static_cast<double>(deadline) / kClocksPerMs;
      const double left = until - emscripten_get_now();
      if (deadline != UINT64_MAX && left > 0 && left <= kShortestSleepMs && g_input_head == g_input_tail) {
        last_clocks_ = std::max(last_clocks_, deadline);
        return last_clocks_;
      }
      // Rounded up: a timer that fires a moment before the deadline would mean a second
      // wake-up for the same event.
      // Nothing due at all (the title menu waiting for a key): no timer, only input wakes.
      int ms = deadline == UINT64_MAX ? kUntilInput
               : left > 0             ? std::min(static_cast<int>(std::ceil(left)), kLongestWaitMs)
                                      : 0;
      // Input held back for the keyboard's sake goes on once its line has room.
      if (g_input_head != g_input_tail && (ms < 0 || ms > kHeldInputMs)) ms = kHeldInputMs;
      // A drop asked for is told once the line has passed its keys, not at the next tick.
      if (narrator_.DropPending() && (ms < 0 || ms > kHeldInputMs)) ms = kHeldInputMs;
      const double before = emscripten_get_now();
      web_wait(ms);
      if (ms >= 0) Stalled(before + ms, emscripten_get_now());
      ApplyInput();
    }
    next_yield_ms_ = emscripten_get_now() + kYieldMs;
    return Clocks(emscripten_get_now());
  }

  void VideoMode(bool) override { PresentIfChanged(false); }

  // Pupils close tabs: the list is saved as soon as it changes.
  bool SavesAtOnce() const override { return true; }

  void FileWritten(const char* name) override { web_file_written(name); }

  void TextEntry(bool on) override { web_naming(on ? 1 : 0); }

  void GameFinished(const pc::GameReport& report) override {
    std::string name;
    for (int i = 0; i < report.name_length; ++i) cp437::AppendUtf8(name, cwi2::ToCodePoint(report.name[i]));
    web_game_finished(report.moves, report.seconds, report.rank, name.c_str(), report.name, report.name_length);
  }

  void TextOut(uint8_t byte) override {
    if (byte == 10) {
      std::puts(line_.c_str());  // the console takes whole lines
      line_.clear();
      return;
    }
    cp437::AppendUtf8(line_, cp437::ToCodePoint(byte));
  }

  // The program has ended: its last screen stays on the canvas.
  void Finish(int code) {
    if (!line_.empty()) std::puts(line_.c_str());
    line_.clear();
    stale_ = true;
    PresentIfChanged(true);
    web_ended(code);
  }

 private:
  // Real time since start in timer clocks, never going back.
  uint64_t Clocks(double ms) {
    const double clocks = (ms - start_ms_) * kClocksPerMs;
    const uint64_t now = clocks > 0 ? static_cast<uint64_t>(clocks) : 0;
    last_clocks_ = std::max(last_clocks_, now);
    return last_clocks_;
  }

  // Hands the page's keys to the keyboard; true when there were any. The keyboard's line
  // holds 64 bytes, and a character typed without a key takes 8 of them and some 45 ms to
  // pass: text that comes in one piece (a word from a soft keyboard, dictation, a swipe) is
  // handed over a few characters at a time, the rest kept in order for later, so none is
  // lost.
  bool ApplyInput() {
    if (g_input_head == g_input_tail) return false;
    const double ms = emscripten_get_now();
    const uint64_t now = Clocks(ms);
    bool applied = false;
    while (g_input_head != g_input_tail) {
      const Input in = g_input[g_input_head];
      const double cost = in.kind == Input::kChar   ? kCharMs
                          : in.kind == Input::kTap  ? kTapMs
                          : in.kind == Input::kDown ? kKeyMs
                                                    : 1;
      const double start = std::max(ms, line_busy_until_ms_);
      if (start > ms && start + cost - ms > kLineMs) break;  // the line is full for now
      // A tap is decided on the picture: it waits until the keys before it have been taken
      // and drawn.
      if (in.kind == Input::kTap && line_busy_until_ms_ + kTapSettleMs > ms) break;
      line_busy_until_ms_ = start + cost;
      applied = true;
      g_input_head = (g_input_head + 1) % kInputQueue;
      switch (in.kind) {
        case Input::kDown:
          machine_.KeyDown(now, in.key, in.ch);  // a repeat of a held key is the keyboard's own
          if (touch::Narrator::Drops(in.key)) narrator_.DropAsked();
          break;
        case Input::kUp: machine_.KeyUp(now, in.key); break;
        case Input::kChar: machine_.TypeChar(now, static_cast<uint8_t>(in.ch)); break;
        case Input::kReleaseAll: machine_.ReleaseAllKeys(now); break;
        case Input::kTap: Tap(now, in.x, in.y); break;
      }
    }
    return applied;
  }

  // The PC did not run from `from_ms` to `to_ms` (the page had its turn, or a sleep ended
  // late): the keyboard's line did not move on either.
  void Stalled(double from_ms, double to_ms) {
    if (to_ms > from_ms && line_busy_until_ms_ > from_ms) line_busy_until_ms_ += to_ms - from_ms;
  }

  // Change 20: a tap on the picture does what the key for that place does (hosts/touch),
  // each key down and up at once, so a held finger never repeats. Decided on the picture as
  // shown: what changed goes out first, so taking the frame again takes nothing from the
  // next one.
  void Tap(uint64_t now, int x, int y) {
    PresentIfChanged(false);
    const touch::Tap tap = touch::TapAt(machine_.TakeFrame(), x, y);
    for (pc::Key key : tap.keys) {
      machine_.KeyDown(now, key);
      machine_.KeyUp(now, key);
      if (touch::Narrator::Drops(key)) narrator_.DropAsked();
    }
    if (tap.wants_text) web_naming(1);  // the name entry: the soft keyboard (again)
  }

  // What the picture the program waits with says that the last one did not.
  // A drop the program refused is told once it has taken every key (the line is idle).
  void Narrate(const pc::Frame& frame) {
    std::string said;
    if (frame.changes != narrated_changes_) {
      narrated_changes_ = frame.changes;
      if (!glyphs_loaded_) {
        glyphs_ = GlyphFile(machine_.drive_folder());
        glyphs_loaded_ = true;
        const bool asked = narrator_.DropPending();
        narrator_ = touch::Narrator(glyphs_.empty() ? nullptr : glyphs_.data(), machine_.drive_folder());
        if (asked) narrator_.DropAsked();
      }
      said = narrator_.Look(frame);
    }
    if (narrator_.DropPending() && g_input_head == g_input_tail && emscripten_get_now() >= line_busy_until_ms_) {
      const std::string refused = narrator_.Refused();
      if (!refused.empty()) said += (said.empty() ? "" : " ") + refused;
    }
    if (!said.empty()) web_say(said.c_str());
  }

  void PresentIfChanged(bool waiting) {
    // Until the program first waits (the title menu is drawn), the page shows nothing it
    // draws: the whole picture goes out once, then.
    if (!waiting && stale_) return;
    const pc::Frame frame = machine_.TakeFrame();
    if (waiting) Narrate(frame);
    // A picture shown while the program was still drawing is shown again (with nothing to
    // copy) when the program waits, so the page knows it is finished.
    if (!stale_ && frame.changes == shown_changes_ && (!waiting || shown_finished_)) return;
    const pc::Rect dirty = stale_ ? pc::Rect{0, 0, kWidth, kHeight} : frame.dirty;
    shown_changes_ = frame.changes;
    shown_finished_ = waiting;
    stale_ = false;
    if (!dirty.empty()) DrawPicture(frame, dirty);
    web_present(rgba_, dirty.x0, dirty.y0, dirty.x1, dirty.y1, frame.graphics ? 1 : 0, waiting ? 1 : 0);
    last_present_ms_ = emscripten_get_now();
  }

  // The region of the picture (in the text mode, the text screen) through the colours as
  // they are now, so the page copies and scales only what changed. RGBA bytes in memory
  // order: a little-endian word 0xAABBGGRR.
  void DrawPicture(const pc::Frame& frame, const pc::Rect& dirty) {
    uint32_t colour[16];
    for (int c = 0; c < 16; ++c) {
      const pc::Rgb8 rgb = frame.colours[c];
      colour[c] = 0xFF000000u | uint32_t{rgb.b} << 16 | uint32_t{rgb.g} << 8 | rgb.r;
    }
    for (int y = dirty.y0; y < dirty.y1; ++y) {
      const uint8_t* src = frame.pixels + y * kWidth;
      uint32_t* out = rgba_ + y * kWidth;
      for (int x = dirty.x0; x < dirty.x1; ++x) out[x] = colour[src[x] & 15];
    }
  }

  pc::Machine machine_{*this};
  touch::Narrator narrator_{nullptr};
  std::vector<uint8_t> glyphs_;
  bool glyphs_loaded_ = false;
  uint32_t narrated_changes_ = 0;
  double line_busy_until_ms_ = 0;  // the keyboard's line has work until then
  double start_ms_;
  double next_yield_ms_ = 0, last_present_ms_ = 0;
  uint64_t last_clocks_ = 0;
  uint32_t shown_changes_ = 0;
  bool stale_ = true;            // the canvas does not show the PC's picture yet
  bool shown_finished_ = false;  // the page was told the picture shown is finished
  std::string line_;             // the text line being written
  uint32_t rgba_[kWidth * kHeight] = {};
};

}  // namespace

// ---- The page's keys ----------------------------------------------------------------------

// A physical key went down (or repeats: a second down without an up) or came up. `key` is
// its set-1 make code, with pc::kExtended for the E0 keys, or pc::kPauseKey; `code_point`
// the Unicode character it typed, or -1.
extern "C" EMSCRIPTEN_KEEPALIVE void web_key(int key, int down, int code_point) {
  if (key <= 0 || key >= 0x300) return;
  Enqueue({down ? Input::kDown : Input::kUp, static_cast<pc::Key>(key), down ? TypedByte(code_point) : pc::kNoChar});
}

// A character typed without a key of its own; false when CWI-2 has no byte for it.
extern "C" EMSCRIPTEN_KEEPALIVE int web_char(int code_point) {
  const int byte = TypedByte(code_point);
  if (byte == pc::kNoChar) return 0;
  Enqueue({Input::kChar, 0, byte});
  return 1;
}

// A tap or click at the picture's point (x, y) of 640 x 480.
extern "C" EMSCRIPTEN_KEEPALIVE void web_tap(int x, int y) {
  if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
  Input in{Input::kTap, 0, pc::kNoChar};
  in.x = static_cast<int16_t>(x);
  in.y = static_cast<int16_t>(y);
  Enqueue(in);
}

// Whether keys wait that the program has not seen yet.
extern "C" EMSCRIPTEN_KEEPALIVE int web_pending() { return g_input_head != g_input_tail ? 1 : 0; }

// The page lost the keyboard (another window or tab has it).
extern "C" EMSCRIPTEN_KEEPALIVE void web_release_all() { Enqueue({Input::kReleaseAll, 0, pc::kNoChar}); }

// argv[1]: the folder that pre/ keeps in the browser's storage, ready before main runs.
int main(int argc, char** argv) {
  WebHost host;
  if (argc > 1) {
    const std::string why = host.machine().SetDriveFolder(argv[1]);
    if (!why.empty()) std::fprintf(stderr, "kalku3: cannot work in the folder %s: %s\n", argv[1], why.c_str());
  }
  const int code = host.machine().Run();
  host.Finish(code);
  return code;
}
