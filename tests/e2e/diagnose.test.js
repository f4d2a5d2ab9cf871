// Diagnosis: items offer their next step in our own words, and a report goes stale visibly.
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {openPage, shoot, showPanel} from './harness.js';

test('a missing game leads to settings, and a later change marks the report stale', async () => {
  const s = await openPage();
  try {
    const {page} = s;
    await showPanel(page, 'diagnose');
    await page.click('#diagnose-run');
    const game = page.locator('#diagnose-items > li', {hasText: '游戏文件'});
    await game.waitFor();
    const text = await game.innerText();
    assert.match(text, /「设置」/);
    assert.doesNotMatch(text, /路径设置/);
    assert.ok(await page.locator('#diagnose-stale').isHidden());
    await shoot(page, 'diagnose-report');

    await game.getByRole('button', {name: '去设置游戏目录'}).click();
    await page.locator('[data-panel="settings"]:not([hidden])').waitFor();
    await page.selectOption('[name="close_behavior"]', 'minimize');
    await page.click('#settings-form [type="submit"]');
    await showPanel(page, 'diagnose');
    await page.locator('#diagnose-stale', {hasText: '设置已更改'}).waitFor();
    assert.deepEqual(s.errors, []);
  } finally {
    await s.done();
  }
});
