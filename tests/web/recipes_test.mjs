// The WebDAV recipes of packaging/webdav/ as the teachers' guide gives them: quoted there
// byte for byte, accepted by each server's own config check, and serving what they promise:
// the game's page for everyone (compressed, the WebAssembly with its type), the class folder
// only with the class's login, only the game's methods and file names written, and what is
// stored there never run by a browser.
// SPDX-License-Identifier: GPL-3.0-or-later
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { RECIPES, SERVERS, startServer } from './dav/servers.mjs';
import { ROOT, SITE } from './helpers.mjs';

test('docs/teachers.md quotes every recipe as the file holds it', () => {
  const guide = readFileSync(path.join(ROOT, 'docs/teachers.md'), 'utf8');
  for (const { recipe } of Object.values(SERVERS)) {
    const file = readFileSync(path.join(RECIPES, recipe), 'utf8');
    const marker = `<!-- packaging/webdav/${recipe} -->\n`;
    let at = guide.indexOf(marker), quotes = 0;
    for (; at >= 0; at = guide.indexOf(marker, at + 1)) {
      const block = /^```[a-z]*\n([\s\S]*?)^```$/m.exec(guide.slice(at + marker.length));
      assert.ok(block && block.index === 0, `${recipe}: a fenced block right after its marker`);
      assert.equal(block[1], file, `${recipe}: the guide's quote is the file`);
      ++quotes;
    }
    assert.ok(quotes >= 2, `${recipe}: quoted in both halves of the guide (${quotes})`);
  }
});

const servers = {};
before(async () => {
  for (const kind of Object.keys(SERVERS)) servers[kind] = await startServer(kind, SITE, '5b');
});
after(async () => {
  for (const s of Object.values(servers)) await s.close();
});

// Each request: what it is, how it is made (with the login unless `anonymous`), the status
// it must get.
const REQUESTS = [
  ['the folder listed without the login', { method: 'PROPFIND', headers: { Depth: '1' }, anonymous: true }, '', [401]],
  ['the folder listed', { method: 'PROPFIND', headers: { Depth: '1' } }, '', [207]],
  ['a writer file created', { method: 'PUT', body: 'x\n' }, 'kalku3-e-web-aaaaaaaaaaaaaaaa-1rabcdef.txt', [201]],
  ['the list written', { method: 'PUT', body: 'x' }, 'kalku3.dat', [201, 204]],
  ['the log written', { method: 'PUT', body: 'x' }, 'kalku3-naplo.csv', [201, 204]],
  ['a page put in the folder', { method: 'PUT', body: '<script>alert(1)</script>' }, 'x.html', [403]],
  ['a script put in the folder', { method: 'PUT', body: 'alert(1)' }, 'kalku3-e-x.js', [403]],
  ['a folder made', { method: 'MKCOL' }, 'sub/', [403, 405]],
  ['a file moved', { method: 'MOVE', headers: { Destination: '@DAV@kalku3.dat' } }, 'kalku3-e-web-aaaaaaaaaaaaaaaa-1rabcdef.txt', [403, 405]],
  ['a file copied', { method: 'COPY', headers: { Destination: '@DAV@kalku3-e-web-b-1.txt' } }, 'kalku3-e-web-aaaaaaaaaaaaaaaa-1rabcdef.txt', [403, 405]],
  ['a file locked', { method: 'LOCK', body: '<?xml version="1.0"?><D:lockinfo xmlns:D="DAV:"><D:lockscope><D:exclusive/></D:lockscope><D:locktype><D:write/></D:locktype></D:lockinfo>' }, 'kalku3.dat', [403, 405]],
  ['the site\'s page written', { method: 'PUT', body: 'x', site: true }, 'index.html', [403, 405, 501]],
  ['a writer file deleted', { method: 'DELETE' }, 'kalku3-e-web-aaaaaaaaaaaaaaaa-1rabcdef.txt', [200, 204]],
];

for (const kind of Object.keys(SERVERS)) {
  test(`${kind}: the recipe passes the server's own check and serves what it promises`, async () => {
    const s = servers[kind];
    const check = s.configTest();
    assert.equal(check.status, 0, `${kind}'s config check: ${check.stdout}${check.stderr}`);
    for (const [what, how, name, statuses] of REQUESTS) {
      const headers = { ...(how.headers || {}) };
      if (headers.Destination) headers.Destination = headers.Destination.replace('@DAV@', s.dav);
      if (!how.anonymous) headers.Authorization = s.auth;
      const response = await fetch((how.site ? s.base : s.dav) + name, { method: how.method, body: how.body, headers });
      await response.arrayBuffer();
      assert.ok(statuses.includes(response.status), `${kind}, ${what}: HTTP ${response.status}, not ${statuses}`);
    }
    const stored = await s.fetch('kalku3.dat');
    assert.equal(stored.headers.get('x-content-type-options'), 'nosniff', `${kind}: stored files are not sniffed`);
    assert.match(stored.headers.get('content-security-policy') || '', /sandbox/, `${kind}: stored files run nothing`);
    for (const [file, type] of [['index.html', /text\/html/], ['page.js', /javascript/], ['kalku3.wasm', /^application\/wasm/]]) {
      const got = await fetch(s.base + file, { headers: { 'Accept-Encoding': 'gzip' } });
      await got.arrayBuffer();
      assert.equal(got.status, 200, `${kind}: ${file}`);
      assert.match(got.headers.get('content-type') || '', type, `${kind}: ${file}'s type`);
      assert.equal(got.headers.get('content-encoding'), 'gzip', `${kind}: ${file} compressed`);
    }
  });
}
