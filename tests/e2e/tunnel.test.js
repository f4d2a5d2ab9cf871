// The tunnel: a client that keeps running is started and stopped; one that exits at once is
// reported as not started, in plain words, with its own output beneath.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';
import {openPage, shoot, showPanel} from './harness.js';

// The stand-in client is a script in the place where the program looks for the supplied one.
function placeClient(world, script) {
  const folder = path.join(world.app, 'binaries', 'frpc');
  fs.mkdirSync(folder, {recursive: true});
  fs.writeFileSync(path.join(folder, 'frpc'), script, {mode: 0o755});
  fs.writeFileSync(path.join(folder, 'frpc.exe'), script, {mode: 0o755});
}

const TUNNEL = {frp: {server_addr: '127.0.0.1', server_port: 7000}};

test('a client that keeps running: started, the join address shown, stopped', async () => {
  const s = await openPage({config: TUNNEL});
  try {
    placeClient(s.world, '#!/bin/sh\necho "[I] [rw-game] start proxy success"\nexec sleep 600\n');
    const {page} = s;
    await showPanel(page, 'tunnel');
    await page.click('#tunnel-start');
    await page.locator('.toast', {hasText: '联机穿透已启动'}).waitFor();
    await page.locator('#tunnel-state', {hasText: '运行中'}).waitFor();
    assert.match(await page.locator('#tunnel-join').innerText(), /127\.0\.0\.1/);
    await shoot(page, 'tunnel-running');
    await page.click('#tunnel-stop');
    await page.locator('#tunnel-state', {hasText: '未运行'}).waitFor();
  } finally {
    // A client left running by a failed step is ended through the page, which started it.
    await s.page.evaluate(() => window.hvk.api.stop_frp()).catch(() => {});
    await s.done();
  }
});

test('a client that exits at once is not reported as started', async () => {
  const s = await openPage({config: TUNNEL});
  try {
    placeClient(s.world, '#!/bin/sh\necho "[E] login to the server failed: connection refused"\nexit 1\n');
    const {page} = s;
    await showPanel(page, 'tunnel');
    await page.click('#tunnel-start');
    await page.locator('.toast', {hasText: '联机穿透客户端启动后又退出了'}).waitFor();
    await page.locator('.toast-detail', {hasText: 'login to the server failed'}).waitFor();
    assert.equal(await page.locator('.toast', {hasText: '联机穿透已启动'}).count(), 0);
    await page.locator('#tunnel-state', {hasText: '已退出'}).waitFor();
    assert.match(await page.locator('#tunnel-detail').innerText(), /启动后又退出了/);
    assert.match(await page.locator('#tunnel-log').innerText(), /login to the server failed/);
    await shoot(page, 'tunnel-exited');
  } finally {
    await s.done();
  }
});

test('no client at all: a next step, not a developer message', async () => {
  const s = await openPage({config: TUNNEL});
  try {
    await showPanel(s.page, 'tunnel');
    await s.page.click('#tunnel-start');
    const toast = s.page.locator('.toast', {hasText: '没有找到联机穿透客户端程序'});
    await toast.waitFor();
    assert.match(await toast.innerText(), /binaries\/frpc/);
  } finally {
    await s.done();
  }
});
