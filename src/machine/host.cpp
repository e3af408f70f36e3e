// The PC's side of the host contract: keys into the keyboard, the picture out of video memory.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/host.h"

#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "machine/dos_kernel.h"
#include "machine/host_files.h"
#include "machine/machine.h"
#include "machine/program_stack.h"

namespace pc {

namespace {

using keys::kKeypadDigit;
constexpr Key kCtrl = keys::kLCtrl, kAlt = keys::kLAlt;
constexpr int kKeys = 0x300;  // every Key value is below this

// A 6-bit DAC component as an 8-bit one, rounded to nearest.
constexpr uint8_t Scale6To8(uint8_t v) { return static_cast<uint8_t>(((v & 63u) * 255u + 31u) / 63u); }

// The text screen as the adapter shows it in a 640 x 480 picture: the 80 x 25 characters of
// its own 8 x 16 glyphs in colour 7 on colour 0, the 400 rows in the middle.
class TextPicture {
 public:
  void Forget() { valid_ = false; }
  const uint8_t* Of(const Video& video) {
    if (valid_ && drawn_changes_ == video.changes) return &pixels_[0][0];
    constexpr int kTop = (Frame::kHeight - Video::kRows * 16) / 2;
    for (auto& row : pixels_)
      for (uint8_t& p : row) p = 0;
    for (int row = 0; row < Video::kRows; ++row)
      for (int col = 0; col < Video::kColumns; ++col) {
        const uint8_t* glyph = RomGlyph(video.text[row][col]);
        for (int r = 0; r < 16; ++r)
          for (int c = 0; c < 8; ++c)
            if (glyph[r] & (0x80 >> c)) pixels_[kTop + 16 * row + r][8 * col + c] = 7;
      }
    valid_ = true;
    drawn_changes_ = video.changes;
    return &pixels_[0][0];
  }

 private:
  uint8_t pixels_[Frame::kHeight][Frame::kWidth] = {};
  uint32_t drawn_changes_ = 0;
  bool valid_ = false;
};

}  // namespace

// Thrown at the program's wait or pass when its machine goes away: the program's stack
// unwinds, so that what it holds is let go of.
struct Abandoned {};

struct Machine::Parts final : Core::Stepper {
  Core core;
  TextPicture text_picture;
  std::unique_ptr<ProgramStack> stack;
  Step step{Step::kRunning, 0, 0};
  uint64_t resume_now = 0;
  bool started = false, ended = false, abandon = false;
  std::exception_ptr failure;  // what a host's call threw inside the program

  uint64_t Wait(uint64_t deadline) override {
    step = {Step::kWaiting, deadline, 0};
    SwitchToHost();
    return resume_now;
  }
  void Pass() override {
    step = {Step::kRunning, 0, 0};
    SwitchToHost();
  }
  void SwitchToHost() {
    stack->Leave();
    if (abandon) throw Abandoned{};
  }
  static void Program(void* self) {
    auto* parts = static_cast<Parts*>(self);
    try {
      const uint8_t code = StartProgram();
      parts->step = {Step::kEnded, 0, code};
    } catch (const Abandoned&) {
      parts->step = {Step::kEnded, 0, 0};
    } catch (...) {
      parts->failure = std::current_exception();
      parts->step = {Step::kEnded, 0, 0};
    }
    parts->ended = true;
    parts->stack->Leave();
  }
};

namespace {
// Makes a machine's core the current one on this thread while the machine acts, and puts
// back the one before (another machine's, running the program on this thread).
class CurrentScope {
 public:
  explicit CurrentScope(Core& core) : saved_(current_core) { current_core = &core; }
  ~CurrentScope() { current_core = saved_; }
  CurrentScope(const CurrentScope&) = delete;
  CurrentScope& operator=(const CurrentScope&) = delete;

 private:
  Core* saved_;
};
}  // namespace

Machine::Machine(Host& host, uint32_t cpu_passes_per_ms, const FaultPlan& faults) : parts_(new Parts()) {
  Core& m = parts_->core;
  CurrentScope scope(m);
  m.Reset(&host);
  m.cpu_passes_per_ms = cpu_passes_per_ms;
  m.faults = faults;
}

Machine::~Machine() {
  {
    CurrentScope scope(parts_->core);
    if (parts_->started && !parts_->ended) {
      // The program is in a wait: it unwinds from there.
      parts_->abandon = true;
      parts_->core.stepper = parts_;
      parts_->stack->Enter();
      parts_->failure = nullptr;
    }
    DosKernel::Reset(parts_->core.dos);  // every file the program left open is closed
  }
  delete parts_;
}

Core& Machine::core() { return parts_->core; }

const std::string& Machine::drive_folder() const { return parts_->core.drive_folder; }

Machine::Step Machine::RunFor(uint64_t now, uint64_t deadline) {
  Parts& p = *parts_;
  if (p.ended) return p.step;
  CurrentScope scope(p.core);
  if (!p.started) {
    p.stack = std::make_unique<ProgramStack>(&Parts::Program, &p);
    if (!p.stack->usable()) throw std::bad_alloc();
    p.started = true;
  }
  p.resume_now = now;
  p.core.stepper = &p;
  p.core.yield_at = deadline;
  p.stack->Enter();
  p.core.yield_at = UINT64_MAX;
  p.core.stepper = nullptr;
  if (p.failure) std::rethrow_exception(std::exchange(p.failure, nullptr));
  return p.step;
}

uint8_t Machine::Run() {
  // The host's Idle, and what it does meanwhile, reaches this PC too.
  CurrentScope scope(parts_->core);
#ifdef __EMSCRIPTEN__
  // The browser's host sleeps through Asyncify inside its Idle: there the program runs on the
  // host's own stack, and its waits call Idle from where they are. (A browser host that steps
  // the PC with RunFor has Emscripten's fibers, and Asyncify instruments what reaches them.)
  return StartProgram();
#else
  uint64_t now = 0;
  for (;;) {
    const Step step = RunFor(now);
    if (step.kind == Step::kEnded) return static_cast<uint8_t>(step.exit_code);
    if (step.kind == Step::kWaiting) now = parts_->core.host().Idle(step.until);
  }
#endif
}

void Machine::KeyDown(uint64_t now, Key key, int ch) {
  Keyboard& keyboard = parts_->core.keyboard;
  if (key >= kKeys || keyboard.held[key]) return;
  keyboard.Press(key, now, ch);
}

void Machine::KeyUp(uint64_t now, Key key) {
  Keyboard& keyboard = parts_->core.keyboard;
  if (key >= kKeys || !keyboard.held[key]) return;
  keyboard.Release(key, now);
}

void Machine::ReleaseAllKeys(uint64_t now) {
  for (int k = 0; k < kKeys; ++k) KeyUp(now, static_cast<Key>(k));
}

void Machine::TypeChar(uint64_t now, uint8_t byte) {
  Keyboard& keyboard = parts_->core.keyboard;
  const bool alt_held = keyboard.held[kAlt];
  // Alt and up to three digits go in whole or not at all: half an Alt code would type
  // another character.
  const std::string digits = std::to_string(byte);
  if (!keyboard.Fits(static_cast<int>(digits.size()) + (alt_held ? 0 : 1))) return;
  if (!alt_held) keyboard.Press(kAlt, now);
  for (char d : digits) {
    keyboard.Press(kKeypadDigit[d - '0'], now);
    keyboard.Release(kKeypadDigit[d - '0'], now);
  }
  if (!alt_held) keyboard.Release(kAlt, now);
}

void Machine::CtrlBreak(uint64_t now) {
  Keyboard& keyboard = parts_->core.keyboard;
  const bool ctrl_held = keyboard.held[kCtrl];
  if (!ctrl_held) keyboard.Press(kCtrl, now);
  keyboard.Press(kPauseKey, now);
  keyboard.Release(kPauseKey, now);
  if (!ctrl_held) keyboard.Release(kCtrl, now);
}

void Machine::RequestClose() { parts_->core.close_requested = true; }

std::string DriveFolderProblem(const std::string& path) {
  using host_files::Error;
  switch (host_files::EnterFolder(path.c_str())) {
    case Error::kNone: return "";
    case Error::kNotFound: return "no such folder";
    case Error::kPathNotFound: return "not a folder";
    case Error::kNotReady:
    case Error::kDeviceFailure: return "the device is not ready";
    default: return "permission denied";
  }
}

bool RefusesReadWrite(const std::string& folder, const char* name) {
  bool is_folder = false, read_only = false;
  const std::string path = DrivePathIn(folder, name);
  return host_files::GetAttributes(path.c_str(), is_folder, read_only) == host_files::Error::kNone && !is_folder &&
         read_only;
}

std::string Machine::SetDriveFolder(const std::string& path) {
  std::string why = DriveFolderProblem(path);
  if (why.empty()) parts_->core.drive_folder = path;
  return why;
}

bool Machine::EndIsToBeRead(int exit_code) const {
  if (exit_code == 255) return false;
  return exit_code != 0 || !parts_->core.video.graphics_seen();
}

void Machine::WriteTextScreen(std::string_view cp437) {
  Video& video = parts_->core.video;
  for (const char c : cp437) {
    if (c == '\n') video.TextPut(13);
    video.TextPut(static_cast<uint8_t>(c));
  }
}

Frame Machine::TakeFrame() {
  Video& video = parts_->core.video;
  Frame frame{};
  frame.graphics = video.graphics();
  frame.pixels = frame.graphics ? &video.pixels[0][0] : parts_->text_picture.Of(video);
  for (int c = 0; c < 16; ++c) {
    const Rgb rgb = video.ColourOf(c);
    frame.colours[c] = {Scale6To8(rgb.r), Scale6To8(rgb.g), Scale6To8(rgb.b)};
  }
  frame.dirty = video.TakeDirty(&frame.rows);
  frame.changes = video.changes;
  return frame;
}

}  // namespace pc
