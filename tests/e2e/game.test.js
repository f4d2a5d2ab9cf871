// The home card's main button through a whole life: install with progress (a failed try first,
// then a retry; a pause that keeps its bytes), launch, no second copy, end; and a picture of every
// panel.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';
import {GAME_PROGRAM, gameProcessesUnder, openPage, shoot, showPanel, startStandIn, zipOf} from './harness.js';

let files;
before(async () => {
  files = await startStandIn();
});
after(() => files.close());

const processesRunning = (folder) => gameProcessesUnder(folder).length;

test('install fails in plain words, is retried, and the main button then launches and ends one copy', async () => {
  const archive = zipOf({'RustedWarfare.exe': {data: GAME_PROGRAM, mode: 0o755}, 'readme.txt': 'x'.repeat(400000)});
  let failNext = true;
  const serveArchive = (files.file('GET /game.zip', archive, {slow: 15}), files.routes['GET /game.zip']);
  files.routes['GET /game.zip'] = (req, res, body, url) => {
    if (failNext) {
      failNext = false;
      res.writeHead(503).end('busy');
      return;
    }
    return serveArchive(req, res, body, url);
  };
  // The mirror tells the archive's size before the download.
  files.routes['HEAD /game.zip'] = (req, res) => {
    res.writeHead(200, {'Content-Type': 'application/zip', 'Content-Length': archive.length}).end();
  };
  const s = await openPage({
    config: {game_download_primary: `${files.base}/game.zip`, game_download_backup: `${files.base}/game.zip`},
  });
  try {
    const {page} = s;
    const main = page.locator('#game-main');
    await assert.doesNotReject(main.filter({hasText: '安装游戏'}).waitFor());
    await assert.equal(await page.locator('#game-state').getAttribute('data-state'), 'warn');

    await main.click();
    const question = page.locator('#message-dialog');
    assert.match(await question.innerText(), new RegExp(s.world.game.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')));
    const kilobytes = (archive.length / 1024).toFixed(1);
    await question.locator('#install-size', {hasText: `安装包大小：${kilobytes} KB`}).waitFor();
    await shoot(page, 'game-install-question');
    await question.getByRole('button', {name: '开始下载'}).click();

    // The first answer is an error: the card says so plainly and offers a retry.
    await page.locator('#install-retry:not([hidden])').waitFor();
    assert.match(await page.locator('#install-text').innerText(), /^安装失败：/);
    assert.doesNotMatch(await page.locator('#install-text').innerText(), /[A-Za-z]{5,}/);
    await shoot(page, 'game-install-failed');

    await page.click('#install-retry');
    await page.locator('#install-text', {hasText: /下载中 · \d+%/}).waitFor();
    assert.equal(await main.innerText(), '正在安装…');
    assert.equal(await page.locator('#game-state').getAttribute('data-state'), 'pending', 'an install under way is no warning');
    assert.ok(await main.isDisabled());
    await shoot(page, 'game-installing');

    await main.filter({hasText: '启动游戏'}).waitFor({timeout: 30000});
    assert.ok(await page.locator('#install-progress').isHidden(), 'a finished install leaves no stale bar');
    assert.equal(await page.locator('#game-state').innerText(), '已找到游戏');
    // The stand-in game carries no version of its own: its date is what is known.
    assert.match(await page.locator('#game-version').innerText(), /^版本未知（游戏文件日期 \d{4}-\d{2}-\d{2}）$/);

    await main.click();
    await main.filter({hasText: '结束游戏'}).waitFor({timeout: 10000});
    assert.equal(await page.locator('#game-running').innerText(), '运行中');
    assert.equal(processesRunning(s.world.game), 1);
    await shoot(page, 'game-running');

    await main.click();
    await main.filter({hasText: '启动游戏'}).waitFor({timeout: 10000});
    assert.equal(processesRunning(s.world.game), 0);
    assert.deepEqual(s.errors, []);
  } finally {
    await s.done();
  }
});

test('an install with no room for its download by the game folder says why and starts nothing', async () => {
  const s = await openPage();
  try {
    const {page, world} = s;
    // Files of the player where the folder for the download would go, beside and inside.
    fs.writeFileSync(path.join(world.home, '_rw_tmp'), 'mine');
    fs.mkdirSync(world.game, {recursive: true});
    fs.writeFileSync(path.join(world.game, '_rw_tmp'), 'mine too');
    const main = page.locator('#game-main');
    await main.filter({hasText: '安装游戏'}).waitFor();
    await main.click();
    await page.locator('#message-dialog').getByRole('button', {name: '开始下载'}).click();
    await page.locator('.toast', {hasText: '无法创建下载用的临时文件夹'}).waitFor();
    assert.equal(await main.innerText(), '安装游戏');
    assert.ok(await page.locator('#install-progress').isHidden());
    assert.equal(fs.readFileSync(path.join(world.home, '_rw_tmp'), 'utf8'), 'mine');
    assert.deepEqual(s.errors, []);
  } finally {
    await s.done();
  }
});

test('the install pauses keeping its bytes and goes on from them; a cancel says it deleted them', async () => {
  const archive = zipOf({'RustedWarfare.exe': {data: GAME_PROGRAM, mode: 0o755}, 'readme.txt': 'y'.repeat(600000)});
  files.file('GET /paused.zip', archive, {slow: 20});
  const serveArchive = files.routes['GET /paused.zip'];
  const ranges = [];
  files.routes['GET /paused.zip'] = (req, res, ...rest) => {
    ranges.push(req.headers.range || '');
    return serveArchive(req, res, ...rest);
  };
  const s = await openPage({config: {game_download_primary: `${files.base}/paused.zip`, game_download_backup: ''}});
  try {
    const {page} = s;
    const main = page.locator('#game-main');
    const text = page.locator('#install-text');
    const partial = path.join(s.world.home, '_rw_tmp', 'rw.zip');
    const startAndPause = async () => {
      await main.filter({hasText: '安装游戏'}).click();
      const question = page.locator('#message-dialog');
      assert.match(await question.innerText(), /可以随时暂停，继续时从断点接着下载；取消会删除已下载的部分/);
      await question.getByRole('button', {name: '开始下载'}).click();
      await text.filter({hasText: /下载中 · \d+%/}).waitFor();
      await page.click('#install-pause');
      await text.filter({hasText: /^已暂停 · \d+%/}).waitFor();
      assert.equal(await main.innerText(), '继续安装');
      assert.ok(await main.isEnabled());
      assert.ok(await page.locator('#install-pause').isHidden());
      assert.ok(await page.locator('#install-resume').isVisible());
      const kept = fs.statSync(partial).size;
      assert.ok(kept > 0 && kept < archive.length, `${kept} of ${archive.length} bytes kept`);
      return kept;
    };

    await startAndPause();
    await shoot(page, 'game-install-paused');
    await page.click('#install-cancel');
    await page.locator('.toast', {hasText: '已取消安装游戏，已下载的部分已删除'}).waitFor();
    await main.filter({hasText: '安装游戏'}).waitFor();
    assert.ok(!fs.existsSync(partial));

    const kept = await startAndPause();
    await main.click();
    await main.filter({hasText: '启动游戏'}).waitFor({timeout: 30000});
    assert.deepEqual(ranges, ['', '', `bytes=${kept}-`]);
    assert.deepEqual(s.errors, []);
  } finally {
    await s.done();
  }
});

test('a game that ends by itself turns the button back within a few seconds', async () => {
  const s = await openPage({game: true});
  try {
    const {page} = s;
    const main = page.locator('#game-main');
    await main.filter({hasText: '启动游戏'}).waitFor();
    // A double click must not start two copies.
    await main.dblclick();
    await main.filter({hasText: '结束游戏'}).waitFor({timeout: 10000});
    await new Promise((resolve) => setTimeout(resolve, 1500));
    const pids = gameProcessesUnder(s.world.game);
    assert.equal(pids.length, 1);
    process.kill(Number(pids[0]), 'SIGKILL');
    await main.filter({hasText: '启动游戏'}).waitFor({timeout: 4000});
    assert.equal(await page.locator('#game-running').innerText(), '未运行');
  } finally {
    await s.done();
  }
});

test('every panel, at both window sizes', async () => {
  const s = await openPage({game: true});
  try {
    for (const panel of ['game', 'resources', 'platform', 'downloads', 'saves', 'diagnose', 'tunnel', 'account',
      'settings']) {
      await showPanel(s.page, panel);
      await new Promise((resolve) => setTimeout(resolve, 300));
      await shoot(s.page, `panel-${panel}`);
    }
    // The dark theme as the player gets it: chosen in settings.
    await s.page.selectOption('[name="theme"]', 'dark');
    for (const panel of ['game', 'settings']) {
      await showPanel(s.page, panel);
      await shoot(s.page, `dark-${panel}`);
    }
    assert.deepEqual(s.errors, []);
  } finally {
    await s.done();
  }
});
