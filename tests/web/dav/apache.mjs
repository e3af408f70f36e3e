// A real Apache for the browser tests: the site and a WebDAV class folder on 127.0.0.1, from
// a config of our own, started and stopped by the test.
// SPDX-License-Identifier: GPL-3.0-or-later
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const APACHE = process.env.APACHE || '/usr/sbin/apache2';

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

async function answers(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

// Apache serving a copy of `site` with the class folder `listak/CLASS/` (WebDAV, writable by
// the server's user). `apache.folder` is that folder on disk, `apache.base` the site's
// address; stop() and start() again keep the port and the files.
export async function startApache(site, className) {
  assert.ok(existsSync(APACHE), `${APACHE} is missing: install Debian's apache2 (make test-web does)`);
  const root = mkdtempSync(path.join(os.tmpdir(), 'kalku3-apache-'));
  chmodSync(root, 0o755);
  const port = await freePort();
  const user = process.getuid() === 0 ? 'nobody' : os.userInfo().username;
  const group = process.getuid() === 0 ? 'nogroup' : spawnSync('id', ['-gn'], { encoding: 'utf8' }).stdout.trim();
  writeFileSync(path.join(root, 'httpd.conf'), readFileSync(path.join(HERE, 'httpd.conf.in'), 'utf8')
    .replaceAll('@ROOT@', root).replaceAll('@PORT@', String(port)).replaceAll('@USER@', user).replaceAll('@GROUP@', group));
  cpSync(site, path.join(root, 'site'), { recursive: true });
  const folder = path.join(root, 'site', 'listak', className);
  mkdirSync(folder, { recursive: true });
  // The server's user writes the class folder (and so may the tests' runner, as root).
  mkdirSync(path.join(root, 'davlock-dir'), { recursive: true });
  if (process.getuid() === 0) {
    spawnSync('chown', ['-R', `${user}:${group}`, path.join(root, 'site', 'listak'), path.join(root, 'davlock-dir')]);
  }
  const apache = {
    root, port, folder, child: null,
    base: `http://127.0.0.1:${port}/`,
    link: `http://127.0.0.1:${port}/index.html?osztaly=listak/${className}/`,
    async start() {
      apache.child = spawn(APACHE, ['-f', path.join(root, 'httpd.conf'), '-DFOREGROUND'], { stdio: ['ignore', 'ignore', 'pipe'] });
      let errors = '';
      apache.child.stderr.on('data', (d) => { errors += d; });
      for (let i = 0; i < 100 && !(await answers(port)); ++i) {
        if (apache.child.exitCode !== null) break;
        await new Promise((r) => setTimeout(r, 50));
      }
      assert.ok(await answers(port), `apache did not start: ${errors}${readLog()}`);
    },
    async stop() {
      if (!apache.child || apache.child.exitCode !== null) return;
      const gone = new Promise((resolve) => apache.child.once('exit', resolve));
      apache.child.kill('SIGTERM');
      await gone;
      for (let i = 0; i < 100 && (await answers(port)); ++i) await new Promise((r) => setTimeout(r, 50));
    },
    async close() {
      await apache.stop();
      rmSync(root, { recursive: true, force: true });
    },
    file: (name) => readFileSync(path.join(folder, name)),
  };
  function readLog() {
    try { return readFileSync(path.join(root, 'error.log'), 'utf8'); } catch { return ''; }
  }
  await apache.start();
  return apache;
}
