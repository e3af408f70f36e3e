// The keyboard and its controller: keys become scan-code set 1 bytes (make, break = make | 80h,
// E0 before the extended keys, the E1 sequence for Pause), a held key repeats its make code,
// and the controller hands the bytes one at a time to port 60h, raising interrupt 9 for each.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

#include "machine/host.h"

namespace pc {

class Keyboard {
 public:
  void Reset();

  // The key goes down at time `now`. `ch` is the character a national keyboard driver gives
  // for it (a CWI-2 byte), or kNoChar to let the BIOS translate the scan code. A make that
  // the controller has no room for is lost, and the key stays up.
  void Press(Key key, uint64_t now, int ch = kNoChar);
  // True when `presses` key presses and their releases fit in the controller now, so a host
  // can type a sequence of keys whole or not at all (false, too, after a lost make until the
  // controller is empty again).
  bool Fits(int presses) {
    if (head_ == tail_) overflowed_ = false;
    if (Free() < 4 * presses + kBreakRoom) overflowed_ = true;
    return !overflowed_;
  }
  // The key comes up.
  void Release(Key key, uint64_t now);
  // A make code again for a held key, as the host's own key repeat reports it.
  void Repeat(Key key, uint64_t now, int ch = kNoChar);

  // The keyboard's own typematic repeat (500 ms delay, about 10.9 a second). A host whose
  // platform repeats keys itself turns it off and calls Repeat.
  bool typematic = true;
  static constexpr uint64_t kTypematicDelay = 596591;   // 500 ms in timer clocks
  static constexpr uint64_t kTypematicPeriod = 109466;  // 1/10.9 s in timer clocks

  // The controller's side: the next byte and when it may be delivered.
  bool HasByte() const { return head_ != tail_; }
  uint64_t NextByteTime() const { return next_byte_time_; }
  uint64_t NextRepeatTime() const { return repeating_ ? next_repeat_ : UINT64_MAX; }
  // Moves the next byte to the data port; the next one follows at least 1 ms later.
  void DeliverByte(uint64_t now);
  // Sends the repeat that is due.
  void RunTypematic(uint64_t now);

  uint8_t port60 = 0;         // the byte last delivered, readable at port 60h
  int port60_char = kNoChar;  // the national driver's character that came with it
  bool held[0x300] = {};      // which keys are down

 private:
  bool MakeFits(Key key);  // a make of `key` fits beside the breaks' room
  void SendMake(Key key, uint64_t now, int ch);
  void Send(uint8_t byte, uint64_t now, int ch = kNoChar);

  struct Byte {
    uint8_t value;
    int ch;
  };
  // Bytes the controller holds: room for a whole name that a host types at once as Alt codes
  // (a text that came without keys: up to 8 bytes a character) and its Enter. A key's make
  // is lost whole when it does not fit in what is left but the last kBreakRoom bytes, which
  // only breaks take, so a key that went down always comes up (a lost Alt break would leave
  // Alt held for the program: Enter and Backspace would then do nothing).
  static constexpr int kQueue = 256;
  static constexpr int kBreakRoom = 32;
  int Free() const { return (head_ - tail_ - 1 + kQueue) % kQueue; }
  Byte queue_[kQueue] = {};
  int head_ = 0, tail_ = 0;
  bool overflowed_ = false;  // a make was lost since the controller was last empty
  uint64_t next_byte_time_ = 0;
  bool repeating_ = false;
  Key repeat_key_ = 0;
  int repeat_char_ = kNoChar;
  uint64_t next_repeat_ = 0;
};

}  // namespace pc
