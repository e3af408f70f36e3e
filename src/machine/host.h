// The contract between the virtual PC and a host: the host owns time, input and the way out
// for pixels and text; the PC calls it at safe points and waiting points.
#pragma once
#include <cstdint>

namespace pc {

class Host {
 public:
  virtual ~Host() = default;
  // A safe point has passed: returns the current time in timer clocks (1193182 a second).
  // Called very often; it must be cheap. A virtual-time host adds a small fixed cost here.
  virtual uint64_t Advance() = 0;
  // Nothing is due before `deadline`: sleep (or, in virtual time, jump) until then, or until
  // input arrives sooner. Returns the current time.
  virtual uint64_t Idle(uint64_t deadline) = 0;
  // The video mode changed: true for the 640 x 480 graphics mode, false for the text mode.
  virtual void VideoMode(bool graphics) = 0;
  // A byte went to the text screen (code page 437; 13 and 10 move the cursor).
  virtual void TextOut(uint8_t byte) = 0;
};

}  // namespace pc
