// The frame and the settings: the close question names what exiting would end, a launcher that
// has gone is said so, the disclaimer needs an answer, settings round-trip, and deleting the
// game's files asks first.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';
import {openPage, shoot, showPanel} from './harness.js';

test('the close question says that a running game would end with the launcher', async () => {
  const s = await openPage({game: true});
  try {
    const {page} = s;
    const main = page.locator('#game-main');
    await main.filter({hasText: '启动游戏'}).waitFor();
    await page.click('[data-window="close"]');
    const dialog = page.locator('#close-dialog');
    await dialog.waitFor();
    assert.ok(await page.locator('#close-consequences').isHidden(), 'nothing to lose, nothing said');
    await dialog.getByRole('button', {name: '取消'}).click();

    await main.click();
    await main.filter({hasText: '结束游戏'}).waitFor({timeout: 10000});
    await page.click('[data-window="close"]');
    await page.locator('#close-consequences', {hasText: '退出启动器会同时结束游戏'}).waitFor();
    await shoot(page, 'close-question');
    await dialog.getByRole('button', {name: '取消'}).click();
    await main.click();
    await main.filter({hasText: '启动游戏'}).waitFor({timeout: 10000});
  } finally {
    await s.done();
  }
});

test('a launcher that has gone is said once, in the status line, and later calls raise no notices', async () => {
  const s = await openPage({game: true});
  try {
    const {page} = s;
    await page.locator('#game-main').filter({hasText: '启动游戏'}).waitFor();
    await s.server.stop();

    // What the player does next: ask again, look at other panels.
    await page.click('#refresh-game');
    const status = page.locator('#bridge-status[data-state="error"]', {hasText: '与启动器的连接已断开'});
    await status.waitFor();
    await page.click('#refresh-game');
    await showPanel(page, 'saves');
    await showPanel(page, 'resources');
    await page.waitForFunction(() => !document.getElementById('search-status').textContent.includes('正在搜索'));
    await showPanel(page, 'game');
    await page.click('#refresh-game');
    await page.locator('#refresh-game:not([disabled])').waitFor();
    await shoot(page, 'connection-lost');

    const toasts = await page.locator('.toast').allInnerTexts();
    assert.ok(toasts.every((text) => !/Failed to fetch|操作没有完成/.test(text)), toasts.join(' | '));
    assert.ok(toasts.filter((text) => text.includes('连接已断开')).length <= 1, toasts.join(' | '));
    assert.ok(await status.isVisible());
    assert.deepEqual(s.errors, []);
  } finally {
    await s.done();
  }
});

test('Escape does not dismiss the disclaimer; acknowledging it is remembered', async () => {
  const s = await openPage({config: {disclaimer_seen: false}});
  try {
    const {page} = s;
    const dialog = page.locator('#message-dialog');
    await dialog.filter({hasText: '使用须知'}).waitFor();
    await page.keyboard.press('Escape');
    await dialog.filter({hasText: '使用须知'}).waitFor();
    await dialog.getByRole('button', {name: '我已知晓'}).click();
    await page.waitForFunction(() => window.hvk.api.get_disclaimer_required().then((r) => r === false));
  } finally {
    await s.done();
  }
});

test('settings: a quoted path loses its quotes, a folder without the game is said at once, the size is remembered', async () => {
  const s = await openPage({game: true});
  try {
    const {page} = s;
    await showPanel(page, 'settings');
    const empty = s.world.root + '/empty folder';
    await page.fill('[name="game_install_path"]', `  “${empty}”  `);
    await page.click('#settings-form [type="submit"]');
    await page.locator('#settings-status[data-state="warn"]', {hasText: '没有找到游戏'}).waitFor();
    assert.equal(await page.inputValue('[name="game_install_path"]'), empty);
    const stored = await page.evaluate(() => window.hvk.api.get_config());
    assert.equal(stored.game_install_path, empty);

    await page.setViewportSize({width: 1100, height: 700});
    await page.waitForFunction(() => window.hvk.api.get_config().then((c) => c.window?.width === 1100 && c.window?.height === 700));
    await page.waitForFunction(() => document.querySelector('[name="window_width"]').value === '1100');
    await shoot(page, 'settings');
  } finally {
    await s.done();
  }
});

test('settings: minimizing on launch is a setting that survives a reload; the folder picker needs a window', async () => {
  const s = await openPage({game: true});
  try {
    const {page} = s;
    await showPanel(page, 'settings');
    const minimize = page.locator('[name="minimize_on_launch"]');
    assert.ok(await minimize.isChecked(), 'on by default, as before');
    await minimize.uncheck();
    await page.click('#settings-form [type="submit"]');
    await page.locator('#settings-status[data-state="ok"]', {hasText: '设置已保存'}).waitFor();
    assert.equal((await page.evaluate(() => window.hvk.api.get_config())).minimize_on_launch, false);

    await page.reload();
    await page.locator('#bridge-status[data-state="ok"]').waitFor();
    await showPanel(page, 'settings');
    assert.equal(await minimize.isChecked(), false);

    // The development server has no window, so no dialog: it says so and the field is untouched.
    const before = await page.inputValue('[name="game_install_path"]');
    await page.getByRole('button', {name: '浏览…'}).click();
    await page.locator('.toast', {hasText: '窗口未就绪'}).waitFor();
    assert.equal(await page.inputValue('[name="game_install_path"]'), before);
    assert.deepEqual(s.errors, []);
  } finally {
    await s.done();
  }
});

test('deleting the game\'s mods sits apart, says what goes, and asks first', async () => {
  const s = await openPage({game: true});
  try {
    const {page} = s;
    const mod = path.join(s.world.game, 'mods', 'units', 'tank.rwmod');
    fs.mkdirSync(path.dirname(mod), {recursive: true});
    fs.writeFileSync(mod, 'mod');
    await showPanel(page, 'settings');
    const zone = page.locator('.danger-zone');
    await zone.locator('input[value="mods"]').check();
    await zone.getByRole('button', {name: '删除所选…'}).click();
    const question = page.locator('#message-dialog');
    await question.filter({hasText: '全部模组'}).waitFor();
    assert.match(await question.innerText(), /无法恢复/);
    await question.getByRole('button', {name: '取消'}).click();
    assert.ok(fs.existsSync(mod), 'nothing goes without a yes');

    await zone.getByRole('button', {name: '删除所选…'}).click();
    await question.getByRole('button', {name: '永久删除'}).click();
    await page.locator('.toast', {hasText: '已清除：模组 1 个'}).waitFor();
    assert.ok(!fs.existsSync(mod));
    assert.deepEqual(s.errors, []);
  } finally {
    await s.done();
  }
});
