// The PC keyboard's keys by name: the scan-code set 1 make codes that hosts, key scripts and
// tests give the PC, so no one writes a key out as a number.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

namespace pc {

// A physical key: its scan-code set 1 make code, with kExtended for the keys sent after an E0
// prefix, or kPauseKey.
using Key = uint16_t;
inline constexpr Key kExtended = 0x100;
inline constexpr Key kPauseKey = 0x200;

namespace keys {

inline constexpr Key kEsc = 0x01, kMinus = 0x0C, kEquals = 0x0D, kBackspace = 0x0E, kTab = 0x0F, kLeftBracket = 0x1A,
                     kRightBracket = 0x1B, kEnter = 0x1C, kLCtrl = 0x1D, kSemicolon = 0x27, kApostrophe = 0x28,
                     kGrave = 0x29, kLShift = 0x2A, kBackslash = 0x2B, kComma = 0x33, kPeriod = 0x34, kSlash = 0x35,
                     kRShift = 0x36, kKpMultiply = 0x37, kLAlt = 0x38, kSpace = 0x39, kCapsLock = 0x3A, kNumLock = 0x45,
                     kScrollLock = 0x46, kKpMinus = 0x4A, kKpPlus = 0x4E, kKpPeriod = 0x53, kKey102 = 0x56, kF11 = 0x57,
                     kF12 = 0x58;
// The keys sent after an E0 prefix.
inline constexpr Key kKpEnter = kExtended | 0x1C, kRCtrl = kExtended | 0x1D, kKpDivide = kExtended | 0x35,
                     kPrintScreen = kExtended | 0x37, kRAlt = kExtended | 0x38, kHome = kExtended | 0x47,
                     kUp = kExtended | 0x48, kPgUp = kExtended | 0x49, kLeft = kExtended | 0x4B,
                     kRight = kExtended | 0x4D, kEnd = kExtended | 0x4F, kDown = kExtended | 0x50,
                     kPgDn = kExtended | 0x51, kInsert = kExtended | 0x52, kDelete = kExtended | 0x53;
inline constexpr Key kPause = kPauseKey;

// The keypad's digit keys, 0 to 9 (with Num Lock off they are the arrows and the block above).
inline constexpr Key kKeypadDigit[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};

// The key of a letter 'a'..'z' (either case) by its place on a US keyboard, or 0.
constexpr Key Letter(char c) {
  constexpr char kRows[] = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";  // from scan 10h
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (int i = 0; i < static_cast<int>(sizeof kRows) - 1; ++i)
    if (kRows[i] == c && c != 0) return static_cast<Key>(0x10 + i);
  return 0;
}

// The key of a digit '0'..'9' of the row above the letters, or 0.
constexpr Key Digit(char c) { return c == '0' ? 0x0B : c >= '1' && c <= '9' ? static_cast<Key>(0x02 + (c - '1')) : 0; }

// The function key F1..F12, or 0.
constexpr Key Function(int n) {
  return n >= 1 && n <= 10 ? static_cast<Key>(0x3B + n - 1) : n == 11 ? kF11 : n == 12 ? kF12 : 0;
}

}  // namespace keys
}  // namespace pc
