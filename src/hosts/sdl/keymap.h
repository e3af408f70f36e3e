// The physical keys of the 101/102-key PC keyboard: SDL's scancodes (positions on the
// keyboard, whatever the layout) to scan-code set 1 make codes, with pc::kExtended for the
// keys that the keyboard sends after an E0 prefix.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <SDL.h>

#include "machine/host.h"

namespace sdlhost {

// The set-1 key for an SDL scancode, or 0 for a key the PC keyboard does not have.
constexpr pc::Key SetOneKey(SDL_Scancode scancode) {
  namespace keys = pc::keys;
  switch (scancode) {
    // The letters, by position.
    case SDL_SCANCODE_Q: return keys::Letter('q');
    case SDL_SCANCODE_W: return keys::Letter('w');
    case SDL_SCANCODE_E: return keys::Letter('e');
    case SDL_SCANCODE_R: return keys::Letter('r');
    case SDL_SCANCODE_T: return keys::Letter('t');
    case SDL_SCANCODE_Y: return keys::Letter('y');
    case SDL_SCANCODE_U: return keys::Letter('u');
    case SDL_SCANCODE_I: return keys::Letter('i');
    case SDL_SCANCODE_O: return keys::Letter('o');
    case SDL_SCANCODE_P: return keys::Letter('p');
    case SDL_SCANCODE_A: return keys::Letter('a');
    case SDL_SCANCODE_S: return keys::Letter('s');
    case SDL_SCANCODE_D: return keys::Letter('d');
    case SDL_SCANCODE_F: return keys::Letter('f');
    case SDL_SCANCODE_G: return keys::Letter('g');
    case SDL_SCANCODE_H: return keys::Letter('h');
    case SDL_SCANCODE_J: return keys::Letter('j');
    case SDL_SCANCODE_K: return keys::Letter('k');
    case SDL_SCANCODE_L: return keys::Letter('l');
    case SDL_SCANCODE_Z: return keys::Letter('z');
    case SDL_SCANCODE_X: return keys::Letter('x');
    case SDL_SCANCODE_C: return keys::Letter('c');
    case SDL_SCANCODE_V: return keys::Letter('v');
    case SDL_SCANCODE_B: return keys::Letter('b');
    case SDL_SCANCODE_N: return keys::Letter('n');
    case SDL_SCANCODE_M: return keys::Letter('m');

    // The digit row.
    case SDL_SCANCODE_1: return keys::Digit('1');
    case SDL_SCANCODE_2: return keys::Digit('2');
    case SDL_SCANCODE_3: return keys::Digit('3');
    case SDL_SCANCODE_4: return keys::Digit('4');
    case SDL_SCANCODE_5: return keys::Digit('5');
    case SDL_SCANCODE_6: return keys::Digit('6');
    case SDL_SCANCODE_7: return keys::Digit('7');
    case SDL_SCANCODE_8: return keys::Digit('8');
    case SDL_SCANCODE_9: return keys::Digit('9');
    case SDL_SCANCODE_0: return keys::Digit('0');

    // Punctuation. The key left of Enter on a 102-key keyboard reaches SDL as backslash or
    // as the "non-US hash"; it sends the same code either way. The "non-US backslash" is
    // the 102nd key, left of Z.
    case SDL_SCANCODE_MINUS: return keys::kMinus;
    case SDL_SCANCODE_EQUALS: return keys::kEquals;
    case SDL_SCANCODE_LEFTBRACKET: return keys::kLeftBracket;
    case SDL_SCANCODE_RIGHTBRACKET: return keys::kRightBracket;
    case SDL_SCANCODE_SEMICOLON: return keys::kSemicolon;
    case SDL_SCANCODE_APOSTROPHE: return keys::kApostrophe;
    case SDL_SCANCODE_GRAVE: return keys::kGrave;
    case SDL_SCANCODE_BACKSLASH: return keys::kBackslash;
    case SDL_SCANCODE_NONUSHASH: return keys::kBackslash;
    case SDL_SCANCODE_COMMA: return keys::kComma;
    case SDL_SCANCODE_PERIOD: return keys::kPeriod;
    case SDL_SCANCODE_SLASH: return keys::kSlash;
    case SDL_SCANCODE_NONUSBACKSLASH: return keys::kKey102;

    // Editing and whitespace keys.
    case SDL_SCANCODE_ESCAPE: return keys::kEsc;
    case SDL_SCANCODE_BACKSPACE: return keys::kBackspace;
    case SDL_SCANCODE_TAB: return keys::kTab;
    case SDL_SCANCODE_RETURN: return keys::kEnter;
    case SDL_SCANCODE_SPACE: return keys::kSpace;

    // Shifts and locks.
    case SDL_SCANCODE_LCTRL: return keys::kLCtrl;
    case SDL_SCANCODE_LSHIFT: return keys::kLShift;
    case SDL_SCANCODE_RSHIFT: return keys::kRShift;
    case SDL_SCANCODE_LALT: return keys::kLAlt;
    case SDL_SCANCODE_RCTRL: return keys::kRCtrl;
    case SDL_SCANCODE_RALT: return keys::kRAlt;
    case SDL_SCANCODE_CAPSLOCK: return keys::kCapsLock;
    case SDL_SCANCODE_NUMLOCKCLEAR: return keys::kNumLock;
    case SDL_SCANCODE_SCROLLLOCK: return keys::kScrollLock;

    // Function keys.
    case SDL_SCANCODE_F1: return keys::Function(1);
    case SDL_SCANCODE_F2: return keys::Function(2);
    case SDL_SCANCODE_F3: return keys::Function(3);
    case SDL_SCANCODE_F4: return keys::Function(4);
    case SDL_SCANCODE_F5: return keys::Function(5);
    case SDL_SCANCODE_F6: return keys::Function(6);
    case SDL_SCANCODE_F7: return keys::Function(7);
    case SDL_SCANCODE_F8: return keys::Function(8);
    case SDL_SCANCODE_F9: return keys::Function(9);
    case SDL_SCANCODE_F10: return keys::Function(10);
    case SDL_SCANCODE_F11: return keys::Function(11);
    case SDL_SCANCODE_F12: return keys::Function(12);
    case SDL_SCANCODE_PRINTSCREEN: return keys::kPrintScreen;
    case SDL_SCANCODE_PAUSE: return keys::kPause;

    // The keypad.
    case SDL_SCANCODE_KP_7: return keys::kKeypadDigit[7];
    case SDL_SCANCODE_KP_8: return keys::kKeypadDigit[8];
    case SDL_SCANCODE_KP_9: return keys::kKeypadDigit[9];
    case SDL_SCANCODE_KP_MINUS: return keys::kKpMinus;
    case SDL_SCANCODE_KP_4: return keys::kKeypadDigit[4];
    case SDL_SCANCODE_KP_5: return keys::kKeypadDigit[5];
    case SDL_SCANCODE_KP_6: return keys::kKeypadDigit[6];
    case SDL_SCANCODE_KP_PLUS: return keys::kKpPlus;
    case SDL_SCANCODE_KP_1: return keys::kKeypadDigit[1];
    case SDL_SCANCODE_KP_2: return keys::kKeypadDigit[2];
    case SDL_SCANCODE_KP_3: return keys::kKeypadDigit[3];
    case SDL_SCANCODE_KP_0: return keys::kKeypadDigit[0];
    case SDL_SCANCODE_KP_PERIOD: return keys::kKpPeriod;
    case SDL_SCANCODE_KP_MULTIPLY: return keys::kKpMultiply;
    case SDL_SCANCODE_KP_DIVIDE: return keys::kKpDivide;
    case SDL_SCANCODE_KP_ENTER: return keys::kKpEnter;

    // The grey navigation block and the arrows.
    case SDL_SCANCODE_INSERT: return keys::kInsert;
    case SDL_SCANCODE_DELETE: return keys::kDelete;
    case SDL_SCANCODE_HOME: return keys::kHome;
    case SDL_SCANCODE_END: return keys::kEnd;
    case SDL_SCANCODE_PAGEUP: return keys::kPgUp;
    case SDL_SCANCODE_PAGEDOWN: return keys::kPgDn;
    case SDL_SCANCODE_UP: return keys::kUp;
    case SDL_SCANCODE_DOWN: return keys::kDown;
    case SDL_SCANCODE_LEFT: return keys::kLeft;
    case SDL_SCANCODE_RIGHT: return keys::kRight;

    default: return 0;
  }
}

}  // namespace sdlhost
