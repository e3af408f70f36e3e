// A small static server for the browser build: node serve.mjs [FOLDER] [PORT]
// (FOLDER defaults to build-web/site, PORT to $PORT or 8080; 0 takes a free port). It
// listens on 127.0.0.1 only, serves the folder's files with their types (application/wasm
// for .wasm, which the browser needs for streaming compilation), answers a folder with its
// index.html and nothing else, and never serves outside the folder. Text and WebAssembly go
// compressed (brotli or gzip, as the browser accepts, with Vary: Accept-Encoding), each
// file compressed once while it stays the same.
// SPDX-License-Identifier: GPL-3.0-or-later
import { constants } from 'node:fs';
import { open, realpath, stat } from 'node:fs/promises';
import { createServer } from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import zlib from 'node:zlib';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
  '.dat': 'application/octet-stream',
  '.css': 'text/css; charset=utf-8',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.txt': 'text/plain; charset=utf-8',
};

const HOST = '127.0.0.1';

// The types worth compressing (PNG and the score file are compressed already, or tiny).
const COMPRESSED = new Set(['.html', '.js', '.mjs', '.wasm', '.css', '.webmanifest', '.txt']);
const ENCODERS = {
  br: promisify(zlib.brotliCompress),
  gzip: (bytes) => promisify(zlib.gzip)(bytes, { level: 9 }),
};

// The encoding to send for a request's Accept-Encoding: br, gzip or null (none; q=0 refuses).
export function chooseEncoding(header) {
  const accepted = new Map();
  for (const part of String(header || '').split(',')) {
    const [name, ...params] = part.trim().toLowerCase().split(';');
    const q = params.map((p) => /^\s*q=([\d.]+)\s*$/.exec(p)).find(Boolean);
    if (name) accepted.set(name, q ? Number(q[1]) : 1);
  }
  const ok = (name) => (accepted.get(name) ?? accepted.get('*') ?? 0) > 0;
  return ok('br') ? 'br' : ok('gzip') ? 'gzip' : null;
}

// Compressed bytes by file, as it was when compressed (its device, inode, time and size):
// a changed file is compressed again. At most CACHE_BYTES are kept.
const CACHE_BYTES = 64 << 20;
const cache = new Map();
let cached = 0;
async function compressed(found, encoding) {
  const { info } = found;
  const key = `${encoding}:${info.dev}:${info.ino}:${info.mtimeMs}:${info.size}`;
  let bytes = cache.get(key);
  if (!bytes) {
    bytes = await ENCODERS[encoding](await found.handle.readFile());
    cache.set(key, bytes);
    cached += bytes.length;
    for (const [old, value] of cache) {
      if (cached <= CACHE_BYTES) break;
      cache.delete(old);
      cached -= value.length;
    }
  }
  return bytes;
}

function refuse(res, code, text) {
  res.writeHead(code, { 'Content-Type': 'text/plain; charset=utf-8', 'Content-Length': Buffer.byteLength(text) });
  res.end(text);
}

// Opens the regular file at `file` without blocking on anything else in its place; returns
// the open handle with its stat, or null.
async function openRegular(file) {
  let handle;
  try {
    handle = await open(file, constants.O_RDONLY | constants.O_NONBLOCK | constants.O_NOCTTY);
    const info = await handle.stat();
    return { handle, info };
  } catch {
    await handle?.close();
    return null;
  }
}

// The same file: what a path names now and what an open handle holds.
const same = (a, b) => a.dev === b.dev && a.ino === b.ino;

// The file a request's path names inside `root` (a real path), opened, or null. The file is
// opened first and then checked: its real path lies inside the folder, and that path names
// the very file that was opened, so a link changed between the check and the open can never
// lead out of the folder.
async function resolve(root, urlPath) {
  let decoded;
  try {
    decoded = decodeURIComponent(urlPath);
  } catch {
    return null;
  }
  if (decoded.includes('\0')) return null;
  let file = path.resolve(root, '.' + path.posix.normalize('/' + decoded));
  if (file !== root && !file.startsWith(root + path.sep)) return null;
  let opened = await openRegular(file);
  if (opened && opened.info.isDirectory()) {
    await opened.handle.close();
    file = path.join(file, 'index.html');
    opened = await openRegular(file);
  }
  if (!opened) return null;
  try {
    const real = await realpath(file);
    if (opened.info.isFile() && real.startsWith(root + path.sep) && same(await stat(real), opened.info))
      return { file, handle: opened.handle, size: opened.info.size, info: opened.info };
  } catch {
    // gone meanwhile
  }
  await opened.handle.close();
  return null;
}

// Starts serving `folder` on 127.0.0.1:`port`; resolves to the server once it listens.
export async function serve(folder, port) {
  const root = await realpath(folder);
  const server = createServer(async (req, res) => {
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.setHeader('Allow', 'GET, HEAD');
      return refuse(res, 405, 'Method not allowed\n');
    }
    const urlPath = (req.url || '/').split('?')[0].split('#')[0];
    const found = await resolve(root, urlPath);
    if (!found) return refuse(res, 404, 'Not found\n');
    const ext = path.extname(found.file).toLowerCase();
    const headers = {
      'Content-Type': TYPES[ext] || 'application/octet-stream',
      'Content-Length': found.size,
      'Cache-Control': 'no-cache',
      'X-Content-Type-Options': 'nosniff',
    };
    const encoding = COMPRESSED.has(ext) && found.size > 512 ? chooseEncoding(req.headers['accept-encoding']) : null;
    if (COMPRESSED.has(ext)) headers.Vary = 'Accept-Encoding';
    if (encoding) {
      let bytes;
      try {
        bytes = await compressed(found, encoding);
      } catch {
        await found.handle.close();
        return refuse(res, 500, 'Cannot read the file\n');
      }
      await found.handle.close();
      res.writeHead(200, { ...headers, 'Content-Encoding': encoding, 'Content-Length': bytes.length });
      return res.end(req.method === 'HEAD' ? undefined : bytes);
    }
    res.writeHead(200, headers);
    if (req.method === 'HEAD') {
      await found.handle.close();
      return res.end();
    }
    // The stream reads the handle that was checked, and closes it at its end.
    const stream = found.handle.createReadStream({ end: Math.max(found.size - 1, 0), autoClose: true });
    stream.on('error', () => res.destroy());
    res.on('close', () => stream.destroy());
    stream.pipe(res);
  });
  await new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(port, HOST, ok);
  });
  return server;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const folder = process.argv[2] || 'build-web/site';
  const port = Number(process.argv[3] ?? process.env.PORT ?? 8080);
  if (!Number.isInteger(port) || port < 0 || port > 65535) {
    console.error(`serve.mjs: not a port: ${process.argv[3] ?? process.env.PORT}`);
    process.exit(2);
  }
  try {
    const server = await serve(folder, port);
    console.log(`kalku3: http://${HOST}:${server.address().port}/  (${folder}; Ctrl-C stops)`);
  } catch (e) {
    console.error(`serve.mjs: cannot serve ${folder} on ${HOST}:${port}: ${e.message}`);
    process.exit(1);
  }
  for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => process.exit(0));
}
