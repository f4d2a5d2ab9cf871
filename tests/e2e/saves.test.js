// Saves: a row click ticks its box, the sub-folder shows, a backup restores a deleted save, the
// restore question says what it overwrites, and saves whose folder is missing go to the game's.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';
import {openPage, shoot, showPanel} from './harness.js';

test('back up a save, lose it, restore it', async () => {
  const s = await openPage({game: true});
  try {
    const saves = path.join(s.world.game, 'saves');
    fs.mkdirSync(path.join(saves, 'campaign'), {recursive: true});
    fs.writeFileSync(path.join(saves, 'skirmish.rwsave'), 'first');
    fs.writeFileSync(path.join(saves, 'campaign', 'mission1.rwsave'), 'second');
    const {page} = s;
    await showPanel(page, 'saves');
    const row = page.locator('#saves-table tbody tr', {hasText: 'mission1.rwsave'});
    await row.waitFor();
    assert.match(await row.innerText(), /campaign\//);
    await row.locator('td.name').click();
    assert.ok(await row.locator('input[type="checkbox"]').isChecked());
    await page.click('#saves-backup');
    const backup = page.locator('#backups-list > li').first();
    await backup.waitFor();
    assert.match(await backup.innerText(), /1 个文件/);
    await shoot(page, 'saves');

    fs.rmSync(path.join(saves, 'campaign', 'mission1.rwsave'));
    await page.click('#saves-refresh');
    await row.waitFor({state: 'detached'});
    await backup.getByRole('button', {name: '恢复'}).click();
    const question = page.locator('#message-dialog');
    // The lost save is all the backup holds: nothing present is written over.
    assert.match(await question.innerText(), /1 个存档.*不会覆盖任何当前存档/s);
    await question.getByRole('button', {name: '覆盖并恢复'}).click();
    await row.waitFor();
    assert.equal(fs.readFileSync(path.join(saves, 'campaign', 'mission1.rwsave'), 'utf8'), 'second');

    // Now it is there again: the question names it, and a "cancel" leaves it as it is.
    fs.writeFileSync(path.join(saves, 'campaign', 'mission1.rwsave'), 'newer');
    await backup.getByRole('button', {name: '恢复'}).click();
    await question.locator('#restore-overwrites li', {hasText: 'campaign/mission1.rwsave（游戏目录）'}).waitFor();
    assert.equal(await question.locator('#restore-overwrites li').count(), 1);
    await shoot(page, 'saves-restore-question');
    await question.getByRole('button', {name: '取消'}).click();
    assert.equal(fs.readFileSync(path.join(saves, 'campaign', 'mission1.rwsave'), 'utf8'), 'newer');
    assert.deepEqual(s.errors, []);
  } finally {
    await s.done();
  }
});

test('Documents saves taken to a machine without that folder are offered the game folder', async () => {
  const s = await openPage({game: true});
  try {
    const gameSaves = path.join(s.world.game, 'saves');
    const documents = path.join(s.world.home, 'Documents', 'Rusted Warfare', 'saves');
    fs.mkdirSync(gameSaves, {recursive: true});
    fs.mkdirSync(documents, {recursive: true});
    fs.writeFileSync(path.join(gameSaves, 'g.rwsave'), 'game');
    fs.writeFileSync(path.join(documents, 'd.rwsave'), 'documents');
    const {page} = s;
    await showPanel(page, 'saves');
    await page.locator('#saves-table tbody tr', {hasText: 'd.rwsave'}).waitFor();
    await page.click('#saves-backup-all');
    const backup = page.locator('#backups-list > li').first();
    await backup.waitFor();

    // A new machine: no Documents saves folder, and a save of that name already in the game's.
    fs.rmSync(path.join(s.world.home, 'Documents'), {recursive: true});
    fs.writeFileSync(path.join(gameSaves, 'd.rwsave'), 'local');
    await page.click('#saves-refresh');
    // Both lists are read again before the button is given back.
    await page.locator('#saves-refresh:enabled').waitFor();
    await page.locator('#saves-table tbody tr', {hasText: '我的文档'}).waitFor({state: 'detached'});
    await backup.getByRole('button', {name: '恢复'}).click();
    const question = page.locator('#message-dialog');
    assert.match(await question.locator('#restore-missing-folder').innerText(),
      /没有「我的文档」中的存档目录，其中 1 个存档原在那里，将恢复到游戏目录的存档文件夹/);
    // Where it lands now is what it writes over.
    assert.deepEqual(await question.locator('#restore-overwrites li').allInnerTexts(),
      ['d.rwsave（游戏目录）', 'g.rwsave（游戏目录）']);
    await shoot(page, 'saves-restore-missing-folder');
    await question.getByRole('button', {name: '覆盖并恢复'}).click();
    await page.locator('.toast', {hasText: '已恢复 2 个存档'}).waitFor();
    assert.equal(fs.readFileSync(path.join(gameSaves, 'd.rwsave'), 'utf8'), 'documents');
    assert.equal(fs.existsSync(path.join(s.world.home, 'Documents')), false);
    assert.deepEqual(s.errors, []);
  } finally {
    await s.done();
  }
});
