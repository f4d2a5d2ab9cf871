// Community mods from a stand-in account service: the list shows on the first visit, a download
// that fails is retried from its row, its end is named, and each entry is marked installed by its
// own kind.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';
import {openPage, shoot, showPanel, startStandIn, zipOf} from './harness.js';

let service;
before(async () => {
  service = await startStandIn();
});
after(() => service.close());

test('list on first visit; a failed download retried from its row ends installed', async () => {
  let failures = 1;
  service.json('GET /api/status', {ok: true, service: 'mods', version: '1'});
  service.json('GET /api/modsList', {
    items: [{id: 7, title: '重装坦克', kind: 'mod', version: '1.0', uploader: 'p', file_size: 300, downloads: 2}],
    total: 1,
  });
  service.file('GET /files/heavy.rwmod', zipOf({'mod-info.txt': '[mod]\n'}));
  service.routes['GET /api/modsDownload'] = (req, res) => {
    if (failures-- > 0) return void res.writeHead(502).end('bad gateway');
    res.writeHead(302, {Location: `${service.base}/files/heavy.rwmod`}).end();
  };
  const s = await openPage({game: true, config: {account: {base_url: service.base}}});
  try {
    const {page} = s;
    await showPanel(page, 'platform');
    const row = page.locator('#platform-results > li', {hasText: '重装坦克'});
    await row.waitFor();
    const button = row.locator('[data-download-key]');
    await button.click();
    await page.locator('.toast', {hasText: '「重装坦克」下载失败'}).waitFor();
    await button.filter({hasText: '重试'}).waitFor();
    await shoot(page, 'platform-failed');
    await button.click();
    await page.locator('.toast', {hasText: '「重装坦克」下载完成'}).waitFor();
    await button.filter({hasText: '已安装'}).waitFor();
    const units = path.join(s.world.game, 'mods', 'units');
    assert.deepEqual(fs.readdirSync(units).filter((name) => name.endsWith('.rwmod')).length, 1);
    assert.deepEqual(s.errors, []);
  } finally {
    await s.done();
  }
});

test('an upload asked where no window can show a file dialog says so and sends nothing', async () => {
  service.json('GET /api/status', {ok: true});
  service.json('GET /api/modsList', {items: [], total: 0});
  const s = await openPage({game: true, config: {account: {base_url: service.base, username: 'p', token: 'tok'}}});
  try {
    const {page} = s;
    await showPanel(page, 'platform');
    await page.fill('#platform-upload [name="title"]', '我的模组');
    await page.click('#platform-upload [type="submit"]');
    await page.locator('.toast', {hasText: '窗口未就绪'}).waitFor();
    assert.ok(!service.seen.some((request) => request.includes('/api/modsUpload')));
    assert.deepEqual(s.errors, []);
  } finally {
    await s.done();
  }
});

test('in the list of every kind, mods and maps are each marked by their own folder', async () => {
  service.json('GET /api/status', {ok: true});
  service.json('GET /api/modsList', {
    items: [
      {id: 1, title: '沙漠', kind: 'map'},
      {id: 2, title: '坦克', kind: 'map'},
      {id: 3, title: '坦克', kind: 'mod'},
    ],
    total: 3,
  });
  const s = await openPage({game: true, config: {account: {base_url: service.base}}});
  try {
    const {page} = s;
    for (const [folder, name] of [['maps', '沙漠.rwmod'], ['units', '坦克.rwmod']]) {
      fs.mkdirSync(path.join(s.world.game, 'mods', folder), {recursive: true});
      fs.writeFileSync(path.join(s.world.game, 'mods', folder, name), 'x');
    }
    await showPanel(page, 'platform');
    const rows = page.locator('#platform-results > li');
    await rows.nth(2).waitFor();
    const button = (kind, title) => page.locator(`#platform-results > li[data-kind="${kind}"]`, {hasText: title})
      .locator('[data-download-key]');
    await button('map', '沙漠').filter({hasText: '已安装'}).waitFor();
    assert.ok(await button('map', '沙漠').isDisabled());
    assert.equal(await button('map', '坦克').innerText(), '下载', 'a map titled like an installed mod can be downloaded');
    assert.ok(await button('map', '坦克').isEnabled());
    assert.ok(await button('mod', '坦克').isDisabled());
    assert.deepEqual(s.errors, []);
  } finally {
    await s.done();
  }
});
