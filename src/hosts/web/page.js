// The page around kalku3: loads the program, scales its canvas, turns the keyboard's keys
// into PC scan codes, and says in Hungarian what is going on.
'use strict';

(function() {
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

  var canvas = document.getElementById('screen');
  var keys = document.getElementById('keys');      // takes text that comes without a key
  var status = document.getElementById('status');
  var restart = document.getElementById('restart');
  var swallowed = {};  // keys whose up the program must not see (dead keys, AltGr)
  var ended = false;

  function say(text, kind) {
    status.textContent = text;
    status.className = kind || '';
  }

  // ---- The canvas at the largest whole multiple that fits, in device pixels ----------

  function fit() {
    var ratio = window.devicePixelRatio || 1;
    var free = document.documentElement.clientHeight - document.getElementById('top').offsetHeight -
        document.getElementById('bottom').offsetHeight - 8;
    var width = document.documentElement.clientWidth;
    var scale = Math.max(1, Math.floor(Math.min(width * ratio / 640, free * ratio / 480)));
    canvas.style.width = (640 * scale / ratio) + 'px';
    canvas.style.height = (480 * scale / ratio) + 'px';
  }
  window.addEventListener('resize', fit);
  fit();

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

  function program() { return window.Module && Module.kalku3; }

  function onKeyDown(e) {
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
    var scan = SCAN[e.code];
    if (scan === undefined) {
      // A character from a key the PC keyboard does not have (or an unnamed one).
      if (ch >= 0 && !e.ctrlKey && !e.altKey && !e.metaKey && k.type(ch)) e.preventDefault();
      return;
    }
    if (swallowed[e.code]) return;
    k.key(scan, true, e.ctrlKey || e.altKey || e.metaKey ? -1 : ch);
    if (!browsers(e)) e.preventDefault();
  }

  function onKeyUp(e) {
    if (swallowed[e.code]) {
      delete swallowed[e.code];
      return;
    }
    var k = program();
    var scan = SCAN[e.code];
    if (!k || ended || scan === undefined) return;
    k.key(scan, false, -1);
    if (!browsers(e)) e.preventDefault();
  }

  function releaseAll() {
    swallowed = {};
    var k = program();
    if (k) k.releaseAll();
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
  keys.addEventListener('input', function(e) {
    if (!e.isComposing && (e.inputType == 'insertText' || e.inputType == 'insertReplacementText')) typeText(e.data);
    keys.value = '';
  });
  keys.addEventListener('compositionend', function(e) {
    typeText(e.data);
    keys.value = '';
  });
  // The keys stay with the page: a click anywhere gives them back to the text catcher.
  function takeKeys() { if (document.activeElement !== keys) keys.focus({ preventScroll: true }); }
  document.addEventListener('pointerdown', function(e) {
    if (e.target !== restart) {
      e.preventDefault();
      takeKeys();
    }
  });
  window.addEventListener('focus', takeKeys);
  takeKeys();

  // ---- Start and end ---------------------------------------------------------------------

  var HELP = 'Billentyűk: 1 – játék, 2 – legjobbak névsora, Esc – vége. Játék közben: ' +
      '← → rúd választása, ↑ felemelés, ↓ letevés (Enter vagy szóköz is), Esc – vissza a menübe.';

  function startAgain() {
    say('Újraindítás…');
    location.reload();
  }
  restart.addEventListener('click', startAgain);

  window.kalku3Page = {
    onState: function(what, state) {
      if (what == 'running') {
        say(state.storage == 'ok' ? HELP : HELP + ' Figyelem: ez a böngésző nem őrzi meg a névsort.',
            state.storage == 'ok' ? '' : 'warn');
      } else if (what == 'save-error') {
        say('Hiba: a névsort nem sikerült elmenteni (' + state.saveError + ').', 'error');
      } else if (what == 'saving') {
        ended = true;
        releaseAll();
        say('A program véget ért. Mentés…');
      } else if (what == 'ended') {
        var code = state.exitCode ? ' (kilépési kód: ' + state.exitCode + ')' : '';
        say('A program véget ért' + code + '. Új indításhoz nyomj meg egy billentyűt, vagy kattints ' +
            'az Újraindítás gombra.' + (state.saveError ? ' A névsort nem sikerült elmenteni.' :
            state.storage != 'ok' ? ' Ez a böngésző nem őrizte meg a névsort.' : ''),
            state.saveError ? 'error' : '');
        restart.className = '';
        restart.tabIndex = 0;
        restart.focus({ preventScroll: true });
      }
    },
  };

  function failed(why) {
    say('A program nem indult el: ' + why + '. Frissítsd az oldalt, vagy indítsd a `make serve` ' +
        'paranccsal kiszolgált címről.', 'error');
  }

  window.Module = {
    onAbort: function(what) { failed(String(what)); },
  };
  if (typeof WebAssembly != 'object') {
    failed('ez a böngésző nem ismeri a WebAssemblyt');
    return;
  }
  say('Betöltés…');
  var script = document.createElement('script');
  script.src = 'kalku3.js';
  script.onerror = function() { failed('a kalku3.js nem tölthető le'); };
  document.body.appendChild(script);
})();
