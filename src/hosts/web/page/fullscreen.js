// The page's full-screen button.
// SPDX-License-Identifier: GPL-3.0-or-later

import { $, fullscreenElement, say } from './dom.js';
import { t } from './messages.js';

const stage = $('stage');
const fullscreenButton = $('fullscreen');

// Whether this browser can show the picture full screen.
export const canFullscreen = !!(stage.requestFullscreen || stage.webkitRequestFullscreen);

// Shows the picture full screen; `quiet`: a refusal is not said on the status line.
export function enterFullscreen(quiet) {
  const request = stage.requestFullscreen || stage.webkitRequestFullscreen;
  const asked = request.call(stage);
  if (asked && asked.catch) {
    asked.catch((e) => { if (!quiet) say(t('fullscreen-refused', e.message), 'warn'); });
  }
}

if (!canFullscreen) fullscreenButton.hidden = true;
fullscreenButton.addEventListener('click', () => {
  if (fullscreenElement()) {
    (document.exitFullscreen || document.webkitExitFullscreen).call(document);
    return;
  }
  enterFullscreen(false);
});
