// The PC BIOS: timer tick, keyboard interrupt and keyboard service.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/bios.h"

#include "machine/machine.h"

namespace pc {

namespace {

// Key codes of the US layout for scan codes 00h..58h: low byte the character, high byte the
// scan code; 0 where the combination gives no key.
struct Codes {
  uint16_t normal, shift, ctrl, alt;
};

constexpr uint16_t K(uint8_t scan, uint8_t ch) { return static_cast<uint16_t>((scan << 8) | ch); }

constexpr Codes kCodes[0x59] = {
    {0, 0, 0, 0},
    {K(0x01, 27), K(0x01, 27), K(0x01, 27), 0},  // Esc
    {K(0x02, '1'), K(0x02, '!'), 0, K(0x78, 0)},
    {K(0x03, '2'), K(0x03, '@'), K(0x03, 0), K(0x79, 0)},
    {K(0x04, '3'), K(0x04, '#'), 0, K(0x7A, 0)},
    {K(0x05, '4'), K(0x05, '$'), 0, K(0x7B, 0)},
    {K(0x06, '5'), K(0x06, '%'), 0, K(0x7C, 0)},
    {K(0x07, '6'), K(0x07, '^'), K(0x07, 30), K(0x7D, 0)},
    {K(0x08, '7'), K(0x08, '&'), 0, K(0x7E, 0)},
    {K(0x09, '8'), K(0x09, '*'), 0, K(0x7F, 0)},
    {K(0x0A, '9'), K(0x0A, '('), 0, K(0x80, 0)},
    {K(0x0B, '0'), K(0x0B, ')'), 0, K(0x81, 0)},
    {K(0x0C, '-'), K(0x0C, '_'), K(0x0C, 31), K(0x82, 0)},
    {K(0x0D, '='), K(0x0D, '+'), 0, K(0x83, 0)},
    {K(0x0E, 8), K(0x0E, 8), K(0x0E, 127), 0},  // Backspace
    {K(0x0F, 9), K(0x0F, 0), 0, 0},             // Tab
    {K(0x10, 'q'), K(0x10, 'Q'), K(0x10, 17), K(0x10, 0)},
    {K(0x11, 'w'), K(0x11, 'W'), K(0x11, 23), K(0x11, 0)},
    {K(0x12, 'e'), K(0x12, 'E'), K(0x12, 5), K(0x12, 0)},
    {K(0x13, 'r'), K(0x13, 'R'), K(0x13, 18), K(0x13, 0)},
    {K(0x14, 't'), K(0x14, 'T'), K(0x14, 20), K(0x14, 0)},
    {K(0x15, 'y'), K(0x15, 'Y'), K(0x15, 25), K(0x15, 0)},
    {K(0x16, 'u'), K(0x16, 'U'), K(0x16, 21), K(0x16, 0)},
    {K(0x17, 'i'), K(0x17, 'I'), K(0x17, 9), K(0x17, 0)},
    {K(0x18, 'o'), K(0x18, 'O'), K(0x18, 15), K(0x18, 0)},
    {K(0x19, 'p'), K(0x19, 'P'), K(0x19, 16), K(0x19, 0)},
    {K(0x1A, '['), K(0x1A, '{'), K(0x1A, 27), 0},
    {K(0x1B, ']'), K(0x1B, '}'), K(0x1B, 29), 0},
    {K(0x1C, 13), K(0x1C, 13), K(0x1C, 10), 0},  // Enter
    {0, 0, 0, 0},                                // Ctrl
    {K(0x1E, 'a'), K(0x1E, 'A'), K(0x1E, 1), K(0x1E, 0)},
    {K(0x1F, 's'), K(0x1F, 'S'), K(0x1F, 19), K(0x1F, 0)},
    {K(0x20, 'd'), K(0x20, 'D'), K(0x20, 4), K(0x20, 0)},
    {K(0x21, 'f'), K(0x21, 'F'), K(0x21, 6), K(0x21, 0)},
    {K(0x22, 'g'), K(0x22, 'G'), K(0x22, 7), K(0x22, 0)},
    {K(0x23, 'h'), K(0x23, 'H'), K(0x23, 8), K(0x23, 0)},
    {K(0x24, 'j'), K(0x24, 'J'), K(0x24, 10), K(0x24, 0)},
    {K(0x25, 'k'), K(0x25, 'K'), K(0x25, 11), K(0x25, 0)},
    {K(0x26, 'l'), K(0x26, 'L'), K(0x26, 12), K(0x26, 0)},
    {K(0x27, ';'), K(0x27, ':'), 0, 0},
    {K(0x28, '\''), K(0x28, '"'), 0, 0},
    {K(0x29, '`'), K(0x29, '~'), 0, 0},
    {0, 0, 0, 0},  // left Shift
    {K(0x2B, '\\'), K(0x2B, '|'), K(0x2B, 28), 0},
    {K(0x2C, 'z'), K(0x2C, 'Z'), K(0x2C, 26), K(0x2C, 0)},
    {K(0x2D, 'x'), K(0x2D, 'X'), K(0x2D, 24), K(0x2D, 0)},
    {K(0x2E, 'c'), K(0x2E, 'C'), K(0x2E, 3), K(0x2E, 0)},
    {K(0x2F, 'v'), K(0x2F, 'V'), K(0x2F, 22), K(0x2F, 0)},
    {K(0x30, 'b'), K(0x30, 'B'), K(0x30, 2), K(0x30, 0)},
    {K(0x31, 'n'), K(0x31, 'N'), K(0x31, 14), K(0x31, 0)},
    {K(0x32, 'm'), K(0x32, 'M'), K(0x32, 13), K(0x32, 0)},
    {K(0x33, ','), K(0x33, '<'), 0, 0},
    {K(0x34, '.'), K(0x34, '>'), 0, 0},
    {K(0x35, '/'), K(0x35, '?'), 0, 0},
    {0, 0, 0, 0},                        // right Shift
    {K(0x37, '*'), K(0x37, '*'), 0, 0},  // keypad *
    {0, 0, 0, 0},                        // Alt
    {K(0x39, ' '), K(0x39, ' '), K(0x39, ' '), K(0x39, ' ')},
    {0, 0, 0, 0},                                      // Caps Lock
    {K(0x3B, 0), K(0x54, 0), K(0x5E, 0), K(0x68, 0)},  // F1
    {K(0x3C, 0), K(0x55, 0), K(0x5F, 0), K(0x69, 0)},
    {K(0x3D, 0), K(0x56, 0), K(0x60, 0), K(0x6A, 0)},
    {K(0x3E, 0), K(0x57, 0), K(0x61, 0), K(0x6B, 0)},
    {K(0x3F, 0), K(0x58, 0), K(0x62, 0), K(0x6C, 0)},
    {K(0x40, 0), K(0x59, 0), K(0x63, 0), K(0x6D, 0)},
    {K(0x41, 0), K(0x5A, 0), K(0x64, 0), K(0x6E, 0)},
    {K(0x42, 0), K(0x5B, 0), K(0x65, 0), K(0x6F, 0)},
    {K(0x43, 0), K(0x5C, 0), K(0x66, 0), K(0x70, 0)},
    {K(0x44, 0), K(0x5D, 0), K(0x67, 0), K(0x71, 0)},  // F10
    {0, 0, 0, 0},                                      // Num Lock
    {0, 0, 0, 0},                                      // Scroll Lock
    {K(0x47, 0), K(0x47, '7'), K(0x77, 0), 0},         // keypad: cursor keys; "shift" = digits
    {K(0x48, 0), K(0x48, '8'), 0, 0},
    {K(0x49, 0), K(0x49, '9'), K(0x84, 0), 0},
    {K(0x4A, '-'), K(0x4A, '-'), 0, 0},
    {K(0x4B, 0), K(0x4B, '4'), K(0x73, 0), 0},
    {0, K(0x4C, '5'), 0, 0},
    {K(0x4D, 0), K(0x4D, '6'), K(0x74, 0), 0},
    {K(0x4E, '+'), K(0x4E, '+'), 0, 0},
    {K(0x4F, 0), K(0x4F, '1'), K(0x75, 0), 0},
    {K(0x50, 0), K(0x50, '2'), 0, 0},
    {K(0x51, 0), K(0x51, '3'), K(0x76, 0), 0},
    {K(0x52, 0), K(0x52, '0'), 0, 0},
    {K(0x53, 0), K(0x53, '.'), 0, 0},
    {0, 0, 0, 0},
    {0, 0, 0, 0},
    {K(0x56, '\\'), K(0x56, '|'), 0, 0},               // the 102nd key
    {K(0x85, 0), K(0x87, 0), K(0x89, 0), K(0x8B, 0)},  // F11 and F12: only the enhanced
    {K(0x86, 0), K(0x88, 0), K(0x8A, 0), K(0x8C, 0)},  // services report them
};

// The grey keys between the main keys and the keypad (E0 prefix, scan codes 47h..53h) with
// Ctrl: the keypad key's Ctrl code where it has one, else the code only the enhanced
// services report.
constexpr uint8_t kGreyCtrlScan[13] = {0x77, 0x8D, 0x84, 0, 0x73, 0, 0x74, 0, 0x75, 0x91, 0x76, 0x92, 0x93};

constexpr uint8_t kRightShift = 0x01, kLeftShift = 0x02, kCtrl = 0x04, kAlt = 0x08;
constexpr uint8_t kScrollLock = 0x10, kNumLock = 0x20, kCapsLock = 0x40;

bool IsLetter(uint8_t scan) {
  return (scan >= 0x10 && scan <= 0x19) || (scan >= 0x1E && scan <= 0x26) || (scan >= 0x2C && scan <= 0x32);
}
bool IsKeypad(uint8_t scan) { return scan >= 0x47 && scan <= 0x53 && scan != 0x4A && scan != 0x4E; }

// The key that the standard keyboard services (AH 0 and 1) report for a stored one; false
// for a key that only the enhanced services report, which the standard ones drop: a scan
// code above 84h (Alt with the grey keys, F11, F12 and the like). The grey keys are stored
// with E0 as their character and reported as the keypad keys they duplicate; keypad Enter
// and / (stored with E0 as their scan code) as Enter and /.
bool StandardKey(uint16_t& key) {
  const uint8_t scan = key >> 8, ch = key & 0xFF;
  if (scan == 0xE0) {
    key = K(ch == '/' ? 0x35 : 0x1C, ch);
  } else if (scan > 0x84) {
    return false;
  } else if (ch == 0xE0 && scan != 0) {
    key = K(scan, 0);
  }
  return true;
}

}  // namespace

void Bios::Reset() {
  *this = Bios();
  shift_flags = kNumLock;  // the keypad types digits after start-up
}

bool Bios::Store(uint16_t key) {
  const int next = (tail + 1) % kBufferWords;
  if (next == head) return false;  // 15 keys waiting: this one is dropped
  buffer[tail] = key;
  tail = next;
  return true;
}

uint16_t Bios::Take() {
  const uint16_t key = buffer[head];
  head = (head + 1) % kBufferWords;
  return key;
}

void Bios::HandleScanCode(uint8_t code, int national_char) {
  Core& m = Current();
  if (e1_bytes > 0) {  // the rest of the Pause sequence
    --e1_bytes;
    if (code == 0x45) paused = true;
    return;
  }
  if (code == 0xE0) {
    e0_prefix = true;
    return;
  }
  if (code == 0xE1) {
    e1_bytes = 2;
    return;
  }
  const bool extended = e0_prefix;
  e0_prefix = false;
  const bool release = code & 0x80;
  const uint8_t scan = code & 0x7F;

  // Shift keys and locks.
  switch (scan) {
    case 0x2A:
    case 0x36:
      if (extended) return;  // the keyboard's own shift bracket around grey keys
      {
        const uint8_t bit = scan == 0x2A ? kLeftShift : kRightShift;
        shift_flags = release ? (shift_flags & ~bit) : (shift_flags | bit);
      }
      return;
    case 0x1D:
    case 0x38: {
      bool& right = scan == 0x1D ? right_ctrl : right_alt;
      bool& left = scan == 0x1D ? left_ctrl : left_alt;
      (extended ? right : left) = !release;
      const uint8_t bit = scan == 0x1D ? kCtrl : kAlt;
      shift_flags = (left || right) ? (shift_flags | bit) : (shift_flags & ~bit);
      if (scan == 0x38 && release && !(shift_flags & kAlt) && alt_compose >= 0) {
        if (alt_compose != 0) Store(static_cast<uint16_t>(alt_compose));  // code 0 stores nothing
        alt_compose = -1;
      }
      return;
    }
    case 0x3A:
    case 0x45:
    case 0x46: {
      if (scan == 0x46 && !release && (shift_flags & kCtrl)) break;  // Ctrl-Break
      bool* down = lock_down;
      const int i = scan == 0x3A ? 0 : scan == 0x45 ? 1 : 2;
      const uint8_t bit = scan == 0x3A ? kCapsLock : scan == 0x45 ? kNumLock : kScrollLock;
      if (!release && !down[i]) shift_flags ^= bit;  // a held lock key toggles once
      down[i] = !release;
      return;
    }
    default: break;
  }
  if (release) return;

  if (scan == 0x46 && (shift_flags & kCtrl)) {  // Ctrl-Break, which also ends a pause
    paused = false;
    head = tail = 0;
    break_flag = true;
    m.Interrupt(0x1B);
    Store(0x0000);
    return;
  }
  if (paused) {  // any other key after Pause only ends the pause
    paused = false;
    return;
  }
  if (scan > 0x58) return;

  static constexpr int kDigit[13] = {7, 8, 9, -1, 4, 5, 6, -1, 1, 2, 3, 0, -1};
  if (!extended && (shift_flags & kAlt) && IsKeypad(scan) && kDigit[scan - 0x47] >= 0) {
    // A digit of a code typed on the keypad while Alt is held, kept within a byte as the
    // BIOS keeps it; the code is stored when Alt comes up.
    alt_compose = ((alt_compose < 0 ? 0 : alt_compose) * 10 + kDigit[scan - 0x47]) & 0xFF;
    return;
  }
  alt_compose = -1;  // any other key cancels the digits typed so far

  uint16_t key;
  if (extended) {
    // The enhanced keyboard's own keys, stored as its BIOS stores them; the standard
    // services translate or drop them (StandardKey).
    if (scan == 0x1C) {  // keypad Enter
      key = (shift_flags & kAlt) ? K(0xA6, 0) : (shift_flags & kCtrl) ? K(0xE0, 10) : K(0xE0, 13);
    } else if (scan == 0x35) {  // keypad /
      key = (shift_flags & kAlt) ? K(0xA4, 0) : (shift_flags & kCtrl) ? K(0x95, 0) : K(0xE0, '/');
    } else if (IsKeypad(scan) && scan != 0x4C) {
      if (shift_flags & kAlt) {
        key = K(static_cast<uint8_t>(scan + 0x50), 0);  // Alt+Home 97h ... Alt+Delete A3h
      } else if (shift_flags & kCtrl) {
        key = K(kGreyCtrlScan[scan - 0x47], 0xE0);
      } else {
        key = K(scan, 0xE0);
      }
    } else {
      return;  // Print Screen and the rest have no key code
    }
  } else if ((shift_flags & kAlt) && IsKeypad(scan)) {
    return;  // Alt with keypad . gives nothing
  } else if (national_char >= 0 && (right_alt || !(shift_flags & (kCtrl | kAlt)))) {
    // The layout's character, AltGr (the right Alt) combinations included.
    key = K(scan, static_cast<uint8_t>(national_char));
  } else {
    const Codes& c = kCodes[scan];
    const bool shifted = shift_flags & (kLeftShift | kRightShift);
    if (shift_flags & kAlt) {
      key = c.alt;
    } else if (shift_flags & kCtrl) {
      key = c.ctrl;
    } else if (IsLetter(scan)) {
      key = (shifted != static_cast<bool>(shift_flags & kCapsLock)) ? c.shift : c.normal;
    } else if (IsKeypad(scan)) {
      key = (shifted != static_cast<bool>(shift_flags & kNumLock)) ? c.shift : c.normal;
    } else {
      key = shifted ? c.shift : c.normal;
    }
  }
  if (key != 0) Store(key);
}

void Bios::TimerInterrupt() {
  Core& m = Current();
  if (++m.bios.ticks == 0x1800B0) m.bios.ticks = 0;  // midnight
  m.Interrupt(0x1C);
  m.EndOfInterrupt();
}

void Bios::KeyboardInterrupt() {
  Core& m = Current();
  const uint8_t code = m.InPort(0x60);
  m.bios.HandleScanCode(code, m.keyboard.port60_char);
  m.EndOfInterrupt();
  if (m.bios.paused && !m.bios.pause_waiting) {
    // Pause holds the program here, with interrupts on, until the next key.
    m.bios.pause_waiting = true;
    m.EnableInterrupts();
    while (m.bios.paused && !m.close_requested) m.WaitForEvent();
    m.bios.pause_waiting = false;
  }
}

void Bios::KeyboardService() {
  Core& m = Current();
  Bios& b = m.bios;
  switch (m.regs.ah()) {
    case 0x00:  // read a key, dropping those only the enhanced services report
      m.EnableInterrupts();
      for (;;) {
        while (b.BufferEmpty()) m.WaitForEvent();
        uint16_t key = b.Take();
        if (StandardKey(key)) {
          m.regs.ax = key;
          break;
        }
      }
      break;
    case 0x01: {  // test for a key; drops those only the enhanced services report
      uint16_t key = 0;
      while (!b.BufferEmpty() && !StandardKey(key = b.buffer[b.head])) b.Take();
      m.regs.zero = b.BufferEmpty();
      if (!b.BufferEmpty()) m.regs.ax = key;
      break;
    }
    case 0x02: m.regs.set_al(b.shift_flags); break;
    case 0x10:  // the enhanced read and test: every key as stored
      m.EnableInterrupts();
      while (b.BufferEmpty()) m.WaitForEvent();
      m.regs.ax = b.Take();
      break;
    case 0x11:
      m.regs.zero = b.BufferEmpty();
      if (!b.BufferEmpty()) m.regs.ax = b.buffer[b.head];
      break;
    default: break;
  }
}

void Bios::ReturnFromInterrupt() {}

}  // namespace pc
