// The physical keys of the PC keyboard from Windows' keyboard messages: the scan code in bits
// 16-23 of a WM_KEYDOWN/WM_KEYUP lParam (and their WM_SYS forms), bit 24 for the keys the
// keyboard sends after an E0 prefix.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <windows.h>

#include "machine/host.h"

namespace winhost {

// True for the scan codes of the 101/102-key PC keyboard: plain, and after E0 (the grey keys,
// the right Ctrl and Alt, the keypad's Enter and /, Print Screen).
constexpr bool OnThePcKeyboard(unsigned scan, bool extended) {
  if (!extended) return (scan >= 0x01 && scan <= 0x53) || (scan >= 0x56 && scan <= 0x58);
  return scan == 0x1C || scan == 0x1D || scan == 0x35 || scan == 0x37 || scan == 0x38 || scan == 0x47 || scan == 0x48 ||
         scan == 0x49 || scan == 0x4B || scan == 0x4D || (scan >= 0x4F && scan <= 0x53);
}

// The set-1 key of a key message, or 0 for one the PC keyboard does not have: a key typed by
// an on-screen keyboard or an input method (VK_PACKET, without a scan code), the Windows and
// menu keys, a national keyboard's extra keys. Their characters are typed without a key.
constexpr pc::Key KeyOf(WPARAM vk, LPARAM lparam) {
  const unsigned scan = static_cast<unsigned>(lparam >> 16) & 0xFFu;
  const bool extended = ((lparam >> 24) & 1) != 0;
  // Pause comes as 45h without the extended bit, Ctrl+Pause (Break) as VK_CANCEL with E0 46h;
  // both are the PC's Pause key, which with Ctrl held is Ctrl-Break.
  if (vk == VK_PAUSE || vk == VK_CANCEL) return pc::kPauseKey;
  // Num Lock comes as 45h with the extended bit, though the PC keyboard sends it without E0.
  if (vk == VK_NUMLOCK) return 0x45;
  // (The shifts that some keyboards send around an E0 key, E0 2A and E0 36, are not keys.)
  if (!OnThePcKeyboard(scan, extended)) return 0;
  return static_cast<pc::Key>(extended ? pc::kExtended | scan : scan);
}

// True when the message repeats a key that was already down (bit 30: its previous state).
constexpr bool IsRepeat(LPARAM lparam) { return ((lparam >> 30) & 1) != 0; }

}  // namespace winhost
