// The PC BIOS services the program meets: the timer tick handler (interrupt 8, which raises
// 1Ch), the keyboard handler (interrupt 9: shift states, translation to key codes, the
// 15-key buffer, Ctrl-Break raising 1Bh, Pause) and the keyboard service (interrupt 16h).
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

namespace pc {

class Bios {
 public:
  void Reset();

  // Interrupt handlers, as they stand in the vector table at power-on.
  static void TimerInterrupt();     // vector 8
  static void KeyboardInterrupt();  // vector 9
  // Vector 16h: AH 0 read (waits), 1 test, 2 shift flags; 10h and 11h the enhanced read and
  // test, which also report the keys that only an enhanced keyboard has.
  static void KeyboardService();
  static void ReturnFromInterrupt();  // the do-nothing handler of unused vectors

  // The keyboard buffer: 16 words of which 15 can hold keys (low byte the character, high
  // byte the scan code); a key that finds it full is dropped.
  static constexpr int kBufferWords = 16;
  uint16_t buffer[kBufferWords] = {};
  int head = 0, tail = 0;
  bool BufferEmpty() const { return head == tail; }
  bool Store(uint16_t key);  // false when the buffer was full
  uint16_t Take();

  // Shift flags as at 0040:0017 (bit 0 right shift, 1 left shift, 2 ctrl, 3 alt,
  // 4 scroll lock, 5 num lock, 6 caps lock, 7 insert).
  uint8_t shift_flags = 0;
  bool right_ctrl = false, right_alt = false;  // the extended shift keys held
  bool e0_prefix = false;                      // the last byte was E0
  int e1_bytes = 0;                            // bytes of the Pause sequence still to come
  bool paused = false;                         // Pause was pressed: the BIOS holds the program until a key
  bool break_flag = false;                     // bit 7 of 0040:0071, set by Ctrl-Break
  uint32_t ticks = 0;                          // ticks since midnight, 0040:006C

 private:
  bool left_ctrl = false, left_alt = false;
  bool lock_down[3] = {};      // Caps, Num and Scroll Lock held, so a repeat does not toggle
  int alt_compose = -1;        // the code typed on the keypad while Alt is held, or -1
  bool pause_waiting = false;  // the pause loop is running

  void HandleScanCode(uint8_t code, int national_char);
};

}  // namespace pc
