// The keyboard and its controller.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/keyboard.h"

#include <initializer_list>

namespace pc {

namespace {
constexpr uint64_t kByteGap = 1193;  // about 1 ms between two bytes on the keyboard's line
// Change 13: after a make code, the next byte waits as long as the shortest press a keyboard
// reports. A host that gets a key's press and release together (from a tool, an on-screen
// keyboard, a remote session), or that loses a few milliseconds between two of the
// program's polls, still lets the program read the key before the release's interrupt, at
// which the keyboard hook drops a key still waiting.
constexpr uint64_t kAfterMake = 11932;  // 10 ms
}  // namespace

void Keyboard::Reset() { *this = Keyboard(); }

void Keyboard::Send(uint8_t byte, uint64_t now, int ch) {
  if (head_ == tail_ && next_byte_time_ < now) next_byte_time_ = now;
  const int next = (tail_ + 1) % kQueue;
  if (next == head_) return;  // the controller's buffer is full: the byte is lost
  queue_[tail_] = {byte, ch};
  tail_ = next;
}

void Keyboard::SendMake(Key key, uint64_t now, int ch) {
  if (key == kPauseKey) {
    // With Ctrl held the key is Break and sends an extended make and break; otherwise the
    // Pause sequence, which has no break code of its own.
    if (held[keys::kLCtrl] || held[keys::kRCtrl]) {
      for (uint8_t b : {0xE0, 0x46, 0xE0, 0xC6}) Send(b, now);
    } else {
      for (uint8_t b : {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}) Send(b, now);
    }
    return;
  }
  if (key & kExtended) Send(0xE0, now);
  Send(static_cast<uint8_t>(key & 0x7F), now, ch);
}

bool Keyboard::MakeFits(Key key) {
  // A make and its prefix, or the Pause sequence, kept clear of the breaks' room. Once one is
  // lost, so is every later one until the program has read what the controller holds, so
  // that no later key comes before one that was lost.
  if (head_ == tail_) overflowed_ = false;
  const int needed = key == kPauseKey ? 6 : (key & kExtended) ? 2 : 1;
  if (Free() < needed + kBreakRoom) overflowed_ = true;
  return !overflowed_;
}

void Keyboard::Press(Key key, uint64_t now, int ch) {
  if (!MakeFits(key)) return;
  held[key] = true;
  SendMake(key, now, ch);
  if (typematic && key != kPauseKey) {
    repeating_ = true;
    repeat_key_ = key;
    repeat_char_ = ch;
    next_repeat_ = now + kTypematicDelay;
  } else {
    repeating_ = false;
  }
}

void Keyboard::Release(Key key, uint64_t now) {
  held[key] = false;
  if (repeating_ && repeat_key_ == key) repeating_ = false;
  if (key == kPauseKey) return;
  if (key & kExtended) Send(0xE0, now);
  Send(static_cast<uint8_t>((key & 0x7F) | 0x80), now);
}

void Keyboard::Repeat(Key key, uint64_t now, int ch) {
  if (key != kPauseKey && MakeFits(key)) SendMake(key, now, ch);
}

void Keyboard::RunTypematic(uint64_t now) {
  if (MakeFits(repeat_key_)) SendMake(repeat_key_, now, repeat_char_);
  next_repeat_ += kTypematicPeriod;
}

void Keyboard::DeliverByte(uint64_t now) {
  port60 = queue_[head_].value;
  port60_char = queue_[head_].ch;
  head_ = (head_ + 1) % kQueue;
  next_byte_time_ = now + (port60 < 0x80 ? kAfterMake : kByteGap);
}

}  // namespace pc
