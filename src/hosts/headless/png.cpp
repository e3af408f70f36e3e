// The screenshot's PNG, written through libpng: 8-bit indexed colour, every row unfiltered,
// a fixed compression level and no time or text chunks, so the same picture gives the same
// bytes with the same libpng and zlib.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "hosts/headless/png.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <fstream>

namespace headless {

namespace {

void AppendToString(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void NoFlush(png_structp) {}

}  // namespace

std::string EncodePng(const pc::Frame& frame) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return {};
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {  // libpng's errors come back here
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, AppendToString, NoFlush);
  png_set_IHDR(png, info, pc::Frame::kWidth, pc::Frame::kHeight, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[16];
  for (int c = 0; c < 16; ++c) palette[c] = {frame.colours[c].r, frame.colours[c].g, frame.colours[c].b};
  png_set_PLTE(png, info, palette, 16);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 6);
  png_write_info(png, info);
  for (int y = 0; y < pc::Frame::kHeight; ++y)
    png_write_row(png, frame.pixels + static_cast<std::size_t>(y) * pc::Frame::kWidth);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

bool WritePng(const pc::Frame& frame, const std::string& path) {
  const std::string bytes = EncodePng(frame);
  if (bytes.empty()) return false;
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f.flush());
}

}  // namespace headless
