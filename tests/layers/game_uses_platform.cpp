// A game file that uses the PC only through the platform: a wait, a key test and a global
// that a hook writes. The symbol check must pass it.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dos.h"
#include "platform/polled.h"

Polled<uint16_t> Counter;

bool WaitedForKey() {
  Delay(10);
  Counter.raw() = 1;
  return KeyPressed() && Counter == 1;
}
