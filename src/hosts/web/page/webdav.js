// A file in a class folder on the school's server (WebDAV): read with its version (ETag),
// written only over the version read, with the browser's own login (no password here).
// SPDX-License-Identifier: GPL-3.0-or-later

// Reads `url`: {status, bytes (null unless 2xx), etag}. Throws when the server does not
// answer.
export async function getFile(url) {
  const response = await fetch(url, { method: 'GET', cache: 'no-store', credentials: 'same-origin' });
  const bytes = response.ok ? new Uint8Array(await response.arrayBuffer()) : null;
  return { status: response.status, bytes, etag: response.headers.get('ETag'), modified: response.headers.get('Last-Modified') };
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Writes `bytes` to `url` only if the file there is still the version read, `version`
// ({etag, modified} as getFile gave them; null: only if there is none yet). Its HTTP status:
// 2xx written, 412 someone wrote it meanwhile.
export async function putFile(url, bytes, version, type) {
  const headers = { 'Content-Type': type };
  if (!version) {
    headers['If-None-Match'] = '*';
  } else if (version.etag) {
    headers['If-Match'] = version.etag;
  } else if (version.modified) {
    headers['If-Unmodified-Since'] = version.modified;  // a server without versions: its time stamp
  }
  const response = await fetch(url, { method: 'PUT', body: bytes, headers, cache: 'no-store', credentials: 'same-origin' });
  return response.status;
}

// Reads a file, changes it with `change(bytes or null for none)` (null: nothing to write)
// and writes it over the version read; read again and changed again while another device
// wrote it first. True when written, false when there was nothing to write. Throws with the
// HTTP status on another answer.
export async function updateFile(url, change, type) {
  for (let tries = 0; tries < 30; ++tries) {
    const got = await getFile(url);
    if (!got.bytes && got.status != 404) throw new Error('HTTP ' + got.status);
    // A weak version (Apache's for a file changed within the last second) never matches:
    // the strong one comes a moment later.
    if (got.etag && got.etag.startsWith('W/')) {
      await pause(600);
      continue;
    }
    const body = change(got.bytes);
    if (!body) return false;
    const status = await putFile(url, body, got.status == 404 ? null : got, type);
    if (status >= 200 && status < 300) return true;
    if (status != 412) throw new Error('HTTP ' + status);
    await pause(50 + Math.random() * 250);  // another device wrote first: its turn, then ours
  }
  throw new Error('the file changes too often');
}
