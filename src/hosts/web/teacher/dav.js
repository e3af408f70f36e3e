// A class folder on the page's own server (WebDAV): listed with PROPFIND (Depth 1), its
// files read with GET, with the browser's own login. Nothing is written, and nothing is
// asked of another server.
// SPDX-License-Identifier: GPL-3.0-or-later

import { kindOf } from './source.js';
import { T } from './texts.js';

// The folder an address names ({url} or {error}). A relative address is read from the
// site's top, where the game's page is, so the `osztaly` of the pupils' link names the same
// folder here.
export function folderUrl(asked) {
  if (!/^https?:$/.test(location.protocol)) return { error: T.fromFile };
  let url;
  try {
    url = new URL(asked.endsWith('/') ? asked : asked + '/', new URL('../', location.href));
  } catch {
    return { error: T.notUrl(asked) };
  }
  if (url.origin !== location.origin) return { error: T.otherOrigin(asked) };
  url.search = '';
  url.hash = '';
  return { url };
}

const LISTING = '<?xml version="1.0" encoding="utf-8"?>' +
    '<propfind xmlns="DAV:"><prop><resourcetype/><getcontentlength/></prop></propfind>';

// The names of the files directly in the folder at `url`.
async function listFolder(url) {
  let response;
  try {
    response = await fetch(url, { method: 'PROPFIND', headers: { Depth: '1', 'Content-Type': 'application/xml; charset=utf-8' },
      body: LISTING, cache: 'no-store', credentials: 'same-origin' });
  } catch (e) {
    throw new Error(T.unreachable(), { cause: e });
  }
  if (response.status !== 207) throw new Error(T.noListing(response.status));
  const doc = new DOMParser().parseFromString(await response.text(), 'application/xml');
  // Servers escape a path's characters each their own way (Apache keeps "&" and "(", another
  // escapes them): paths are compared unescaped.
  const plain = (path) => {
    try {
      return decodeURIComponent(path);
    } catch {
      return null;  // not UTF-8: not one of the class folder's
    }
  };
  const folder = plain(url.pathname);
  const names = [];
  for (const item of doc.getElementsByTagNameNS('DAV:', 'response')) {
    const href = item.getElementsByTagNameNS('DAV:', 'href')[0]?.textContent;
    if (!href || item.getElementsByTagNameNS('DAV:', 'collection').length) continue;
    const at = new URL(href.trim(), url);
    const path = plain(at.pathname);
    if (at.origin !== url.origin || path === null || !path.startsWith(folder)) continue;
    const rest = path.slice(folder.length);
    if (rest && !rest.includes('/')) names.push(rest);
  }
  return names;
}

async function getBytes(url) {
  const response = await fetch(url, { cache: 'no-store', credentials: 'same-origin' });
  if (!response.ok) return null;  // gone since the listing (a cache replaced): left out
  return new Uint8Array(await response.arrayBuffer());
}

// The folder at `url` read: {className, files: [{name, bytes}]}.
export async function davFolder(url) {
  const names = (await listFolder(url)).filter(kindOf);
  const files = [];
  // A few at a time: a year's folder holds hundreds of small files.
  for (let i = 0; i < names.length; i += 8) {
    const batch = names.slice(i, i + 8);
    const got = await Promise.all(batch.map((name) => getBytes(new URL(encodeURIComponent(name), url)).catch(() => null)));
    got.forEach((bytes, k) => { if (bytes) files.push({ name: batch[k], bytes }); });
  }
  const parts = url.pathname.split('/').filter(Boolean);
  return { className: parts.length ? decodeURIComponent(parts[parts.length - 1]) : '', files };
}
