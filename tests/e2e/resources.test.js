// Mods and maps from a stand-in resource site: the list loads by itself, a download ends with an
// installed mark and a notice naming it, a failed download offers a retry that works, a paused one
// goes on, and a canceled one says so and offers to download again.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';
import {openPage, shoot, showPanel, startStandIn, zipOf} from './harness.js';

let site;
before(async () => {
  site = await startStandIn();
});
after(() => site.close());

const MOD = zipOf({'mod-info.txt': '[mod]\ntitle: Tank\n', 'units/tank.ini': '[core]\n'});
const MAP = Buffer.from('<?xml version="1.0" encoding="UTF-8"?>\n<map version="1.0"></map>\n');

function siteWith(items) {
  site.routes['POST /api/search_bbs.php'] = (req, res, body) => {
    const form = new URLSearchParams(body.toString());
    const answer = form.get('page') === '1' ? {code: 200, message: 'ok', data: items(form)} : null;
    res.writeHead(200, {'Content-Type': answer ? 'application/json' : 'text/html'});
    res.end(answer ? JSON.stringify(answer) : '<html>暂无数据</html>');
  };
}

test('search, download, installed; a failed download is retried; a paused one goes on; a canceled one downloaded again', async () => {
  let mapFailures = 1;
  site.file('GET /files/tank.rwmod', MOD);
  site.file('GET /files/slow.rwmod', Buffer.alloc(3 * 1024 * 1024, 7), {slow: 50});
  site.file('GET /files/island.tmx', MAP);
  const serveMap = site.routes['GET /files/island.tmx'];
  site.routes['GET /files/island.tmx'] = (req, res, ...rest) => {
    if (mapFailures-- > 0) return void res.writeHead(500).end('down');
    return serveMap(req, res, ...rest);
  };
  siteWith((form) => (form.get('bbs_id') === '4'
    ? [
        {title: '坦克包 v1.2', downurl: `${site.base}/files/tank.rwmod`, img: '', bbsurl: `${site.base}/t/1`},
        {title: '慢速模组', downurl: `${site.base}/files/slow.rwmod`},
        {title: '没有链接的模组', downurl: ''},
      ]
    : [{title: '海岛', downurl: `${site.base}/files/island.tmx`}]));

  const s = await openPage({game: true, rtsbox: `${site.base}/api/search_bbs.php`});
  try {
    const {page} = s;
    await showPanel(page, 'resources');
    // The newest resources show without a click.
    const rows = page.locator('#search-results > li');
    await rows.first().waitFor();
    assert.equal(await rows.count(), 3);
    const noLink = rows.filter({hasText: '没有链接的模组'});
    assert.ok(await noLink.locator('button[data-key]').isDisabled());
    assert.match(await noLink.innerText(), /没有下载链接/);
    await shoot(page, 'resources-results');

    const tank = rows.filter({hasText: '坦克包'}).locator('button[data-key]');
    await tank.click();
    await page.locator('.toast', {hasText: '「坦克包 v1.2」下载完成'}).waitFor();
    await page.locator('#search-results > li', {hasText: '坦克包'}).locator('button[data-key]', {hasText: '已安装'}).waitFor();
    assert.ok(fs.existsSync(path.join(s.world.game, 'mods/units/坦克包 v1.2.rwmod')));
    assert.equal(await page.locator('.toast', {hasText: /^下载完成$/}).count(), 0, 'the launcher\'s nameless notice is not shown');

    // Cancel, then the same row downloads again.
    const slow = rows.filter({hasText: '慢速模组'}).locator('button[data-key]');
    await slow.click();
    await page.locator('#search-results button[data-key]', {hasText: /下载中/}).waitFor();
    assert.equal(await page.locator('#downloads-badge').innerText(), '1');
    await showPanel(page, 'downloads');
    const slowRow = page.locator('#downloads-list > li', {hasText: '慢速模组'});
    await slowRow.locator('.meta', {hasText: /\d+%.*剩余/}).waitFor();
    await shoot(page, 'downloads-running');
    // A pause keeps the row, and its bytes, until it goes on.
    await slowRow.getByRole('button', {name: '暂停'}).click();
    await slowRow.locator('.meta', {hasText: /^已暂停 · \d+%/}).waitFor();
    assert.equal(await page.locator('#downloads-badge').innerText(), '1', 'a paused download is not over');
    await shoot(page, 'downloads-paused');
    await showPanel(page, 'resources');
    await rows.filter({hasText: '慢速模组'}).locator('button[data-key]', {hasText: '继续下载'}).waitFor();
    await showPanel(page, 'downloads');
    await slowRow.getByRole('button', {name: '继续'}).click();
    await slowRow.locator('.meta', {hasText: /^下载中/}).waitFor();
    await slowRow.getByRole('button', {name: '取消'}).click();
    await page.locator('.toast', {hasText: '已取消下载「慢速模组」，已下载的部分已删除'}).waitFor();
    await slowRow.getByRole('button', {name: '重新下载'}).waitFor();
    assert.ok(await page.locator('#downloads-badge').isHidden(), 'no active download, no badge');
    await showPanel(page, 'resources');
    await rows.filter({hasText: '慢速模组'}).locator('button[data-key]', {hasText: '重新下载'}).waitFor();
    await rows.filter({hasText: '慢速模组'}).locator('button[data-key]').click();
    await rows.filter({hasText: '慢速模组'}).locator('button[data-key]', {hasText: /下载中/}).waitFor();
    await showPanel(page, 'downloads');
    await slowRow.getByRole('button', {name: '取消'}).click();
    await slowRow.getByRole('button', {name: '重新下载'}).waitFor();

    // A failed map download: plain words, the raw text beneath, a retry that installs it.
    await showPanel(page, 'resources');
    await page.click('[data-kind="map"]');
    const island = page.locator('#search-results > li', {hasText: '海岛'}).locator('button[data-key]');
    await island.click();
    await page.locator('.toast', {hasText: '「海岛」下载失败'}).waitFor();
    await island.filter({hasText: '重试'}).waitFor();
    await showPanel(page, 'downloads');
    const mapRow = page.locator('#downloads-list > li', {hasText: '海岛'});
    assert.match(await mapRow.locator('.meta').innerText(), /^失败：服务器暂时出错/);
    assert.match(await mapRow.locator('.detail').innerText(), /500/);
    await shoot(page, 'downloads-failed');
    await mapRow.getByRole('button', {name: '重试'}).click();
    await page.locator('.toast', {hasText: '「海岛」下载完成'}).waitFor();
    assert.ok(fs.existsSync(path.join(s.world.game, 'mods/maps/海岛.tmx')));

    // A finished row offers the folder its file went to (not clicked: it would reach the desktop).
    await mapRow.getByRole('button', {name: '打开文件夹'}).waitFor();
    assert.ok(await slowRow.getByRole('button', {name: '打开文件夹'}).isHidden(), 'a canceled row has no folder to show');

    // Finished rows can be cleared, for good: a reloaded page does not bring them back.
    await page.click('#downloads-clear');
    await page.locator('#downloads-empty').waitFor();
    assert.equal(await page.locator('#downloads-list > li').count(), 0);
    assert.deepEqual(await page.evaluate(() => window.hvk.api.get_downloads()), []);
    await page.reload();
    await page.locator('#bridge-status[data-state="ok"]').waitFor();
    await showPanel(page, 'downloads');
    assert.equal(await page.locator('#downloads-list > li').count(), 0);
    assert.ok(await page.locator('#downloads-empty').isVisible());
    assert.ok(await page.locator('#downloads-badge').isHidden());
    assert.deepEqual(s.errors, []);
  } finally {
    await s.done();
  }
});

test('a failing search says so in plain words, with the site\'s text beneath', async () => {
  site.json('POST /api/search_bbs.php', {code: 500, message: 'db down'});
  const s = await openPage({game: true, rtsbox: `${site.base}/api/search_bbs.php`});
  try {
    await showPanel(s.page, 'resources');
    const status = s.page.locator('#search-status');
    await status.filter({hasText: '资源站暂时出了问题'}).waitFor();
    assert.match(await status.innerText(), /code=500/);
  } finally {
    await s.done();
  }
});

test('a site that is down says so, not that nothing was found', async () => {
  site.routes['POST /api/search_bbs.php'] = (req, res) => {
    res.writeHead(502, {'Content-Type': 'text/html'}).end('<html><body><h1>502 Bad Gateway</h1></body></html>');
  };
  const s = await openPage({game: true, rtsbox: `${site.base}/api/search_bbs.php`});
  try {
    await showPanel(s.page, 'resources');
    const status = s.page.locator('#search-status');
    await status.filter({hasText: '资源站暂时无法访问'}).waitFor();
    assert.doesNotMatch(await status.innerText(), /没有找到/);
    assert.match(await status.innerText(), /502/);
    assert.deepEqual(s.errors, []);
  } finally {
    await s.done();
  }
});
