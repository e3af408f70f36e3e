// The program's picture on the canvas.
//
// The program's 640 x 480 picture is copied, as far as it changed, into `picture`. By
// default the picture takes the largest 4:3 size that fits (layout.js): the canvas holds it
// scaled by nearest neighbour to the smallest whole multiple at or above that size, and the
// browser shows the canvas smoothly down at that size, so every game pixel stays an even,
// sharp block. The smooth step is the browser's own (its compositor, on the graphics
// processor where there is one), so the page's thread scales only what changed, once. At a
// whole multiple the canvas is shown pixel for pixel; the page's setting "Egész szorzó"
// keeps to whole multiples.
// SPDX-License-Identifier: GPL-3.0-or-later

import { $ } from './dom.js';

const canvas = $('screen');
const picture = document.createElement('canvas');
picture.width = 640;
picture.height = 480;
const pictureContext = picture.getContext('2d', { alpha: false });
window.kalku3Picture = picture;
const screenContext = canvas.getContext('2d', { alpha: false });
let scale = 1;  // the whole multiple the canvas holds the picture at

// Scales picture pixels [x, x + w) x [y, y + h) onto the canvas.
function scaleRegion(x, y, w, h) {
  const k = scale;
  screenContext.imageSmoothingEnabled = false;
  screenContext.drawImage(picture, x, y, w, h, x * k, y * k, w * k, h * k);
}

// Scales the whole picture onto the canvas.
export function redraw() { scaleRegion(0, 0, 640, 480); }

// The program's changes go into `picture` at once; the canvas is scaled once an animation
// frame, for all the changes since the last (a screen drawn in many steps costs one). The
// first picture is scaled only when it is finished (the program waits), so the start-up
// does not scale the title menu half drawn.
let pending = null;  // [x0, y0, x1, y1] of the picture not yet scaled
let frameAsked = false;
let shownAny = false;  // the program has shown a finished picture
let pendingFinished = false;  // the last change presented finished a picture (the program waits)

// The program's picture changed inside [x, x + w) x [y, y + h); `finished`: it waits now.
export function present(image, x, y, w, h, finished) {
  if (w > 0 && h > 0) {
    pictureContext.putImageData(image, 0, 0, x, y, w, h);
    pending = pending ? [Math.min(pending[0], x), Math.min(pending[1], y), Math.max(pending[2], x + w),
      Math.max(pending[3], y + h)] : [x, y, x + w, y + h];
  }
  if (finished) shownAny = true;
  pendingFinished = finished;
  // Nothing new: the picture on the canvas, as its last frame showed it, is the finished one.
  if (finished && !pending) shown.finished = true;
  if (!pending || !shownAny || frameAsked) return;
  frameAsked = true;
  requestAnimationFrame(flush);
}

// When the canvas last took the program's changes (the animation frame that shows them),
// how many pictures the program had presented by then, and whether the last of them was
// finished (the program waits): a key's time to its picture is measured with it.
const shown = { at: 0, frames: 0, finished: false };
window.kalku3Shown = shown;

// Scales what changed since the last animation frame onto the canvas now.
export function flush() {
  frameAsked = false;
  if (!pending) return;
  const r = pending;
  pending = null;
  scaleRegion(r[0], r[1], r[2] - r[0], r[3] - r[1]);
  shown.at = performance.now();
  shown.frames = window.kalku3State ? window.kalku3State.frames : 0;
  shown.finished = pendingFinished;
}

// True when the canvas shows every change the program has presented.
export function settled() { return !pending; }

// The canvas holds the picture at the whole multiple `k` (its place and size on the page
// are layout.js's); a resized canvas shows the picture again.
export function sizeCanvas(k) {
  scale = k;
  if (canvas.width == 640 * k && canvas.height == 480 * k) return;
  canvas.width = 640 * k;
  canvas.height = 480 * k;
  // A resized canvas is black, as the picture is until the program shows one.
  if (shownAny) redraw();
}
