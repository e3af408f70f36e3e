// The page around kalku3: loads the program, puts its picture on the canvas as large as the
// window allows, turns keys (the keyboard's and the on-screen ones) into PC scan codes, keeps
// the page's settings, moves the best-pupils list in and out, and says in Hungarian what is
// going on.
'use strict';

(function() {
  if (window.performance && performance.mark) performance.mark('kalku3:page');
  var E = 0x100;        // the keys the keyboard sends after an E0 prefix
  var PAUSE = 0x200;    // Pause/Break, which has a sequence of its own
  // KeyboardEvent.code (a key's place on the keyboard, whatever the layout) to its set-1
  // make code.
  var SCAN = {
    Escape: 0x01, Digit1: 0x02, Digit2: 0x03, Digit3: 0x04, Digit4: 0x05, Digit5: 0x06,
    Digit6: 0x07, Digit7: 0x08, Digit8: 0x09, Digit9: 0x0A, Digit0: 0x0B, Minus: 0x0C,
    Equal: 0x0D, Backspace: 0x0E, Tab: 0x0F,
    KeyQ: 0x10, KeyW: 0x11, KeyE: 0x12, KeyR: 0x13, KeyT: 0x14, KeyY: 0x15, KeyU: 0x16,
    KeyI: 0x17, KeyO: 0x18, KeyP: 0x19, BracketLeft: 0x1A, BracketRight: 0x1B, Enter: 0x1C,
    ControlLeft: 0x1D, KeyA: 0x1E, KeyS: 0x1F, KeyD: 0x20, KeyF: 0x21, KeyG: 0x22,
    KeyH: 0x23, KeyJ: 0x24, KeyK: 0x25, KeyL: 0x26, Semicolon: 0x27, Quote: 0x28,
    Backquote: 0x29, ShiftLeft: 0x2A, Backslash: 0x2B, KeyZ: 0x2C, KeyX: 0x2D, KeyC: 0x2E,
    KeyV: 0x2F, KeyB: 0x30, KeyN: 0x31, KeyM: 0x32, Comma: 0x33, Period: 0x34, Slash: 0x35,
    ShiftRight: 0x36, NumpadMultiply: 0x37, AltLeft: 0x38, Space: 0x39, CapsLock: 0x3A,
    F1: 0x3B, F2: 0x3C, F3: 0x3D, F4: 0x3E, F5: 0x3F, F6: 0x40, F7: 0x41, F8: 0x42,
    F9: 0x43, F10: 0x44, NumLock: 0x45, ScrollLock: 0x46,
    Numpad7: 0x47, Numpad8: 0x48, Numpad9: 0x49, NumpadSubtract: 0x4A, Numpad4: 0x4B,
    Numpad5: 0x4C, Numpad6: 0x4D, NumpadAdd: 0x4E, Numpad1: 0x4F, Numpad2: 0x50,
    Numpad3: 0x51, Numpad0: 0x52, NumpadDecimal: 0x53, IntlBackslash: 0x56, F11: 0x57,
    F12: 0x58,
    NumpadEnter: E | 0x1C, ControlRight: E | 0x1D, NumpadDivide: E | 0x35,
    AltRight: E | 0x38, Home: E | 0x47, ArrowUp: E | 0x48, PageUp: E | 0x49,
    ArrowLeft: E | 0x4B, ArrowRight: E | 0x4D, End: E | 0x4F, ArrowDown: E | 0x50,
    PageDown: E | 0x51, Insert: E | 0x52, Delete: E | 0x53, MetaLeft: E | 0x5B,
    MetaRight: E | 0x5C, ContextMenu: E | 0x5D,
    Pause: PAUSE,
  };


  var $ = function(id) { return document.getElementById(id); };
  var canvas = $('screen');
  var keys = $('keys');      // takes text that comes without a key; opens the soft keyboard
  var status = $('status');
  var note = $('note');
  var restart = $('restart');
  var pad = $('pad');
  var stage = $('stage');
  var swallowed = {};  // keys whose up the program must not see (dead keys, AltGr)
  var started = false;
  var ended = false;
  var stopped = false;  // another tab plays the game now

  function say(text, kind) {
    status.textContent = text;
    status.className = kind || '';
  }

  // Settings of this browser, kept in localStorage where it may be used.
  function setting(name, fallback) {
    try {
      var v = localStorage.getItem('kalku3.' + name);
      return v === null ? fallback : v === '1';
    } catch (e) {
      return fallback;
    }
  }
  function keepSetting(name, on) {
    try { localStorage.setItem('kalku3.' + name, on ? '1' : '0'); } catch (e) { /* not kept */ }
  }

  // ---- The picture -----------------------------------------------------------------------
  //
  // The program's 640 x 480 picture is copied, as far as it changed, into `picture`. The
  // canvas's own pixels are the device's pixels. By default the picture takes the largest
  // 4:3 size that fits; it is first scaled by nearest neighbour to the smallest whole
  // multiple at or above that size (`large`), then smoothly down to it, so every game pixel
  // stays an even, sharp block. A whole multiple needs only the first step; the page's
  // setting "Egész szorzó" keeps to whole multiples.

  var picture = document.createElement('canvas');
  picture.width = 640;
  picture.height = 480;
  var pictureContext = picture.getContext('2d', { alpha: false });
  window.kalku3Picture = picture;
  var large = document.createElement('canvas');
  var largeContext = null;
  var screenContext = canvas.getContext('2d', { alpha: false });
  var view = { w: 640, h: 480, k: 1 };  // the canvas's size in device pixels, the whole multiple
  var whole = setting('whole', false);

  // Scales picture pixels [x, x + w) x [y, y + h) onto the canvas.
  function scaleRegion(x, y, w, h) {
    var k = view.k;
    if (view.w == 640 * k) {
      screenContext.imageSmoothingEnabled = false;
      screenContext.drawImage(picture, x, y, w, h, x * k, y * k, w * k, h * k);
      return;
    }
    largeContext.imageSmoothingEnabled = false;
    largeContext.drawImage(picture, x, y, w, h, x * k, y * k, w * k, h * k);
    // The smooth step redraws the canvas in fixed tiles: those whose pixels' filter reaches
    // into the region. Each tile is the whole picture drawn through the tile's clip, the
    // same operation whether one tile or all are redrawn, so a part redrawn comes out
    // exactly as in a full redraw.
    var s = view.w / 640, margin = Math.ceil(640 * k / view.w) + 1;
    var tx0 = Math.max(0, Math.floor((x * s - margin) / TILE)), ty0 = Math.max(0, Math.floor((y * s - margin) / TILE));
    var tx1 = Math.min(Math.ceil(view.w / TILE), Math.ceil(((x + w) * s + margin) / TILE));
    var ty1 = Math.min(Math.ceil(view.h / TILE), Math.ceil(((y + h) * s + margin) / TILE));
    screenContext.imageSmoothingEnabled = true;
    screenContext.imageSmoothingQuality = view.w * 2 >= 640 * k ? 'low' : 'high';
    for (var ty = ty0; ty < ty1; ++ty) {
      for (var tx = tx0; tx < tx1; ++tx) {
        screenContext.save();
        screenContext.beginPath();
        screenContext.rect(tx * TILE, ty * TILE, TILE, TILE);
        screenContext.clip();
        screenContext.drawImage(large, 0, 0, view.w, view.h);
        screenContext.restore();
      }
    }
  }
  var TILE = 128;

  function redraw() { scaleRegion(0, 0, 640, 480); }

  // The program's changes go into `picture` at once; the canvas is scaled once an animation
  // frame, for all the changes since the last (a screen drawn in many steps costs one). The
  // first picture is scaled only when it is finished (the program waits), so the start-up
  // does not scale the title menu half drawn.
  var pending = null;  // [x0, y0, x1, y1] of the picture not yet scaled
  var frameAsked = false;
  var shownAny = false;  // the program has shown a finished picture
  function present(image, x, y, w, h, finished) {
    if (w > 0 && h > 0) {
      pictureContext.putImageData(image, 0, 0, x, y, w, h);
      pending = pending ? [Math.min(pending[0], x), Math.min(pending[1], y), Math.max(pending[2], x + w),
        Math.max(pending[3], y + h)] : [x, y, x + w, y + h];
    }
    if (finished) shownAny = true;
    if (!pending || !shownAny || frameAsked) return;
    frameAsked = true;
    requestAnimationFrame(flush);
  }
  function flush() {
    frameAsked = false;
    if (!pending) return;
    var r = pending;
    pending = null;
    scaleRegion(r[0], r[1], r[2] - r[0], r[3] - r[1]);
  }

  // ---- Where everything stands -----------------------------------------------------------

  var PAD_BELOW = { rows: 2, cols: 6, areas: '"one two esc . up bksp" "enter enter left down right bksp"' };
  var PAD_BESIDE = { rows: 4, cols: 3, areas: '"one two esc" ". up bksp" "left down right" "enter enter enter"' };

  function padShown() { return pad.classList.contains('shown'); }

  // The browser lays boxes out in 64ths of a CSS pixel: a canvas whose place or size in
  // device pixels is not a whole number of those stands off the device's pixels, and the
  // browser blurs it by a fraction of a pixel. The smallest step of device pixels that is a
  // whole number of 64ths (5 at 1.25, 3 at 3; 1 at whole ratios).
  function layoutGrid(ratio) {
    for (var q = 1; q <= 16; ++q) {
      var units = q * 64 / ratio;
      if (Math.abs(units - Math.round(units)) < 1e-6) return q;
    }
    return 1;
  }

  function fit() {
    var ratio = window.devicePixelRatio || 1;
    var full = fullscreenElement() === stage;
    var vw = document.documentElement.clientWidth, vh = document.documentElement.clientHeight;
    var top = full ? 0 : $('top').offsetHeight, bottom = full ? 0 : $('bottom').offsetHeight;
    var free = { x: 0, y: top, w: vw, h: Math.max(60, vh - top - bottom) };
    // The on-screen keys take a band below the picture, or a column beside it when the
    // free space is wider than the picture needs.
    var padBox = null;
    if (padShown()) {
      var unit = Math.max(40, Math.min(64, Math.floor(Math.min(free.w, free.h) / 7)));
      var beside = free.w - free.h * 4 / 3 >= 3 * unit + 16;
      var layout = beside ? PAD_BESIDE : PAD_BELOW;
      padBox = { w: layout.cols * unit + (layout.cols - 1) * 6, h: layout.rows * unit + (layout.rows - 1) * 6 };
      pad.style.gridTemplateAreas = layout.areas;
      pad.style.gridTemplateColumns = 'repeat(' + layout.cols + ', ' + unit + 'px)';
      pad.style.gridTemplateRows = 'repeat(' + layout.rows + ', ' + unit + 'px)';
      pad.style.gap = '6px';
      if (beside) {
        free.w -= padBox.w + 16;
      } else {
        free.h -= padBox.h + 12;
      }
      padBox.beside = beside;
    }
    // In device pixels.
    var grid = layoutGrid(ratio);
    var x0 = Math.ceil(free.x * ratio / grid) * grid, y0 = Math.ceil(free.y * ratio / grid) * grid;
    var fw = Math.floor((free.x + free.w) * ratio) - x0, fh = Math.floor((free.y + free.h) * ratio) - y0;
    var w, h, k;
    if (whole) {
      k = Math.max(1, Math.min(Math.floor(fw / 640), Math.floor(fh / 480)));
      w = 640 * k;
      h = 480 * k;
    } else {
      var m = Math.max(1, Math.min(Math.floor(fw / 4), Math.floor(fh / 3)));
      if (m > grid) m -= m % grid;
      w = 4 * m;
      h = 3 * m;
      k = Math.max(1, Math.ceil(w / 640));
    }
    var left = x0 + Math.floor(Math.max(0, fw - w) / 2 / grid) * grid;
    var topPx = y0 + Math.floor(Math.max(0, fh - h) / 2 / grid) * grid;
    canvas.style.left = left / ratio + 'px';
    canvas.style.top = topPx / ratio + 'px';
    canvas.style.width = w / ratio + 'px';
    canvas.style.height = h / ratio + 'px';
    canvas.classList.toggle('whole', w == 640 * k);
    if (padBox) {
      var cw = w / ratio, ch = h / ratio, cl = left / ratio, ct = topPx / ratio;
      pad.style.left = (padBox.beside ? cl + cw + 16 : cl + (cw - padBox.w) / 2) + 'px';
      pad.style.top = (padBox.beside ? ct + (ch - padBox.h) / 2 : ct + ch + 12) + 'px';
    }
    if (w != view.w || h != view.h || k != view.k || canvas.width != w) {
      view = { w: w, h: h, k: k };
      canvas.width = w;
      canvas.height = h;
      if (w != 640 * k) {
        large.width = 640 * k;
        large.height = 480 * k;
        largeContext = large.getContext('2d', { alpha: false });
      } else {
        large.width = large.height = 1;  // not needed: its memory goes
        largeContext = null;
      }
      // A resized canvas is black, as the picture is until the program shows one.
      if (shownAny) redraw();
    }
    window.kalku3View = { w: w, h: h, k: k, left: left, top: topPx, ratio: ratio };
  }

  window.addEventListener('resize', fit);
  // The page's texts above and below the picture change their height with what they say.
  if (window.ResizeObserver) {
    var bars = new ResizeObserver(function() { fit(); });
    bars.observe($('top'));
    bars.observe($('bottom'));
  }
  // A zoom or another screen changes the device pixels without a resize on some browsers.
  (function watchRatio() {
    if (!window.matchMedia) return;
    var query = matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)');
    query.addEventListener('change', function once() {
      query.removeEventListener('change', once);
      fit();
      watchRatio();
    });
  })();

  var wholeBox = $('whole');
  wholeBox.checked = whole;
  wholeBox.addEventListener('change', function() {
    whole = wholeBox.checked;
    keepSetting('whole', whole);
    fit();
  });

  // ---- Full screen -----------------------------------------------------------------------

  function fullscreenElement() { return document.fullscreenElement || document.webkitFullscreenElement || null; }
  var fullscreenButton = $('fullscreen');
  var canFullscreen = !!(stage.requestFullscreen || stage.webkitRequestFullscreen);
  if (!canFullscreen) fullscreenButton.hidden = true;
  fullscreenButton.addEventListener('click', function() {
    if (fullscreenElement()) {
      (document.exitFullscreen || document.webkitExitFullscreen).call(document);
      return;
    }
    var request = stage.requestFullscreen || stage.webkitRequestFullscreen;
    var asked = request.call(stage);
    if (asked && asked.catch) asked.catch(function(e) { say('A teljes képernyő nem kapcsolható be: ' + e.message, 'warn'); });
  });
  document.addEventListener('fullscreenchange', fit);
  document.addEventListener('webkitfullscreenchange', fit);

  // ---- Keys ------------------------------------------------------------------------------

  // The one character a key typed (as a code point), or -1.
  function typed(e) {
    var key = e.key;
    if (typeof key != 'string' || key.length == 0) return -1;
    var cp = key.codePointAt(0);
    return String.fromCodePoint(cp) == key ? cp : -1;
  }

  function altGraph(e) { return e.getModifierState && e.getModifierState('AltGraph'); }

  // Whether the browser keeps the key for itself: its shortcuts (Ctrl or the system key
  // with anything, the function keys, Alt with a key the program has no use for).
  function browsers(e) {
    if (e.code == 'Pause') return false;  // Ctrl+Break is the program's
    if (e.ctrlKey || e.metaKey) return true;
    if (/^F\d+$/.test(e.code)) return true;
    if (e.altKey && !altGraph(e)) return !/^(Key|Digit|Numpad|Alt)/.test(e.code);
    return false;
  }

  function program() { return window.Module && window.Module.kalku3; }

  // Soft keyboards name some keys without saying where they are.
  function codeOf(e) { return e.code || (e.key == 'Enter' || e.key == 'Backspace' ? e.key : ''); }

  function onKeyDown(e) {
    if (stopped) return;
    if (ended) {
      if (!e.repeat && !browsers(e) && !/^(Shift|Control|Alt|Meta)/.test(e.code)) {
        e.preventDefault();
        startAgain();
      }
      return;
    }
    var k = program();
    if (!k || e.isComposing || e.key == 'Process') return;  // an input method's text comes by 'input'
    if (e.key == 'Dead') {
      swallowed[e.code] = true;  // the letter it makes comes with the next key
      return;
    }
    var ch = typed(e);
    if (e.key == 'AltGraph' || (ch >= 0 && altGraph(e))) {
      // AltGr is a layout's shift, not the PC's Alt: only its character reaches the program.
      swallowed[e.code] = true;
      if (ch >= 0) k.type(ch);
      e.preventDefault();
      return;
    }
    var code = codeOf(e);
    var scan = SCAN[code];
    if (scan === undefined) {
      // A character from a key the PC keyboard does not have (or an unnamed one).
      if (ch >= 0 && !e.ctrlKey && !e.altKey && !e.metaKey && k.type(ch)) e.preventDefault();
      return;
    }
    if (swallowed[code]) return;
    k.key(scan, true, e.ctrlKey || e.altKey || e.metaKey ? -1 : ch);
    if (!browsers(e)) e.preventDefault();
  }

  function onKeyUp(e) {
    var code = codeOf(e);
    if (swallowed[code]) {
      delete swallowed[code];
      return;
    }
    var k = program();
    var scan = SCAN[code];
    if (!k || ended || scan === undefined) return;
    k.key(scan, false, -1);
    if (!browsers(e)) e.preventDefault();
  }

  function releaseAll() {
    swallowed = {};
    releasePad();
    var k = program();
    if (k) k.releaseAll();
  }

  // A key pressed and let go at once (what a soft keyboard's Backspace or Enter gives).
  function tap(code) {
    var k = program();
    if (!k || ended) return;
    k.key(SCAN[code], true, -1);
    k.key(SCAN[code], false, -1);
  }

  // Text that came without a key: an input method, an on-screen keyboard, a tool.
  function typeText(text) {
    var k = program();
    if (!k || ended || !text) return;
    for (var c of text) k.type(c.codePointAt(0));
  }

  window.addEventListener('keydown', onKeyDown);
  window.addEventListener('keyup', onKeyUp);
  window.addEventListener('blur', releaseAll);
  document.addEventListener('visibilitychange', function() { if (document.hidden) releaseAll(); });
  // Leaving the page: whatever the program has changed in its folder goes to IndexedDB now.
  window.addEventListener('pagehide', function() {
    var k = program();
    if (k) k.flush(function() {});
  });

  // The text catcher holds one space, so a soft keyboard's Backspace has something to delete.
  var SENTINEL = ' ';
  function resetCatcher() {
    keys.value = SENTINEL;
    try { keys.setSelectionRange(1, 1); } catch (e) { /* not focused */ }
  }
  keys.addEventListener('input', function(e) {
    if (e.isComposing) return;
    if (e.inputType == 'insertText' || e.inputType == 'insertReplacementText') {
      typeText(e.data);
    } else if (e.inputType == 'deleteContentBackward') {
      tap('Backspace');
    } else if (e.inputType == 'insertLineBreak') {
      tap('Enter');
    }
    resetCatcher();
  });
  keys.addEventListener('compositionend', function(e) {
    typeText(e.data);
    resetCatcher();
  });

  // The soft keyboard opens only while the program takes a name: the text catcher asks for
  // text then and for no keyboard at all otherwise.
  var naming = false;
  function setNaming(on) {
    naming = on;
    keys.setAttribute('inputmode', on ? 'text' : 'none');
    // A soft keyboard follows the mode only when the field is focused again.
    if (document.activeElement === keys) keys.blur();
    takeKeys();
    keys.readOnly = !on;
  }

  // The keys stay with the page: a tap or click anywhere gives them back to the text
  // catcher, and no control keeps the focus.
  // Outside the name entry the picture holds the focus: a focused text field would blink
  // its caret, which costs the browser a repaint twice a second while nothing else moves.
  function takeKeys() {
    var holder = naming ? keys : canvas;
    if (document.activeElement !== holder) {
      holder.focus({ preventScroll: true });
      if (naming) resetCatcher();
    }
  }
  document.addEventListener('pointerdown', function(e) {
    var control = e.target.closest && e.target.closest('#controls label, #controls input');
    if (e.target !== restart && !control) e.preventDefault();
    // A tap on the picture during the name entry brings the soft keyboard back.
    if (naming && e.target === canvas && document.activeElement === keys) keys.blur();
    takeKeys();
  });
  window.addEventListener('focus', takeKeys);

  // ---- The on-screen keys ----------------------------------------------------------------
  //
  // Each sends the same make and break codes as its key on the keyboard; held, it repeats as
  // a held key does, by the PC keyboard's own repeat.

  var held = [];  // {button, pointer}
  function padDown(button, pointer) {
    var k = program();
    if (!k || ended) return;
    var code = button.dataset.code;
    held.push({ button: button, pointer: pointer });
    button.classList.add('held');
    k.key(SCAN[code], true, code == 'Digit1' ? 0x31 : code == 'Digit2' ? 0x32 : -1);
  }
  function padUp(press) {
    held.splice(held.indexOf(press), 1);
    press.button.classList.remove('held');
    var k = program();
    if (k && !ended) k.key(SCAN[press.button.dataset.code], false, -1);
  }
  function releasePad() { held.slice().forEach(padUp); }
  function findPress(pointer) {
    for (var i = 0; i < held.length; ++i) if (held[i].pointer === pointer) return held[i];
    return null;
  }
  pad.addEventListener('pointerdown', function(e) {
    var button = e.target.closest('button');
    if (!button) return;
    e.preventDefault();
    try { button.setPointerCapture(e.pointerId); } catch (err) { /* a synthetic pointer */ }
    padDown(button, e.pointerId);
  });
  ['pointerup', 'pointercancel', 'lostpointercapture'].forEach(function(type) {
    pad.addEventListener(type, function(e) {
      var press = findPress(e.pointerId);
      if (press) padUp(press);
    });
  });
  // A click without a pointer (a screen reader, a switch) is a press and a release.
  pad.addEventListener('click', function(e) {
    var button = e.target.closest('button');
    if (!button || e.detail != 0) return;
    padDown(button, 'click');
    padUp(findPress('click'));
  });
  pad.addEventListener('contextmenu', function(e) { e.preventDefault(); });

  var padButton = $('toggle-pad');
  function showPad(on) {
    pad.classList.toggle('shown', on);
    padButton.setAttribute('aria-pressed', on ? 'true' : 'false');
    if (!on) releasePad();
    fit();
  }
  var coarse = !!(window.matchMedia && matchMedia('(pointer: coarse)').matches);
  showPad(setting('keys', coarse));
  padButton.addEventListener('click', function() {
    showPad(!padShown());
    keepSetting('keys', padShown());
  });

  // ---- The list: download, load, clear -------------------------------------------------

  var saveButton = $('save-list'), loadInput = $('load-list'), loadLabel = $('load-label'), clearButton = $('clear-list');
  function enableList(on) {
    saveButton.disabled = clearButton.disabled = loadInput.disabled = !on;
    loadLabel.classList.toggle('disabled', !on);
  }

  saveButton.addEventListener('click', function() {
    var bytes = program() && program().listBytes();
    if (!bytes) {
      say('Még nincs elmenthető lista.', 'warn');
      return;
    }
    var url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    var link = document.createElement('a');
    link.href = url;
    link.download = 'kalku3.dat';
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function() { URL.revokeObjectURL(url); }, 10000);
    say('A lista a letöltések közé került: kalku3.dat (' + bytes.length + ' bájt).');
  });

  loadInput.addEventListener('change', function() {
    var file = loadInput.files && loadInput.files[0];
    loadInput.value = '';
    takeKeys();
    if (!file) return;
    file.arrayBuffer().then(function(buffer) {
      var bytes = new Uint8Array(buffer);
      if (bytes.length < 250) {
        say('A(z) „' + file.name + '” nem lista: ' + bytes.length + ' bájt, egy lista 250 bájt. A lista nem változott.', 'error');
        return;
      }
      if (!window.confirm('Betöltöd a listát a(z) „' + file.name + '” fájlból? A mostani lista helyére kerül, ' +
          'és a program újraindul (egy félbehagyott játék elvész).')) return;
      replaceList(bytes, 'A lista betöltve');
    }, function(e) {
      say('A(z) „' + file.name + '” nem olvasható (' + e.message + '). A lista nem változott.', 'error');
    });
  });

  clearButton.addEventListener('click', function() {
    if (!window.confirm('Törlöd a listát? A tíz hely újra „ismeretlen” lesz, és a program újraindul ' +
        '(egy félbehagyott játék elvész).')) return;
    replaceList(null, 'A lista törölve');
  });

  function replaceList(bytes, done) {
    var k = program();
    if (!k) return;
    enableList(false);
    say(done + ', újraindítás…');
    k.replaceList(bytes, function() { location.reload(); });
  }

  // ---- Start and end ---------------------------------------------------------------------

  var HELP = 'Billentyűk: 1 – játék, 2 – legjobbak névsora, Esc – vége. Játék közben: ' +
      '← → rúd választása, ↑ felemelés, ↓ letevés (Enter vagy szóköz is), Esc – vissza a menübe.';

  function startAgain() {
    say('Újraindítás…');
    location.reload();
  }
  restart.addEventListener('click', startAgain);

  function noteStorage(state) {
    if (state.storage == 'ok') {
      note.textContent = '';
    } else if (state.storage == 'unavailable') {
      note.textContent = 'Ez a böngésző itt nem őrzi meg a legjobbak listáját: a Lista mentése gombbal viheted magaddal.';
    }
  }

  var watchdog = null;
  window.kalku3Page = {
    present: present,
    redraw: function() {
      flush();
      redraw();
    },
    // True when the canvas shows every change the program has presented (none waits for the
    // next animation frame).
    settled: function() { return !pending; },
    onState: function(what, state) {
      if (what == 'loaded') {
        clearTimeout(watchdog);  // loaded: a tab that waits for the game may wait as long as it likes
      } else if (what == 'running') {
        started = true;
        clearTimeout(watchdog);
        say(HELP);
        noteStorage(state);
        enableList(true);
      } else if (what == 'first-frame') {
        keepOffline();
      } else if (what == 'naming') {
        setNaming(state.naming);
      } else if (what == 'save-error') {
        say('Hiba: a névsort nem sikerült elmenteni (' + state.saveError + ').', 'error');
      } else if (what == 'saving') {
        ended = true;
        releaseAll();
        if (naming) setNaming(false);
        say('A program véget ért. Mentés…');
      } else if (what == 'ended') {
        var code = state.exitCode ? ' (kilépési kód: ' + state.exitCode + ')' : '';
        say('A program véget ért' + code + '. Új indításhoz nyomj meg egy billentyűt, vagy kattints ' +
            'az Újraindítás gombra.' + (state.saveError ? ' A névsort nem sikerült elmenteni.' : ''),
            state.saveError ? 'error' : '');
        restart.className = '';
      }
    },
  };

  // Any failure to start says in one line what happened and what to do.
  function failed(why, todo) {
    if (started) return;
    clearTimeout(watchdog);
    say('A program nem indult el: ' + why + '. ' + (todo || 'Frissítsd az oldalt; ha így sem indul, ' +
        'próbáld egy újabb böngészővel.'), 'error');
  }

  // One tab plays at a time (below): where the browser can tell, the program is loaded and
  // compiled at once, but starts only when this tab has the game (Module.kalku3Play).
  var locks = navigator.locks && navigator.locks.request ? navigator.locks : null;
  window.Module = {
    onAbort: function(what) { failed(String(what)); },
    kalku3Play: false,
  };
  window.addEventListener('error', function(e) { failed(e.message || 'hiba a betöltéskor'); });
  fit();
  takeKeys();
  if (typeof WebAssembly != 'object') {
    failed('ez a böngésző nem futtat WebAssemblyt', 'Nyisd meg egy újabb böngészőben (Chrome, Edge, Firefox, Safari).');
    return;
  }
  function loadProgram() {
    watchdog = setTimeout(function() {
      failed('fél perc alatt sem töltődött be', 'Frissítsd az oldalt; ha így sem indul, nézd meg, hogy a kalku3.js ' +
          'hiánytalanul az index.html mellett van-e.');
    }, 30000);
    var script = document.createElement('script');
    script.src = 'kalku3.js';
    script.onerror = function() {
      failed('a kalku3.js nem tölthető be', 'A kalku3.js fájlnak az index.html mellett kell lennie; ' +
          'ha a játék egy szerverről jön, frissítsd az oldalt, amikor van hálózat.');
    };
    document.body.appendChild(script);
  }
  function letPlay() {
    Module.kalku3Play = true;
    var k = program();
    if (k) k.play();
  }

  // One tab plays at a time: the tabs of the site share one list in IndexedDB, but each runs
  // a program of its own, and the one that saved last would win. A second tab says so and
  // offers to take the game over; the first then stops keeping the list.
  var here = $('here');
  function holdGame(lock) {
    if (!lock) return null;
    return new Promise(function() {});  // held while the page lives
  }
  function play(options) {
    locks.request('kalku3-game', options, function(lock) {
      if (!lock) {
        say('A játék már fut egy másik lapon vagy ablakban: ott játssz tovább, vagy vedd át ide.', 'warn');
        here.hidden = false;
        return null;
      }
      here.hidden = true;
      if (window.performance && performance.mark) performance.mark('kalku3:play');
      letPlay();
      return holdGame(lock);
    }).catch(function() {
      // Another tab took the game over.
      stopped = true;
      releaseAll();
      var k = program();
      if (k) k.stopKeeping();
      enableList(false);
      say('A játék egy másik lapon folytatódik; ez a lap már nem menti a listát.', 'warn');
    });
  }
  here.addEventListener('click', function() { play({ steal: true }); });
  loadProgram();
  if (locks) {
    play({ ifAvailable: true });
  } else {
    letPlay();
  }

  // Served pages are kept for offline use and can be installed as an app. The service
  // worker's first fetch of every file waits for the title menu, so it does not slow the
  // start.
  if (/^https?:$/.test(location.protocol)) {
    var manifest = document.createElement('link');
    manifest.rel = 'manifest';
    manifest.href = 'manifest.webmanifest';
    document.head.appendChild(manifest);
  }
  function keepOffline() {
    if (!/^https?:$/.test(location.protocol) || !('serviceWorker' in navigator)) return;
    navigator.serviceWorker.register('sw.js').catch(function(e) {
      console.warn('kalku3: no offline copy: ' + e.message);
    });
  }
})();
