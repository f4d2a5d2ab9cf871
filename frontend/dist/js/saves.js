// The game's saves and the launcher's backups of them.
import {showToast} from './toasts.js';
import {busy, call, confirmDanger, el, formatBytes, formatTime, has, showError, succeeded} from './ui.js';

const table = document.getElementById('saves-table');
const body = table.querySelector('tbody');
const all = document.getElementById('saves-all');
const dirs = document.getElementById('saves-dirs');
const empty = document.getElementById('saves-empty');
const backupsList = document.getElementById('backups-list');
const backupsEmpty = document.getElementById('backups-empty');

let shownSaves = [];

function selectedPaths() {
  return [...body.querySelectorAll('input[type="checkbox"]:checked')].map((box) => box.value);
}

async function refreshSaves() {
  if (!has('list_saves')) return;
  const listing = await call('list_saves');
  if (!listing) return;
  const items = Array.isArray(listing.items) ? listing.items.filter((i) => i && typeof i === 'object') : [];
  const folders = Array.isArray(listing.dirs) ? listing.dirs.map(String) : [];
  dirs.textContent = folders.length ? '存档目录：' + folders.join('；') : '未找到存档目录，请先运行一次游戏。';
  body.replaceChildren(...items.map((item) => {
    const name = String(item.name ?? '');
    const relpath = String(item.relpath ?? '');
    const box = el('input', {type: 'checkbox', value: String(item.path ?? ''), 'aria-label': '选择 ' + name});
    // The sub-folder is part of what a save is: shown, not hidden behind a hover.
    const folder = relpath.includes('/') ? relpath.slice(0, relpath.lastIndexOf('/')) : '';
    const row = el('tr', {},
      el('td', {}, box),
      el('td', {class: 'name'}, name, folder ? el('div', {class: 'meta'}, folder + '/') : null),
      el('td', {class: 'nowrap'}, String(item.location ?? '')),
      el('td', {class: 'nowrap'}, formatBytes(item.size)),
      el('td', {class: 'nowrap'}, formatTime(item.mtime)));
    // A click anywhere on the row ticks its box.
    row.addEventListener('click', (event) => {
      if (event.target === box) return;
      box.checked = !box.checked;
    });
    return row;
  }));
  shownSaves = items.map((item) => ({
    name: String(item.name ?? ''),
    relpath: String(item.relpath ?? ''),
    location: String(item.location ?? ''),
  }));
  all.checked = false;
  table.hidden = items.length === 0;
  empty.hidden = items.length > 0;
}

// "20261215 162129" reads better as "2026-12-15 16:21:29".
function createdText(created, name) {
  const text = String(created || name);
  const parts = /^(\d{4})(\d{2})(\d{2}) (\d{2})(\d{2})(\d{2})$/.exec(text);
  return parts ? `${parts[1]}-${parts[2]}-${parts[3]} ${parts[4]}:${parts[5]}:${parts[6]}` : text;
}

async function refreshBackups() {
  if (!has('list_save_backups')) return;
  const listing = await call('list_save_backups');
  if (!listing) return;
  const items = Array.isArray(listing.items) ? listing.items.filter((i) => i && typeof i === 'object') : [];
  backupsEmpty.hidden = items.length > 0;
  backupsList.replaceChildren(...items.map((item) => {
    const name = String(item.name ?? '');
    const restore = el('button', {type: 'button', class: 'small primary'}, '恢复');
    const remove = el('button', {type: 'button', class: 'small danger'}, '删除');
    restore.hidden = !has('restore_save_backup');
    remove.hidden = !has('delete_save_backup');
    restore.addEventListener('click', () => busy(restore, () => restoreBackup(name, item)));
    remove.addEventListener('click', () => busy(remove, () => deleteBackup(name)));
    return el('li', {},
      el('div', {class: 'grow'},
        el('div', {class: 'title'}, createdText(item.created, name)),
        el('div', {class: 'meta'}, `${Number(item.count) || 0} 个文件 · ${formatBytes(item.size)} · ${name}`)),
      restore, remove);
  }));
}

async function backup(paths) {
  const result = await call('backup_saves', paths);
  if (!succeeded(result, '备份失败')) return;
  showToast(`已备份 ${Number(result.count) || 0} 个存档`, 'success');
  refreshBackups();
}

async function deleteSelected() {
  const paths = selectedPaths();
  if (!paths.length) {
    showToast('请先选择要删除的存档', 'error');
    return;
  }
  if (!(await confirmDanger('删除存档', `确定删除所选的 ${paths.length} 个存档吗？建议先备份。`, '删除'))) return;
  const result = await call('delete_saves', paths);
  if (result) {
    if (result.ok === false) showError(result.error, '删除没有完成');
    else showToast(`已删除 ${Number(result.removed) || 0} 个存档`, 'success');
  }
  refreshSaves();
}

// The saves shown now that a restore of `files` would write over, named as the table names them.
function overwritten(files) {
  const restored = new Set(files.map((file) => `${file?.location}\n${file?.relpath}`));
  return shownSaves.filter((save) => restored.has(`${save.location}\n${save.relpath}`));
}

const MAX_NAMED = 8;
const GAME_FOLDER = '游戏目录';

async function restoreBackup(name, item) {
  const count = Number(item.count) || 0;
  const body = [`将把备份「${createdText(item.created, name)}」中的 ${count} 个存档写回游戏的存档目录。`];
  const files = Array.isArray(item.files) ? item.files : null;
  // Saves of a Documents folder this machine lacks (a new computer, say) go to the game's own.
  const folderMissing = (file) => file?.folder_missing === true;
  const unplaced = files ? files.filter(folderMissing).length : 0;
  if (unplaced) {
    body.push(el('p', {class: 'dialog-text', id: 'restore-missing-folder'},
      `这台电脑上没有「我的文档」中的存档目录，其中 ${unplaced} 个存档原在那里，` +
      '将恢复到游戏目录的存档文件夹。如果游戏把存档放在「我的文档」，请取消，先运行一次游戏再恢复。'));
  }
  if (files) {
    const landing = files.map((file) => (folderMissing(file) ? {...file, location: GAME_FOLDER} : file));
    const hit = overwritten(landing);
    if (hit.length) {
      body.push(`以下 ${hit.length} 个当前存档会被覆盖，建议先「全部备份」：`);
      body.push(el('ul', {class: 'warnings', id: 'restore-overwrites'},
        hit.slice(0, MAX_NAMED).map((save) => el('li', {}, `${save.relpath}（${save.location}）`)),
        hit.length > MAX_NAMED ? el('li', {}, `等共 ${hit.length} 个`) : null));
    } else {
      body.push('不会覆盖任何当前存档。');
    }
  } else if (shownSaves.length) {
    body.push(`与它们同名的当前存档会被覆盖；当前共有 ${shownSaves.length} 个存档，建议先「全部备份」。`);
  } else {
    body.push('当前没有存档，不会覆盖任何文件。');
  }
  if (!(await confirmDanger('恢复备份', body, '覆盖并恢复'))) return;
  const result = await call('restore_save_backup', name, unplaced > 0);
  if (result) {
    const count = Number(result.restored) || 0;
    if (result.ok === false) showError(result.error, '恢复没有完成');
    else showToast(`已恢复 ${count} 个存档`, 'success');
  }
  refreshSaves();
}

async function deleteBackup(name) {
  if (!(await confirmDanger('删除备份', `确定删除备份「${name}」吗？`, '删除'))) return;
  const result = await call('delete_save_backup', name);
  if (succeeded(result, '删除备份失败')) showToast('备份已删除', 'success');
  refreshBackups();
}

async function openFolder() {
  const result = await call('open_saves_dir');
  if (succeeded(result, '打开目录失败')) showToast('已打开：' + String(result.path ?? ''));
}

function onClick(id, work, operation) {
  const button = document.getElementById(id);
  button.hidden = !has(operation);
  button.addEventListener('click', () => busy(button, work));
}

export function initSaves() {
  onClick('saves-refresh', () => Promise.all([refreshSaves(), refreshBackups()]), 'list_saves');
  onClick('saves-open', openFolder, 'open_saves_dir');
  onClick('saves-delete', deleteSelected, 'delete_saves');
  onClick('saves-backup-all', () => backup(null), 'backup_saves');
  onClick('saves-backup', () => {
    const paths = selectedPaths();
    if (!paths.length) {
      showToast('请先选择要备份的存档，或使用“全部备份”', 'error');
      return null;
    }
    return backup(paths);
  }, 'backup_saves');
  all.addEventListener('change', () => {
    for (const box of body.querySelectorAll('input[type="checkbox"]')) box.checked = all.checked;
  });
  document.addEventListener('hvk:panel-shown', (event) => {
    if (event.detail.panel === 'saves') {
      refreshSaves();
      refreshBackups();
    }
  });
}
