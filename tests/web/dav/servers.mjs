// Real WebDAV servers for the browser tests (Debian's Apache, nginx with dav-ext, lighttpd),
// each started with exactly the recipe the teachers' guide quotes (packaging/webdav/), on
// 127.0.0.1 and a free port, in a folder of its own. The recipe's paths are the only thing
// changed: "/srv/kalku3/" becomes the test's folder and the logins file's path the test's
// own file (a login made for the run, its password random).
// SPDX-License-Identifier: GPL-3.0-or-later
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { chmodSync, cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const RECIPES = path.resolve(HERE, '../../../packaging/webdav');

// Each server: its recipe, the logins file the recipe names, the test's config around it,
// its program and how it is started.
export const SERVERS = {
  apache: { recipe: 'apache-kalku3.conf', users: '/etc/apache2/kalku3-jelszavak', base: 'httpd.conf.in', program: '/usr/sbin/apache2',
    args: (conf) => ['-f', conf, '-DFOREGROUND'], test: (conf) => ['-t', '-f', conf] },
  nginx: { recipe: 'nginx-kalku3.conf', users: '/etc/nginx/kalku3-jelszavak', base: 'nginx.conf.in', program: '/usr/sbin/nginx',
    args: (conf, root) => ['-c', conf, '-p', root, '-e', path.join(root, 'error.log')], test: (conf, root) => ['-t', '-c', conf, '-p', root, '-e', path.join(root, 'error.log')] },
  lighttpd: { recipe: 'lighttpd-kalku3.conf', users: '/etc/lighttpd/kalku3-jelszavak', base: 'lighttpd.conf.in', program: '/usr/sbin/lighttpd',
    args: (conf) => ['-D', '-f', conf], test: (conf) => ['-tt', '-f', conf] },
};

// The recipe as a test runs it: the paths under /srv/kalku3/ in `root`, the logins in `users`.
export function recipeText(kind, root, users) {
  const s = SERVERS[kind];
  return readFileSync(path.join(RECIPES, s.recipe), 'utf8').replaceAll('/srv/kalku3/', root + '/').replaceAll('/srv/kalku3', root)
    .replaceAll(s.users, users);
}

export function freePort() {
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

// Starts `kind` serving a copy of `site` at /kalku3/ with the class folder
// /kalku3/listak/CLASS/. `server.folder` is that folder on disk, `server.link` the class
// link, `server.credentials` the login ({username, password}); stop() and start() again keep
// the port and the files.
export async function startServer(kind, site, className) {
  const s = SERVERS[kind];
  assert.ok(existsSync(s.program), `${s.program} is missing: install Debian's ${kind} (make test-web does)`);
  const root = mkdtempSync(path.join(os.tmpdir(), `kalku3-${kind}-`));
  chmodSync(root, 0o755);
  const port = await freePort();
  const asRoot = process.getuid() === 0;
  const user = asRoot ? 'nobody' : os.userInfo().username;
  const group = asRoot ? 'nogroup' : spawnSync('id', ['-gn'], { encoding: 'utf8' }).stdout.trim();
  const credentials = { username: className, password: randomBytes(12).toString('hex') };
  const users = path.join(root, 'users');
  writeFileSync(users, `${credentials.username}:{SHA}${createHash('sha1').update(credentials.password).digest('base64')}\n`);
  chmodSync(users, 0o644);
  for (const dir of ['empty', 'tmp', 'lock', path.join('listak', className)]) mkdirSync(path.join(root, dir), { recursive: true });
  cpSync(site, path.join(root, 'site'), { recursive: true });
  const recipe = path.join(root, s.recipe);
  writeFileSync(recipe, recipeText(kind, root, users));
  const userLine = !asRoot ? '' : kind === 'nginx' ? `user ${user} ${group};` : kind === 'lighttpd' ? `server.username = "${user}"\nserver.groupname = "${group}"` : '';
  const conf = path.join(root, s.base.replace(/\.in$/, ''));
  writeFileSync(conf, readFileSync(path.join(HERE, s.base), 'utf8').replaceAll('@ROOT@', root).replaceAll('@PORT@', String(port))
    .replaceAll('@USER@', user).replaceAll('@GROUP@', group).replaceAll('@RECIPE@', recipe).replaceAll('@USER_LINE@', userLine));
  writeFileSync(path.join(root, 'error.log'), '');
  if (asRoot) spawnSync('chown', ['-R', `${user}:${group}`, path.join(root, 'listak'), path.join(root, 'tmp'), path.join(root, 'lock'), path.join(root, 'error.log')]);
  const folder = path.join(root, 'listak', className);
  const base = `http://127.0.0.1:${port}/kalku3/`;
  const server = {
    kind, root, port, folder, credentials, child: null, base,
    dav: `${base}listak/${className}/`,
    link: `${base}index.html?osztaly=listak/${className}/`,
    auth: 'Basic ' + Buffer.from(`${credentials.username}:${credentials.password}`).toString('base64'),
    // The server's own check of its config (apache2 -t, nginx -t, lighttpd -tt).
    configTest: () => spawnSync(s.program, s.test(conf, root), { encoding: 'utf8' }),
    async start() {
      server.child = spawn(s.program, s.args(conf, root), { stdio: ['ignore', 'ignore', 'pipe'] });
      let errors = '';
      server.child.stderr.on('data', (d) => { errors += d; });
      for (let i = 0; i < 200 && !(await answers(port)); ++i) {
        if (server.child.exitCode !== null) break;
        await new Promise((r) => setTimeout(r, 25));
      }
      assert.ok(await answers(port), `${kind} did not start: ${errors}${readLog()}`);
    },
    async stop() {
      if (!server.child || server.child.exitCode !== null) return;
      const gone = new Promise((resolve) => server.child.once('exit', resolve));
      server.child.kill('SIGTERM');
      await gone;
      for (let i = 0; i < 200 && (await answers(port)); ++i) await new Promise((r) => setTimeout(r, 25));
    },
    async close() {
      await server.stop();
      rmSync(root, { recursive: true, force: true });
    },
    file: (name) => readFileSync(path.join(folder, name)),
    // Another class folder beside the first: {folder, dav, link}.
    addClass(name) {
      const dir = path.join(root, 'listak', name);
      mkdirSync(dir, { recursive: true });
      if (asRoot) spawnSync('chown', [`${user}:${group}`, dir]);
      return { folder: dir, dav: `${base}listak/${name}/`, link: `${base}index.html?osztaly=listak/${name}/`,
        file: (file) => readFileSync(path.join(dir, file)) };
    },
    log: readLog,
    // A request with the class's login.
    fetch: (name, init = {}) => fetch(server.dav + name, { ...init, headers: { Authorization: server.auth, ...(init.headers || {}) } }),
  };
  function readLog() {
    try { return readFileSync(path.join(root, 'error.log'), 'utf8'); } catch { return ''; }
  }
  await server.start();
  return server;
}
