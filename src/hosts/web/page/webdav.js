// The class folder on the school's server (WebDAV), with the browser's own login (no
// password here): the folder listed (PROPFIND), files read (GET), created once (PUT with
// If-None-Match: *, which some servers ignore: nothing relies on it), caches written over
// (PUT) and a writer's own folded files deleted (DELETE). No call relies on ETags or
// If-Match. No DOM here.
// SPDX-License-Identifier: GPL-3.0-or-later

// What went wrong, for the line under the picture: `kind` is offline (no answer),
// missing (404), denied (401, 403), nodav (the server answers, but not as a WebDAV folder),
// server (5xx) or other; `status` the HTTP status (0 without an answer).
export class DavError extends Error {
  constructor(kind, status, what) {
    super(what + ': ' + (status ? 'HTTP ' + status : 'no answer'));
    this.kind = kind;
    this.status = status;
  }
}

export function errorKind(status) {
  if (status === 404 || status === 410) return 'missing';
  if (status === 401 || status === 403) return 'denied';
  if (status === 405 || status === 501) return 'nodav';
  if (status >= 500) return 'server';
  return 'other';
}

async function send(url, init, what) {
  try {
    return await fetch(url, { cache: 'no-store', credentials: 'same-origin', redirect: 'follow', ...init });
  } catch (e) {
    throw new DavError('offline', 0, what);
  }
}

const PROPFIND_BODY = '<?xml version="1.0" encoding="utf-8"?>\n' +
    '<D:propfind xmlns:D="DAV:"><D:prop><D:resourcetype/><D:getcontentlength/><D:getlastmodified/></D:prop></D:propfind>\n';

// The names of the files in the folder `url` (ending with /), from PROPFIND Depth: 1, with
// `modified` a Map of each one's time (ms; NaN where the server gave none). Anything but a
// 207 multistatus is no WebDAV folder.
export async function listFolder(url) {
  const response = await send(url, { method: 'PROPFIND', headers: { Depth: '1', 'Content-Type': 'application/xml; charset=utf-8' },
    body: PROPFIND_BODY }, 'PROPFIND');
  const text = await response.text().catch(() => '');
  if (response.status !== 207) {
    const kind = response.ok ? 'nodav' : errorKind(response.status);
    throw new DavError(kind, response.status, 'PROPFIND');
  }
  if (!/multistatus/i.test(text)) throw new DavError('nodav', response.status, 'PROPFIND');
  const folder = decodeURIComponent(new URL(url).pathname);
  const names = [];
  names.modified = new Map();
  const tag = (name) => '<(?:[A-Za-z][\\w.-]*:)?' + name + '(?:\\s[^>]*)?>([^<]*)</(?:[A-Za-z][\\w.-]*:)?' + name + '\\s*>';
  for (const block of text.split(/<(?:[A-Za-z][\w.-]*:)?response[\s>]/).slice(1)) {
    const href = new RegExp(tag('href')).exec(block);
    if (!href) continue;
    let path = href[1].trim().replace(/&amp;/g, '&').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&apos;/g, "'");
    try {
      path = decodeURIComponent(new URL(path, url).pathname);
    } catch (e) {
      continue;
    }
    if (!path.startsWith(folder) || path.length === folder.length) continue;
    const rest = path.slice(folder.length);
    if (!rest || rest.slice(0, -1).includes('/') || rest.endsWith('/')) continue;
    names.push(rest);
    const modified = new RegExp(tag('getlastmodified')).exec(block);
    names.modified.set(rest, modified ? Date.parse(modified[1].trim()) : NaN);
  }
  return names;
}

// Reads `url`: its bytes, or null when there is none (404). Throws on any other failure.
export async function getFile(url) {
  const response = await send(url, { method: 'GET' }, 'GET');
  if (response.status === 404) return null;
  if (!response.ok) throw new DavError(errorKind(response.status), response.status, 'GET');
  return new Uint8Array(await response.arrayBuffer());
}

// Writes `bytes` to `url`; `createOnly` asks the server to refuse when the file is there
// (412). Returns the status for 2xx and 412; throws on any other.
export async function putFile(url, bytes, type, createOnly) {
  const headers = { 'Content-Type': type };
  if (createOnly) headers['If-None-Match'] = '*';
  const response = await send(url, { method: 'PUT', body: bytes, headers }, 'PUT');
  if (response.ok || response.status === 412) return response.status;
  throw new DavError(errorKind(response.status), response.status, 'PUT');
}

// Deletes `url`; a file already gone is no failure.
export async function deleteFile(url) {
  const response = await send(url, { method: 'DELETE' }, 'DELETE');
  if (response.ok || response.status === 404) return;
  throw new DavError(errorKind(response.status), response.status, 'DELETE');
}
