// Writes the picture of a frame as an 8-bit indexed PNG: each pixel's value its colour number,
// the palette those colours' current RGB.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <string>

#include "machine/host.h"

namespace headless {

// The PNG file's bytes for the picture (deterministic: the same picture, the same bytes),
// or nothing when libpng fails.
std::string EncodePng(const pc::Frame& frame);
// Writes it to `path`; false when the file cannot be written.
bool WritePng(const pc::Frame& frame, const std::string& path);

}  // namespace headless
