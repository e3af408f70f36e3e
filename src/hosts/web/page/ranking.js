// The best-pupils list's 250 bytes and its ranking rule, for lists the program does not hold
// itself: a class list read again from its server, a loaded list joined to this one.
//
// Ten 25-byte records, rank 1 first: a length byte and 20 name bytes (CWI-2), the moves
// (signed) and the seconds (unsigned), little-endian. A result goes below every entry
// better than or equal to it; the entries below it move down one place and the last leaves.
// SPDX-License-Identifier: GPL-3.0-or-later

export const LIST_BYTES = 250;
const RECORD = 25;

function view(list) { return new DataView(list.buffer, list.byteOffset, LIST_BYTES); }

// The record at `rank` (1..10): {length, name (bytes), moves, seconds}.
export function record(list, rank) {
  const at = (rank - 1) * RECORD, v = view(list);
  const length = Math.min(list[at], 20);
  return { length, name: list.slice(at + 1, at + 1 + length), moves: v.getInt16(at + 21, true), seconds: v.getUint16(at + 23, true) };
}

function better(moves, seconds, entry) {
  return moves < entry.moves || (moves == entry.moves && seconds < entry.seconds);
}

// A copy of the first 250 bytes of `bytes`, with a name length above 20 read as 20, as
// the program reads a list.
export function readList(bytes) {
  const list = new Uint8Array(LIST_BYTES);
  list.set(bytes.subarray(0, LIST_BYTES));
  for (let at = 0; at < LIST_BYTES; at += RECORD) if (list[at] > 20) list[at] = 20;
  return list;
}

// Enters a result into `list` (changed in place) by the ranking rule, as the program's merge
// does: its rank, or 0 when it is not better than rank 10.
export function enter(list, moves, seconds, name) {
  if (!better(moves, seconds, record(list, 10))) return 0;
  let r = 10;
  while (r >= 1 && better(moves, seconds, record(list, r))) {
    if (r > 1) list.copyWithin((r - 1) * RECORD, (r - 2) * RECORD, (r - 1) * RECORD);
    r -= 1;
  }
  const at = r * RECORD;
  const v = view(list);
  v.setInt16(at + 21, moves, true);
  v.setUint16(at + 23, seconds, true);
  const length = Math.min(name.length, 20);
  list[at] = length;
  list.set(name.subarray(0, length), at + 1);
  return r + 1;
}

function sameEntry(a, b) {
  return a.moves == b.moves && a.seconds == b.seconds && a.length == b.length && a.name.every((c, i) => c == b.name[i]);
}

// `into` (a copy) with the entries of `other` that it lacks entered by the ranking rule.
export function join(into, other) {
  const list = readList(into);
  const theirs = readList(other);
  for (let rank = 1; rank <= 10; ++rank) {
    const entry = record(theirs, rank);
    let known = false;
    for (let mine = 1; mine <= 10 && !known; ++mine) known = sameEntry(entry, record(list, mine));
    if (!known) enter(list, entry.moves, entry.seconds, entry.name);
  }
  return list;
}

// Whether two lists hold the same bytes.
export function sameList(a, b) {
  if (!a || !b || a.length != b.length) return false;
  return a.every((byte, i) => byte == b[i]);
}
