// The DOS kernel behind interrupt 21h: vectors, files in the host's current directory (through
// the host's file layer, machine/host_files.h), and character output to the text screen.
// Functions: 02h, 06h character out; 25h, 35h set and get vector; 3Ch create; 3Dh open;
// 3Eh close; 3Fh read; 40h write; 41h delete; 43h attributes; 56h rename; 5Bh create new;
// 5Ch lock and unlock a region; 6Ch extended open (open, else create).
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <string>

#include "machine/host_files.h"

namespace pc {

namespace dos_error {
inline constexpr uint16_t kFileNotFound = 2, kPathNotFound = 3, kTooManyOpenFiles = 4, kAccessDenied = 5,
                          kInvalidHandle = 6, kInvalidFunction = 1, kLockViolation = 0x21, kDiskFull = 0x27,
                          kFileExists = 0x50, kFailOnCritical = 83;
}

// Critical error numbers, which the kernel passes to interrupt 24h before failing a call.
namespace critical_error {
inline constexpr uint16_t kWriteProtect = 0x00, kNotReady = 0x02, kGeneralFailure = 0x0C;
}

// The kernel's handle table, one for each PC.
struct DosFiles {
  static constexpr int kHandles = 20;  // a process's handle table; 0..4 are the standard devices
  struct Handle {
    host_files::File fd = host_files::kNoFile;
    bool writable = false;
    bool written = false;  // something was written (or the file was created) through it
  };
  Handle handles[kHandles];
  std::string opened_names[kHandles];  // each open file's name, as the program gave it
};

namespace DosKernel {
// Closes every file, lets go of every new file still held, and empties the handle table.
void Reset(DosFiles& files);
// The interrupt 21h handler: takes its arguments from, and leaves its results in, the
// registers. Failures set the carry flag and leave the error code in AX.
void Interrupt();
}  // namespace DosKernel

}  // namespace pc
