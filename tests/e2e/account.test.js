// The account against a stand-in service: the challenge comes by itself, a wrong answer is shown
// by its field, sign-in works, a backup reaches the service, and restoring asks first.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';
import {openPage, shoot, showPanel, startStandIn} from './harness.js';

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
