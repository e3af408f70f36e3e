// The glyph file's loader on arbitrary file bytes, then texts drawn with whatever glyphs it
// gave, plain and outlined: once where the whole text fits on the screen, checked pixel by
// pixel against the edge rule worked out independently (tests/support/glyph_oracle.h), and
// once at any position, where nothing outside the text's cells may change.
//
// Input: bytes 0..1 and 2..3: x and y (signed, little-endian) of the free drawing; byte 4:
// bit 0 set: there is no glyph file, bits 4..7: the colour; byte 5: the text's length n;
// the next n bytes: the text; the rest: the glyph file's bytes.
// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "support/glyph_oracle.h"

namespace {

fuzz::Host host;
bool file_present;
std::string file;
int16_t free_x, free_y;
int colour;
ShortText text;

using Picture = uint8_t[pc::Video::kHeight][pc::Video::kWidth];

// True when every pixel outside the cells of `length` characters at (x, y) is as before.
bool OnlyCellsChanged(const Picture& before, int x, int y, int length) {
  const auto& now = pc::Current().video.pixels;
  for (int py = 0; py < pc::Video::kHeight; ++py)
    for (int px = 0; px < pc::Video::kWidth; ++px) {
      const bool inside = px >= x && px < x + 8 * length && py >= y && py < y + 16;
      if (!inside && now[py][px] != before[py][px]) return false;
    }
  return true;
}

void Program() {
  fuzz::EnterGraphics();
  LoadGlyphFont();  // a missing or short file ends the program here
  FUZZ_CHECK(file_present && file.size() >= sizeof GlyphFont, "a %s%zu-byte glyph file was taken",
             file_present ? "" : "missing ", file.size());
  FUZZ_CHECK(std::memcmp(GlyphFont, file.data(), sizeof GlyphFont) == 0,
             "GlyphFont is not the file's first 4096 bytes");

  // Where the whole text fits: exactly the glyphs and their edges, over a background.
  const int background = colour ^ 5;
  const int x = text.length == 0 ? 0 : (free_x & 0x7FFF) % (pc::Video::kWidth - 8 * text.length + 1);
  const int y = (free_y & 0x7FFF) % (pc::Video::kHeight - 16 + 1);
  for (bool outlined : {false, true}) {
    setfillstyle(SOLID_FILL, background);
    bar(0, 0, 639, 479);
    setcolor(colour);
    outlined ? DrawOutlinedGlyphText(static_cast<int16_t>(x), static_cast<int16_t>(y), text)
             : DrawGlyphText(static_cast<int16_t>(x), static_cast<int16_t>(y), text);
    std::string why;
    FUZZ_CHECK(ShowsText(x, y, text, colour, background, outlined, &why), "%s text at (%d, %d): %s",
               outlined ? "outlined" : "plain", x, y, why.c_str());
  }

  // Anywhere, partly or wholly off the screen: only the text's cells may change.
  static Picture before;
  for (bool outlined : {false, true}) {
    std::memcpy(before, pc::Current().video.pixels, sizeof before);
    setcolor(colour ^ 9);
    outlined ? DrawOutlinedGlyphText(free_x, free_y, text) : DrawGlyphText(free_x, free_y, text);
    FUZZ_CHECK(OnlyCellsChanged(before, free_x, free_y, text.length), "%s text at (%d, %d) drew outside its cells",
               outlined ? "outlined" : "plain", free_x, free_y);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::WorkDirectory in_work_directory("glyphs");
  fuzz::Reader in{data, size};
  free_x = static_cast<int16_t>(in.U16());
  free_y = static_cast<int16_t>(in.U16());
  const uint8_t flags = in.U8();
  file_present = !(flags & 1);
  colour = flags >> 4;
  text = ShortText();
  text.length = static_cast<uint8_t>(std::min<size_t>(in.U8(), 80));  // at most a screen's width
  for (int i = 0; i < text.length; ++i) text.chars[i] = in.U8();
  file.assign(reinterpret_cast<const char*>(in.Here()), in.Left());
  ::unlink("myfont.dat");
  if (file_present) fuzz::WriteWhole("myfont.dat", file.data(), file.size());

  host = fuzz::Host();
  pc::current_core = &host.PowerOn().core();
  pc::Current().cpu_passes_per_ms = 1000;
  fuzz::ResetProgramGlobals();
  const uint8_t code = RunProgram(Program);
  FUZZ_CHECK(code == 0, "exit code %d", code);
  const bool good = file_present && file.size() >= sizeof GlyphFont;
  if (!good) {
    const char* line = file_present ? " \xFE Error reading MYFONT.DAT file !\r\n"
                                    : " \xFE File MYFONT.DAT not found in current directory !\r\n";
    FUZZ_CHECK(host.text == line, "the glyph file's message: '%s'", host.text.c_str());
  }
  return 0;
}
