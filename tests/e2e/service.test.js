// The community path against the real account service (service/): register from the page,
// back the player data up to it, find a mod another player uploaded, download it into the game and
// leave feedback on it.
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import {after, before, test} from 'node:test';
import {buildDir, openPage, shoot, showPanel, zipOf} from './harness.js';

const BINARY = path.join(buildDir, 'service/halvik-service');

let service;
let base;
let dataDir;

before(async () => {
  dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'hvk-e2e-service-'));
  service = spawn(BINARY, ['--listen', '127.0.0.1:0', '--data', dataDir], {stdio: ['ignore', 'pipe', 'ignore']});
  const lines = readline.createInterface({input: service.stdout});
  const first = await new Promise((resolve, reject) => {
    lines.once('line', resolve);
    service.once('exit', (code) => reject(new Error(`halvik-service ended with ${code}`)));
  });
  base = first.match(/listening on (http:\/\/127\.0\.0\.1:\d+)/)[1];
});

after(() => {
  service?.kill('SIGTERM');
  fs.rmSync(dataDir, {recursive: true, force: true});
});

function solve(question) {
  const [, a, op, b] = question.match(/(\d+)\s*([+-])\s*(\d+)/);
  return String(op === '+' ? Number(a) + Number(b) : Number(a) - Number(b));
}

async function api(method, route, {token, json, body} = {}) {
  const headers = {};
  if (token) headers.Authorization = `Bearer ${token}`;
  if (json) headers['Content-Type'] = 'application/json';
  const answer = await fetch(`${base}${route}`, {method, headers, body: json ? JSON.stringify(json) : body});
  return answer.json();
}

// Another player, who uploads through the service's own interface (the development server has no
// file dialog to upload with).
async function uploadAsAnotherPlayer(title) {
  const challenge = await api('GET', '/api/auth/captcha');
  const account = await api('POST', '/api/auth/register', {json: {
    username: 'uploader', password: 'uploader-pass',
    captcha_id: challenge.captcha_id, captcha_answer: solve(challenge.question),
  }});
  assert.equal(account.ok, true, JSON.stringify(account));
  const query = new URLSearchParams({title, kind: 'mod', version: '1.2', description: '装甲更厚', file_name: 'heavy.rwmod'});
  const uploaded = await api('POST', `/api/modsUpload?${query}`, {
    token: account.token, body: zipOf({'mod-info.txt': '[mod]\ntitle: heavy\n'}),
  });
  assert.equal(uploaded.ok, true, JSON.stringify(uploaded));
}

test('register, cloud backup, a community mod downloaded into the game, feedback', async () => {
  await uploadAsAnotherPlayer('重装坦克');
  const s = await openPage({game: true, config: {account: {base_url: base}}});
  try {
    const {page} = s;
    fs.writeFileSync(path.join(s.world.game, 'preferences.xml'), '<map><string name="name">player</string></map>');

    await showPanel(page, 'account');
    await page.click('#login-mode');
    const challenge = page.locator('#captcha-challenge');
    await challenge.filter({hasText: '= ?'}).waitFor();
    await page.fill('#login-form [name="username"]', 'player');
    await page.fill('#login-form [name="password"]', 'player-pass');
    await page.fill('#login-form [name="captcha_answer"]', solve(await challenge.innerText()));
    await page.click('#login-submit');
    await page.locator('#account-state', {hasText: '已登录：player'}).waitFor();

    await page.click('#account-backup');
    await page.locator('#account-backup-status', {hasText: '上次备份'}).waitFor();
    assert.equal((await api('GET', '/api/health')).users_total, 2);

    await showPanel(page, 'platform');
    const row = page.locator('#platform-results > li', {hasText: '重装坦克'});
    await row.waitFor();
    await row.locator('[data-download-key]').click();
    await page.locator('.toast', {hasText: '「重装坦克」下载完成'}).waitFor();
    await row.locator('[data-download-key]').filter({hasText: '已安装'}).waitFor();
    const units = path.join(s.world.game, 'mods', 'units');
    assert.equal(fs.readdirSync(units).filter((name) => name.endsWith('.rwmod')).length, 1);

    await row.getByRole('button', {name: '详情'}).click();
    await page.locator('#platform-detail').waitFor();
    await page.fill('#platform-feedback-form [name="content"]', '很好用，谢谢！');
    await page.click('#platform-feedback-form [type="submit"]');
    await page.locator('#platform-feedbacks', {hasText: '很好用，谢谢！'}).waitFor();
    await shoot(page, 'platform-real-service');

    const listed = await api('GET', '/api/modsList?keyword=重装');
    assert.equal(listed.items[0].downloads, 1);
    assert.deepEqual(s.errors, []);
  } finally {
    await s.done();
  }
});
