// A small PNG encoder: indexed colour, deflate with fixed codes and run-length matches.
#include "hosts/headless/png.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <vector>

namespace headless {

namespace {

uint32_t Crc32(const uint8_t* data, std::size_t n, uint32_t crc = 0) {
  static const auto kTable = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) crc = kTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

class BitWriter {
 public:
  void Bits(uint32_t value, int count) {  // least significant bit first
    for (int i = 0; i < count; ++i) Bit((value >> i) & 1);
  }
  void Code(uint32_t code, int length) {  // Huffman codes go most significant bit first
    for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1);
  }
  std::vector<uint8_t> Finish() {
    if (used_ > 0) out_.push_back(current_);
    return std::move(out_);
  }

 private:
  void Bit(uint32_t b) {
    current_ = static_cast<uint8_t>(current_ | (b << used_));
    if (++used_ == 8) {
      out_.push_back(current_);
      current_ = 0;
      used_ = 0;
    }
  }
  std::vector<uint8_t> out_;
  uint8_t current_ = 0;
  int used_ = 0;
};

void Literal(BitWriter& w, int value) {
  if (value < 144) {
    w.Code(0x30 + value, 8);
  } else if (value < 256) {
    w.Code(0x190 + value - 144, 9);
  } else if (value < 280) {
    w.Code(value - 256, 7);
  } else {
    w.Code(0xC0 + value - 280, 8);
  }
}

void Match(BitWriter& w, int length) {  // a run: `length` copies at distance 1
  static constexpr int kBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static constexpr int kExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  int code = 28;
  while (kBase[code] > length) --code;
  Literal(w, 257 + code);
  w.Bits(static_cast<uint32_t>(length - kBase[code]), kExtra[code]);
  w.Code(0, 5);  // distance code 0: distance 1
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data) {
  BitWriter w;
  w.Bits(1, 1);  // the final block
  w.Bits(1, 2);  // fixed Huffman codes
  std::size_t i = 0;
  while (i < data.size()) {
    if (i > 0) {
      std::size_t run = 0;
      while (i + run < data.size() && run < 258 && data[i + run] == data[i - 1]) ++run;
      if (run >= 3) {
        Match(w, static_cast<int>(run));
        i += run;
        continue;
      }
    }
    Literal(w, data[i++]);
  }
  Literal(w, 256);
  return w.Finish();
}

void Chunk(std::string& out, const char* type, const std::vector<uint8_t>& body) {
  const uint32_t n = static_cast<uint32_t>(body.size());
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((n >> s) & 0xFF);
  std::vector<uint8_t> typed(type, type + 4);
  typed.insert(typed.end(), body.begin(), body.end());
  out.append(reinterpret_cast<const char*>(typed.data()), typed.size());
  const uint32_t crc = Crc32(typed.data(), typed.size());
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((crc >> s) & 0xFF);
}

void Be32(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>((x >> s) & 0xFF));
}

}  // namespace

std::string EncodePng(const pc::Video& video) {
  std::string out = "\x89PNG\r\n\x1a\n";
  std::vector<uint8_t> header;
  Be32(header, pc::Video::kWidth);
  Be32(header, pc::Video::kHeight);
  header.insert(header.end(), {8, 3, 0, 0, 0});  // 8 bits, indexed, deflate, no filter, no interlace
  Chunk(out, "IHDR", header);
  std::vector<uint8_t> palette;
  for (int c = 0; c < 16; ++c) {
    const pc::Rgb rgb = video.ColourOf(c);
    for (uint8_t v : {rgb.r, rgb.g, rgb.b}) palette.push_back(static_cast<uint8_t>((v * 255 + 31) / 63));
  }
  Chunk(out, "PLTE", palette);
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<std::size_t>(pc::Video::kHeight) * (pc::Video::kWidth + 1));
  for (int y = 0; y < pc::Video::kHeight; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), video.pixels[y], video.pixels[y] + pc::Video::kWidth);
  }
  std::vector<uint8_t> z = {0x78, 0x01};
  const std::vector<uint8_t> deflated = Deflate(raw);
  z.insert(z.end(), deflated.begin(), deflated.end());
  uint32_t a = 1, b = 0;
  for (uint8_t v : raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  Be32(z, (b << 16) | a);
  Chunk(out, "IDAT", z);
  Chunk(out, "IEND", {});
  return out;
}

bool WritePng(const pc::Video& video, const std::string& path) {
  const std::string bytes = EncodePng(video);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f.flush());
}

}  // namespace headless
