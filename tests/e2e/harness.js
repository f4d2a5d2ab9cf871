// What every page test needs: a temporary world (application folder, home, game folder), stand-in
// remote services on 127.0.0.1, halvik-devserver serving the page, and Debian's Chromium driving it.
// Nothing here reaches beyond 127.0.0.1 or outside the test's temporary folder.
import {spawn} from 'node:child_process';
import {once} from 'node:events';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {after} from 'node:test';
import {chromium} from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repo = path.resolve(here, '../..');
// The build whose programs the tests drive: the dev build unless HVK_BUILD names another.
export const buildDir = path.resolve(repo, process.env.HVK_BUILD || 'build/dev');
const devserver = process.env.HVK_DEVSERVER || path.join(buildDir, 'tools/devserver/halvik-devserver');
const browserPath = process.env.HVK_CHROMIUM || '/usr/bin/chromium';
const shotsDir = path.join(repo, 'build/e2e-screenshots');
export const TOKEN = 't';

// A server on 127.0.0.1 whose routes the test sets: routes['POST /api/x'] = (req, res, body) => ...
// Every request is recorded in `seen` as "METHOD /path".
export async function startStandIn() {
  const routes = {};
  const seen = [];
  const server = http.createServer(async (req, res) => {
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    const body = Buffer.concat(chunks);
    const url = new URL(req.url, 'http://127.0.0.1');
    const key = `${req.method} ${url.pathname}`;
    seen.push(key);
    const route = routes[key];
    if (!route) {
      res.writeHead(404).end('not here');
      return;
    }
    try {
      await route(req, res, body, url);
    } catch (error) {
      if (!res.headersSent) res.writeHead(500);
      res.end(String(error));
    }
  });
  server.keepAliveTimeout = 1000;
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const base = `http://127.0.0.1:${server.address().port}`;
  return {
    base,
    routes,
    seen,
    json(key, value) {
      routes[key] = (req, res) => {
        res.writeHead(200, {'Content-Type': 'application/json; charset=utf-8'}).end(JSON.stringify(value));
      };
    },
    // Serves bytes with Range support; `slow` sends them in small pieces with pauses.
    file(key, bytes, {slow = 0} = {}) {
      routes[key] = async (req, res) => {
        let start = 0;
        const range = /bytes=(\d+)-/.exec(req.headers.range || '');
        if (range) start = Number(range[1]);
        if (start >= bytes.length && bytes.length > 0) {
          res.writeHead(416, {'Content-Range': `bytes */${bytes.length}`}).end();
          return;
        }
        const part = bytes.subarray(start);
        const headers = {'Content-Type': 'application/octet-stream', 'Content-Length': part.length};
        if (range) headers['Content-Range'] = `bytes ${start}-${bytes.length - 1}/${bytes.length}`;
        res.writeHead(range ? 206 : 200, headers);
        if (!slow) {
          res.end(part);
          return;
        }
        for (let at = 0; at < part.length && !res.destroyed; at += 4096) {
          res.write(part.subarray(at, at + 4096));
          await new Promise((resolve) => setTimeout(resolve, slow));
        }
        res.end();
      };
    },
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(resolve);
    }),
  };
}

// A ZIP archive (stored, no compression) of {name: {data, mode}} built here, so tests need no tool.
export function zipOf(files) {
  const crcTable = Array.from({length: 256}, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc32 = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const [name, entry] of Object.entries(files)) {
    const data = Buffer.from(entry.data ?? entry);
    const mode = entry.mode ?? 0o644;
    const nameBytes = Buffer.from(name, 'utf8');
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(0x0800, 6);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE((3 << 8) | 20, 4);  // made on Unix, so the mode below counts
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(0x0800, 8);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(data.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(nameBytes.length, 28);
    central.writeUInt32LE(((0o100000 | mode) << 16) >>> 0, 38);
    central.writeUInt32LE(offset, 42);
    locals.push(local, nameBytes, data);
    centrals.push(central, nameBytes);
    offset += 30 + nameBytes.length + data.length;
  }
  const centralBytes = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(Object.keys(files).length, 8);
  end.writeUInt16LE(Object.keys(files).length, 10);
  end.writeUInt32LE(centralBytes.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, centralBytes, end]);
}

// The game: a real program under the game's executable name (the launcher knows a game process
// by its image name), given "600" as its launch arguments so that it runs until ended.
export const GAME_PROGRAM = fs.readFileSync('/bin/sleep');
export const GAME_ARGS = '600';

export function makeWorld() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'hvk-e2e-'));
  const world = {
    root,
    app: path.join(root, 'app'),
    home: path.join(root, 'home'),
    game: path.join(root, 'home', 'RustedWarfare'),
  };
  for (const dir of [world.app, world.home]) fs.mkdirSync(dir, {recursive: true});
  return world;
}

export function installGame(world) {
  fs.mkdirSync(world.game, {recursive: true});
  const exe = path.join(world.game, 'RustedWarfare.exe');
  fs.writeFileSync(exe, GAME_PROGRAM, {mode: 0o755});
  return exe;
}

// Where remote services are looked for unless a test sets its own: a closed port on 127.0.0.1, so
// that no page visit ever reaches the real services (or even asks the DNS for them).
export const NOWHERE = 'http://127.0.0.1:1';

// Starts halvik-devserver on a free port with the given settings already in config.json.
export async function startDevserver(world, {config = {}, rtsbox = `${NOWHERE}/api/search_bbs.php`} = {}) {
  const settings = {
    disclaimer_seen: true,
    purchase_tip_threshold: 5,
    game_install_path: world.game,
    last_launch_args: GAME_ARGS,
    game_download_primary: `${NOWHERE}/new.zip`,
    game_download_backup: `${NOWHERE}/new.zip`,
    health_service: {base_url: NOWHERE, timeout: 5},
    account: {base_url: NOWHERE, timeout: 5, username: '', token: '', last_backup_at: ''},
    ...config,
  };
  fs.writeFileSync(path.join(world.app, 'config.json'), JSON.stringify(settings, null, 2));
  const args = ['--app-dir', world.app, '--home', world.home, '--port', '0', '--token', TOKEN,
    '--frontend', path.join(repo, 'frontend/dist')];
  if (rtsbox) args.push('--rtsbox-url', rtsbox);
  const child = spawn(devserver, args, {stdio: ['ignore', 'pipe', 'pipe'], env: {...process.env, HOME: world.home}});
  let output = '';
  child.stderr.on('data', (chunk) => { output += chunk; });
  const base = await new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (chunk) => {
      text += chunk;
      const match = /listening on (\S+)/.exec(text);
      if (match) resolve(match[1].replace(/\/$/, ''));
    });
    child.on('exit', (code) => reject(new Error(`devserver ended (${code}): ${output}`)));
  });
  return {
    base,
    url: `${base}/#token=${TOKEN}`,
    async stop() {
      if (child.exitCode !== null) return;
      child.kill('SIGTERM');
      await once(child, 'exit');
    },
  };
}

export async function launchBrowser(world) {
  const profile = path.join(world.root, 'chromium-profile');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: browserPath,
    headless: true,
    viewport: {width: 1280, height: 800},
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  return context;
}

// Sessions not yet ended: a test that timed out never reached its own clean-up, and its browser
// and devserver would keep the test process alive.
const open = new Set();
after(async () => {
  for (const session of [...open]) await session.done();
});

// One test's whole setting; `done()` ends everything it started and removes its folder.
export async function openPage({config, game = false, rtsbox, standIn} = {}) {
  const world = makeWorld();
  if (game) installGame(world);
  const server = await startDevserver(world, {config, rtsbox});
  const context = await launchBrowser(world);
  const page = context.pages()[0] || await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  const session = {
    world, server, context, page, errors, standIn,
    async done() {
      open.delete(session);
      // What the page showed when a test stopped half way helps more than a time-out.
      if (process.env.HVK_E2E_DUMP) {
        console.error(await page.locator('body').innerText().catch(() => ''));
        await page.screenshot({path: path.join(world.root, '..', 'hvk-e2e-last.png')}).catch(() => {});
      }
      await context.close().catch(() => {});
      await server.stop();
      // The game stand-in may still run when a test failed half way.
      endProcessesUnder(world.game);
      fs.rmSync(world.root, {recursive: true, force: true});
    },
  };
  open.add(session);
  await page.goto(server.url);
  await page.locator('#bridge-status[data-state="ok"]').waitFor();
  return session;
}


// Ids of the processes whose executable lies in the folder.
export function gameProcessesUnder(folder) {
  return fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name)).filter((pid) => {
    try {
      return fs.readlinkSync(`/proc/${pid}/exe`).startsWith(folder + path.sep);
    } catch {
      return false;
    }
  });
}

// Ends, by process id, what still runs a program from inside this test's own game folder.
function endProcessesUnder(folder) {
  for (const pid of gameProcessesUnder(folder)) {
    try {
      process.kill(Number(pid), 'SIGKILL');
    } catch {
      // Gone already.
    }
  }
}

export async function showPanel(page, name) {
  await page.click(`[data-nav="${name}"]`);
  await page.locator(`[data-panel="${name}"]:not([hidden])`).waitFor();
}

// A picture of the shown panel at both window sizes, kept as build output for people to look at.
export async function shoot(page, name) {
  fs.mkdirSync(shotsDir, {recursive: true});
  for (const [width, height] of [[1280, 800], [960, 640]]) {
    await page.setViewportSize({width, height});
    await page.screenshot({path: path.join(shotsDir, `${name}-${width}x${height}.png`)});
  }
  await page.setViewportSize({width: 1280, height: 800});
}
