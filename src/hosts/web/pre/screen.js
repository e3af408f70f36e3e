// What the program shows and when it sleeps: the picture, the name entry, the live
// region's sentence, and the sleeps that keys end early.
// SPDX-License-Identifier: GPL-3.0-or-later

// ---- The picture ------------------------------------------------------------------------

// The program's 640 x 480 picture changed inside [x0, x1) x [y0, y1): the page copies that
// rectangle from the RGBA pixels in the program's memory and scales it onto the canvas.
var kalku3Image = null;
function kalku3Present(rgba, x0, y0, x1, y1, graphics, waiting) {
  if (!kalku3Image || kalku3Image.data.buffer !== HEAPU8.buffer || kalku3Image.rgba !== rgba) {
    kalku3Image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, 640 * 480 * 4), 640, 480);
    kalku3Image.rgba = rgba;
  }
  var page = kalku3PageHooks();
  if (typeof page.present == 'function') page.present(kalku3Image, x0, y0, x1 - x0, y1 - y0, waiting != 0);
  kalku3State.frames++;
  // The first finished graphics picture is the title menu; it counts once it is painted,
  // at the next animation frame.
  if (graphics && waiting && !kalku3State.firstFrameSeen) {
    kalku3State.firstFrameSeen = true;
    kalku3Mark('menu-drawn');
    var mark = function() {
      window.kalku3FirstFrame = performance.now();
      kalku3Mark('first-frame');
      kalku3Notify('first-frame');
    };
    if (document.hidden) mark(); else requestAnimationFrame(mark);
  }
}

// The program is taking a name now (1) or not (0): the page offers the soft keyboard.
function kalku3Naming(naming) {
  kalku3State.naming = naming != 0;
  kalku3Notify('naming');
}

// What just happened, in words, for the page's live region.
function kalku3Say(text) {
  kalku3State.said = text;
  var page = kalku3PageHooks();
  if (typeof page.said == 'function') page.said(text);
}

// ---- Sleeping -------------------------------------------------------------------------

var kalku3WakeNow = null;  // wakes the sleeping program within the caller's task
var kalku3Channel = new MessageChannel();
var kalku3Turns = [];
kalku3Channel.port1.onmessage = function() {
  var turns = kalku3Turns;
  kalku3Turns = [];
  turns.forEach(function(f) { f(); });
};
// Runs `f` in a task of its own, soon: a message does not wait the 4 ms that the browser
// makes a chain of zero timeouts wait.
function kalku3Soon(f) {
  kalku3Turns.push(f);
  if (kalku3Turns.length == 1) kalku3Channel.port2.postMessage(0);
}

function kalku3Wait(ms, wakeUp) {
  var woken = false;
  var timer = null;
  function wake() {
    if (woken) return;
    woken = true;
    if (timer !== null) clearTimeout(timer);
    kalku3WakeNow = null;
    kalku3State.sleeping = false;
    kalku3State.wakeups++;
    wakeUp();
  }
  if (ms == 0) {
    kalku3Soon(wake);
    return;
  }
  kalku3State.sleeping = true;
  kalku3WakeNow = wake;
  // A negative time: nothing is due, and only input ends the sleep; no timer runs.
  if (ms > 0) timer = setTimeout(wake, ms);
}

// The page has given the program a key: a sleeping program takes it now, within the page's
// event, rather than at the end of its sleep or in a task of its own (which would cost a
// frame as often as not before the key shows).
function kalku3Input() {
  if (kalku3WakeNow) kalku3WakeNow();
}
