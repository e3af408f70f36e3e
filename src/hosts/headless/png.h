// Writes the VGA picture as an 8-bit indexed PNG: each pixel's value its colour number,
// the palette those colours' current RGB.
#pragma once
#include <string>

#include "machine/video.h"

namespace headless {

// The PNG file's bytes for the picture (deterministic: the same picture, the same bytes),
// or nothing when libpng fails.
std::string EncodePng(const pc::Video& video);
// Writes it to `path`; false when the file cannot be written.
bool WritePng(const pc::Video& video, const std::string& path);

}  // namespace headless
