// The program's start-up, main menu loop and shutdown run as ProgramMain (platform/dos.h),
// which a host starts through the PC (pc::Run); and the best-pupils list's image.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

#include "platform/dos.h"
