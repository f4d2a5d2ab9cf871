// The account against a stand-in service: the challenge comes by itself, a wrong answer is shown
// by its field, sign-in works, a backup reaches the service, and restoring asks first. A backup
// the service did not take says it stayed on this machine; a restore says what it wrote back and
// offers the listed mods and maps for download.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';
import {openPage, shoot, showPanel, startStandIn, zipOf} from './harness.js';

let service;
const uploads = [];
before(async () => {
  service = await startStandIn();
  let round = 0;
  service.routes['GET /api/auth/captcha'] = (req, res) => {
    round += 1;
    res.writeHead(200, {'Content-Type': 'application/json'});
    res.end(JSON.stringify({ok: true, captcha_id: `c${round}`, question: `${round} + 2 = ?`}));
  };
  service.routes['POST /api/auth/login'] = (req, res, body) => {
    const sent = JSON.parse(body.toString());
    const expected = String(Number(sent.captcha_id.slice(1)) + 2);
    const answer = sent.captcha_answer === expected && sent.password === 'secret'
      ? {ok: true, username: sent.username, token: 'token-1'}
      : {ok: false, error: sent.captcha_answer === expected ? '用户名或密码错误' : '验证码错误'};
    res.writeHead(200, {'Content-Type': 'application/json'}).end(JSON.stringify(answer));
  };
  service.routes['PUT /api/profile'] = (req, res, body) => {
    uploads.push({auth: req.headers.authorization, body: JSON.parse(body.toString())});
    res.writeHead(200, {'Content-Type': 'application/json'}).end(JSON.stringify({ok: true, updated_at: '2026-01-02 03:04:05'}));
  };
  service.json('GET /api/profile', {ok: true, preferences_xml: '<map><string name="name">x</string></map>', mods: []});
});
after(() => service.close());

test('challenge fetched by itself, wrong answer by its field, sign-in, cloud backup, restore asks', async () => {
  const s = await openPage({game: true, config: {account: {base_url: service.base}}});
  try {
    const {page} = s;
    fs.writeFileSync(path.join(s.world.game, 'preferences.xml'), '<map><string name="name">me</string></map>');
    await showPanel(page, 'account');
    const challenge = page.locator('#captcha-challenge');
    await challenge.filter({hasText: '= ?'}).waitFor();

    await page.fill('#login-form [name="username"]', 'player');
    await page.fill('#login-form [name="password"]', 'secret');
    await page.fill('#login-form [name="captcha_answer"]', '999');
    await page.click('#login-submit');
    const captchaError = page.locator('[data-error-for="captcha_answer"]');
    await captchaError.filter({hasText: '验证码错误'}).waitFor();
    await shoot(page, 'account-wrong-captcha');
    // A new challenge replaced the used one.
    await challenge.filter({hasText: '2 + 2 = ?'}).waitFor();

    await page.fill('#login-form [name="captcha_answer"]', '4');
    await page.click('#login-submit');
    await page.locator('#account-state', {hasText: '已登录：player'}).waitFor();
    assert.match(await page.locator('#account-backup-status').innerText(), /还没有备份过/);

    await page.click('#account-backup');
    await page.locator('#account-backup-status', {hasText: '上次备份：2026-01-02 03:04:05'}).waitFor();
    assert.equal(uploads.length, 1);
    assert.equal(uploads[0].auth, 'Bearer token-1');
    assert.match(uploads[0].body.preferences_xml, /me/);
    await page.locator('.toast[data-kind="success"]', {hasText: '已备份到云端'}).waitFor();

    await page.click('#account-restore');
    const question = page.locator('#message-dialog');
    assert.match(await question.innerText(), /preferences\.xml/);
    await question.getByRole('button', {name: '取消'}).click();
    assert.ok(!service.seen.includes('GET /api/profile'), 'nothing restored without a yes');
    await page.click('#account-restore');
    await question.getByRole('button', {name: '覆盖并恢复'}).click();
    await page.locator('.toast', {hasText: '已恢复游戏数据'}).waitFor();
    assert.deepEqual(s.errors, []);
  } finally {
    await s.done();
  }
});

test('a backup the service did not take stays local and says so; a restore says what it did and downloads the list', async () => {
  const other = await startStandIn();
  // The service is gone mid-answer: nothing reaches it.
  other.routes['GET /api/profile'] = (req) => req.socket.destroy();
  other.routes['PUT /api/profile'] = (req) => req.socket.destroy();
  other.file('GET /files/tank.rwmod', zipOf({'mod-info.txt': '[mod]\n'}));
  other.file('GET /files/island.rwmod', zipOf({'map.tmx': '<map/>'}));
  other.routes['GET /api/modsDownload'] = (req, res, body, url) => {
    assert.equal(url.searchParams.get('mod_id'), '9');
    res.writeHead(302, {Location: `${other.base}/files/island.rwmod`}).end();
  };
  const s = await openPage({game: true, config: {account: {base_url: other.base, username: 'p', token: 'tok'}}});
  try {
    const {page} = s;
    await showPanel(page, 'account');
    await page.locator('#account-state', {hasText: '已登录：p'}).waitFor();

    await page.click('#account-backup');
    const fallback = page.locator('.toast[data-kind="warning"]', {hasText: '没能备份到云端：这份备份只保存在本机'});
    await fallback.waitFor();
    assert.match(await fallback.innerText(), /只备份了模组和地图列表/);
    assert.equal(await page.locator('.toast[data-kind="success"]').count(), 0);
    assert.ok(fs.existsSync(path.join(s.world.app, 'data', 'local_backup.json')));

    const question = page.locator('#message-dialog');
    // An empty copy on the service restores nothing, and says so.
    other.json('GET /api/profile', {ok: true, preferences_xml: '', mods: []});
    await page.click('#account-restore');
    await question.getByRole('button', {name: '覆盖并恢复'}).click();
    await page.locator('.toast[data-kind="warning"]', {hasText: '没有恢复任何内容：云端备份是空的'}).waitFor();
    assert.equal(await page.locator('.toast', {hasText: '已恢复游戏数据'}).count(), 0);

    other.json('GET /api/profile', {
      ok: true,
      preferences_xml: '',
      mods: [
        {title: '坦克', url: `${other.base}/files/tank.rwmod`, kind: 'mod'},
        {title: '岛屿', url: `${other.base}/api/modsDownload?mod_id=9`, kind: 'map'},
        {title: '坏链接', url: 'file:///etc/passwd', kind: 'mod'},
      ],
    });
    await page.click('#account-restore');
    await question.getByRole('button', {name: '覆盖并恢复'}).click();
    await page.locator('.toast[data-kind="warning"]', {hasText: '2 个模组和地图可以重新下载'}).waitFor();
    const box = page.locator('#account-restored');
    assert.match(await box.innerText(), /云端备份里没有身份文件/);
    assert.match(await box.innerText(), /有 1 项没有可用的下载链接/);
    await shoot(page, 'account-restored');

    const rows = box.locator('#account-restored-mods > li');
    assert.equal(await rows.count(), 2);
    await rows.filter({hasText: '坦克'}).locator('button').click();
    await page.locator('.toast', {hasText: '「坦克」下载完成'}).waitFor();
    await rows.filter({hasText: '坦克'}).locator('button', {hasText: '已安装'}).waitFor();
    await page.click('#account-restored-all');
    await page.locator('.toast', {hasText: '「岛屿」下载完成'}).waitFor();
    await rows.filter({hasText: '岛屿'}).locator('button', {hasText: '已安装'}).waitFor();
    assert.ok(fs.existsSync(path.join(s.world.game, 'mods', 'units', '坦克.rwmod')));
    assert.ok(fs.existsSync(path.join(s.world.game, 'mods', 'maps', '岛屿.rwmod')));
    assert.ok(!other.seen.includes('GET /etc/passwd'));
    assert.deepEqual(s.errors, []);
  } finally {
    await s.done();
    await other.close();
  }
});
