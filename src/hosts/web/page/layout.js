// Where everything stands: the picture as large as the window allows, on whole device
// pixels, and the on-screen keys below or beside it.
// SPDX-License-Identifier: GPL-3.0-or-later

import { $, fullscreenElement, keepSetting, setting } from './dom.js';
import { sizeCanvas } from './picture.js';

const canvas = $('screen');
const pad = $('pad');
const stage = $('stage');
let whole = setting('whole', false);

// The focus ring round the picture (index.html: 3 CSS pixels, 1 apart), kept on the screen.
export const RING = 4;
// A short landscape screen: the texts and controls stand in a column at the left (index.html
// has the same query).
const side = window.matchMedia ? matchMedia('(orientation: landscape) and (max-height: 500px)') : { matches: false };

const PAD_BELOW = { rows: 2, cols: 6, areas: '"one two esc . up bksp" "enter enter left down right bksp"' };
const PAD_BESIDE = { rows: 4, cols: 3, areas: '"one two esc" ". up bksp" "left down right" "enter enter enter"' };

// The browser lays boxes out in 64ths of a CSS pixel: a canvas whose place or size in
// device pixels is not a whole number of those stands off the device's pixels, and the
// browser blurs it by a fraction of a pixel. The smallest step of device pixels that is a
// whole number of 64ths (5 at 1.25, 3 at 3; 1 at whole ratios).
function layoutGrid(ratio) {
  for (let q = 1; q <= 16; ++q) {
    const units = q * 64 / ratio;
    if (Math.abs(units - Math.round(units)) < 1e-6) return q;
  }
  return 1;
}

// Puts the picture and the on-screen keys in their places for the window as it is now.
export function fit() {
  const ratio = window.devicePixelRatio || 1;
  const full = fullscreenElement() === stage;
  const vw = document.documentElement.clientWidth, vh = document.documentElement.clientHeight;
  let free;
  if (full) {
    free = { x: 0, y: 0, w: vw, h: vh };
  } else if (side.matches) {
    const column = $('bottom').offsetWidth;
    free = { x: column, y: 0, w: Math.max(80, vw - column), h: vh };
  } else {
    const top = $('top').offsetHeight, bottom = $('bottom').offsetHeight;
    free = { x: 0, y: top, w: vw, h: Math.max(60, vh - top - bottom) };
  }
  // The ring stays on the screen where the picture would meet its edges; beside the bars it
  // lies over their margins. Full screen the picture takes it all (the ring shows on the
  // sides it leaves free).
  if (!full) {
    free.w -= (free.x == 0 ? RING : 0) + RING;
    free.x = free.x == 0 ? RING : free.x;
    if (free.y == 0) {
      free.y = RING;
      free.h -= 2 * RING;
    }
  }
  // The on-screen keys take a band below the picture, or a column beside it, whichever
  // leaves the larger picture. A key is at least 44 CSS pixels square, the size a finger
  // hits.
  let padBox = null;
  if (pad.classList.contains('shown')) {
    const unit = Math.max(44, Math.min(64, Math.floor(Math.min(free.w, free.h) / 7)));
    const box = (layout) => ({ w: layout.cols * unit + (layout.cols - 1) * 6, h: layout.rows * unit + (layout.rows - 1) * 6 });
    const below = box(PAD_BELOW), aside = box(PAD_BESIDE);
    const pictureWidth = (w, h) => Math.max(0, Math.min(w, h * 4 / 3));
    const beside = pictureWidth(free.w - aside.w - 16, free.h) > pictureWidth(free.w, free.h - below.h - 12);
    const layout = beside ? PAD_BESIDE : PAD_BELOW;
    padBox = { ...(beside ? aside : below), beside };
    pad.style.gridTemplateAreas = layout.areas;
    pad.style.gridTemplateColumns = 'repeat(' + layout.cols + ', ' + unit + 'px)';
    pad.style.gridTemplateRows = 'repeat(' + layout.rows + ', ' + unit + 'px)';
    pad.style.gap = '6px';
    if (beside) {
      free.w -= padBox.w + 16;
    } else {
      free.h -= padBox.h + 12;
    }
  }
  // In device pixels.
  const grid = layoutGrid(ratio);
  const x0 = Math.ceil(free.x * ratio / grid) * grid, y0 = Math.ceil(free.y * ratio / grid) * grid;
  const fw = Math.floor((free.x + free.w) * ratio) - x0, fh = Math.floor((free.y + free.h) * ratio) - y0;
  let w, h, k;
  if (whole) {
    k = Math.max(1, Math.min(Math.floor(fw / 640), Math.floor(fh / 480)));
    w = 640 * k;
    h = 480 * k;
  } else {
    let m = Math.max(1, Math.min(Math.floor(fw / 4), Math.floor(fh / 3)));
    if (m > grid) m -= m % grid;
    w = 4 * m;
    h = 3 * m;
    k = Math.max(1, Math.ceil(w / 640));
  }
  const left = x0 + Math.floor(Math.max(0, fw - w) / 2 / grid) * grid;
  const topPx = y0 + Math.floor(Math.max(0, fh - h) / 2 / grid) * grid;
  canvas.style.left = left / ratio + 'px';
  canvas.style.top = topPx / ratio + 'px';
  canvas.style.width = w / ratio + 'px';
  canvas.style.height = h / ratio + 'px';
  canvas.classList.toggle('whole', w == 640 * k);
  if (padBox) {
    const cw = w / ratio, ch = h / ratio, cl = left / ratio, ct = topPx / ratio;
    pad.style.left = (padBox.beside ? cl + cw + 16 : cl + (cw - padBox.w) / 2) + 'px';
    pad.style.top = (padBox.beside ? ct + (ch - padBox.h) / 2 : ct + ch + 12) + 'px';
  }
  sizeCanvas(k);
  window.kalku3View = { w, h, k, left, top: topPx, ratio };
  if (!placed) {
    placed = true;
    document.body.classList.add('placed');
    for (const f of onPlaced.splice(0)) f();
  }
}

// What waits for the picture's first place (the keyboard's focus: a focus lays the page out).
let placed = false;
const onPlaced = [];
export function whenPlaced(f) {
  if (placed) f(); else onPlaced.push(f);
}

window.addEventListener('resize', fit);
document.addEventListener('fullscreenchange', fit);
document.addEventListener('webkitfullscreenchange', fit);
// The page's texts above and below the picture change their height with what they say.
// The observer's first report comes in the page's first frame, after the browser has laid
// the page out: that places the picture the first time, without a layout of its own while
// the page's script runs (the program's script runs sooner).
if (window.ResizeObserver) {
  const bars = new ResizeObserver(() => fit());
  bars.observe($('top'));
  bars.observe($('bottom'));
}

// Places the picture for the first time: at the first frame where the browser reports the
// bars' sizes, at once where it cannot.
export function fitFirst() {
  if (!window.ResizeObserver) fit();
}
// A zoom or another screen changes the device pixels without a resize on some browsers.
(function watchRatio() {
  if (!window.matchMedia) return;
  const query = matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)');
  query.addEventListener('change', function once() {
    query.removeEventListener('change', once);
    fit();
    watchRatio();
  });
})();

const wholeBox = $('whole');
wholeBox.checked = whole;
wholeBox.addEventListener('change', () => {
  whole = wholeBox.checked;
  keepSetting('whole', whole);
  fit();
});
