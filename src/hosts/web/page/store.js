// What the page keeps in this device's storage beside the program's folder: small JSON
// values in localStorage, or in memory where it may not be used.
// SPDX-License-Identifier: GPL-3.0-or-later

const memory = new Map();

// The value kept under `name`, or `fallback`.
export function load(name, fallback) {
  try {
    const text = localStorage.getItem('kalku3.' + name);
    return text === null ? fallback : JSON.parse(text);
  } catch (e) {
    return memory.has(name) ? memory.get(name) : fallback;
  }
}

// Keeps `value` under `name`.
export function keep(name, value) {
  memory.set(name, value);
  try {
    localStorage.setItem('kalku3.' + name, JSON.stringify(value));
  } catch (e) {
    // kept in memory only
  }
}

// This device's label for the log: "böngésző" and a short id kept here.
export function deviceLabel() {
  let id = load('device', null);
  if (!id) {
    id = Array.from(crypto.getRandomValues(new Uint8Array(3)), (b) => b.toString(16).padStart(2, '0')).join('');
    keep('device', id);
  }
  return 'böngésző ' + id;
}
