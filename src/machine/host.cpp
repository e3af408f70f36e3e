// The PC's side of the host contract: keys into the keyboard, the picture out of video memory.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/host.h"

#include <string>

#include "machine/host_files.h"
#include "machine/machine.h"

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

TextPicture text_picture;

bool Held(Key key) { return PC().keyboard.held[key]; }

}  // namespace

void PowerOn(Host& host, uint32_t cpu_passes_per_ms, const FaultPlan& faults) {
  Machine& m = PC();
  m.Reset(&host);
  m.cpu_passes_per_ms = cpu_passes_per_ms;
  m.faults = faults;
  text_picture.Forget();
}

void KeyDown(uint64_t now, Key key, int ch) {
  if (key >= kKeys || Held(key)) return;
  PC().keyboard.Press(key, now, ch);
}

void KeyUp(uint64_t now, Key key) {
  if (key >= kKeys || !Held(key)) return;
  PC().keyboard.Release(key, now);
}

void ReleaseAllKeys(uint64_t now) {
  for (int k = 0; k < kKeys; ++k) KeyUp(now, static_cast<Key>(k));
}

void TypeChar(uint64_t now, uint8_t byte) {
  Keyboard& keyboard = PC().keyboard;
  const bool alt_held = Held(kAlt);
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

void CtrlBreak(uint64_t now) {
  Keyboard& keyboard = PC().keyboard;
  const bool ctrl_held = Held(kCtrl);
  if (!ctrl_held) keyboard.Press(kCtrl, now);
  keyboard.Press(kPauseKey, now);
  keyboard.Release(kPauseKey, now);
  if (!ctrl_held) keyboard.Release(kCtrl, now);
}

void RequestClose() { PC().close_requested = true; }

std::string SetDriveFolder(const std::string& path) {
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

bool RefusesReadWrite(const char* name) {
  bool folder = false, read_only = false;
  return host_files::GetAttributes(name, folder, read_only) == host_files::Error::kNone && !folder && read_only;
}

bool EndIsToBeRead(int exit_code) {
  if (exit_code == 255) return false;
  return exit_code != 0 || !PC().video.graphics_seen();
}

void WriteTextScreen(std::string_view cp437) {
  Video& video = PC().video;
  for (const char c : cp437) {
    if (c == '\n') video.TextPut(13);
    video.TextPut(static_cast<uint8_t>(c));
  }
}

Frame TakeFrame() {
  Video& video = PC().video;
  Frame frame{};
  frame.graphics = video.graphics();
  frame.pixels = frame.graphics ? &video.pixels[0][0] : text_picture.Of(video);
  for (int c = 0; c < 16; ++c) {
    const Rgb rgb = video.ColourOf(c);
    frame.colours[c] = {Scale6To8(rgb.r), Scale6To8(rgb.g), Scale6To8(rgb.b)};
  }
  frame.dirty = video.TakeDirty(&frame.rows);
  frame.changes = video.changes;
  return frame;
}

}  // namespace pc
