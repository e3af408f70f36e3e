// The runner's pictures where the build has no libpng (the Windows runner that tests the
// Windows file layer): a `shot` is refused, and the rest of the script runs as anywhere.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "hosts/headless/png.h"

namespace headless {

std::string EncodePng(const pc::Frame&) { return {}; }

bool WritePng(const pc::Frame&, const std::string&) { return false; }

}  // namespace headless
