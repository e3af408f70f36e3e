// A name in the list as the game stores it (CWI-2: code page 437 with the Hungarian letters
// it lacks in eight of its places) made text.
// SPDX-License-Identifier: GPL-3.0-or-later

const HIGH = 'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐' +
    '└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';
const HUNGARIAN = { 0x8d: 'Í', 0x8f: 'Á', 0x93: 'ő', 0x95: 'Ó', 0x96: 'ű', 0x97: 'Ú', 0x98: 'Ű', 0xa7: 'Ő' };

// The character of one byte; a control byte (never typed into a name) is U+FFFD.
export function cwi2Char(byte) {
  if (byte >= 0x80) return HUNGARIAN[byte] || HIGH[byte - 0x80];
  if (byte < 0x20 || byte === 0x7f) return '\ufffd';
  return String.fromCharCode(byte);
}

// The text of CWI-2 bytes.
export function cwi2Text(bytes) {
  let text = '';
  for (const byte of bytes) text += cwi2Char(byte);
  return text;
}

// The ten entries of a 250-byte list, rank 1 first: {place, name, moves, seconds}, read as
// the game reads them (a length above 20 is 20; moves signed, seconds unsigned).
export function listEntries(list) {
  const view = new DataView(list.buffer, list.byteOffset, list.byteLength);
  const out = [];
  for (let rank = 0; rank < 10; ++rank) {
    const at = rank * 25;
    const length = Math.min(list[at], 20);
    out.push({
      place: rank + 1,
      name: cwi2Text(list.subarray(at + 1, at + 1 + length)),
      moves: view.getInt16(at + 21, true),
      seconds: view.getUint16(at + 23, true),
    });
  }
  return out;
}
