// Download tasks: the list from get_downloads, kept live by the launcher's download events.
// Other panels start tasks and listen here for how they end ('halvik:download' events).
import {showToast} from './toasts.js';
import {askInTurn, busy, call, el, formatBytes, has, run} from './ui.js';

const list = document.getElementById('downloads-list');
const empty = document.getElementById('downloads-empty');
const badge = document.getElementById('downloads-badge');

const STATUS_TEXT = {
  pending: '等待中',
  downloading: '下载中',
  extracting: '解压中',
  needs_confirm: '等待确认',
  completed: '已完成',
  failed: '失败',
  canceled: '已取消',
};
const ACTIVE = new Set(['pending', 'downloading', 'extracting', 'needs_confirm']);
export const GAME_TASK = 'game_install';

const tasks = new Map();   // task_id -> record
const rows = new Map();    // task_id -> {item, parts}
// Titles are known only to the page that started a task; kept across reloads of the page.
const titles = new Map([[GAME_TASK, '游戏本体'], ...storedTitles()]);
const confirmations = new Map();  // task_id -> the needs_confirm payload

function storedTitles() {
  try {
    const stored = JSON.parse(sessionStorage.getItem('halvik:task-titles') || '[]');
    return Array.isArray(stored) ? stored.filter((e) => Array.isArray(e) && e.length === 2).map(([k, v]) => [String(k), String(v)]) : [];
  } catch {
    return [];
  }
}

export function nameTask(taskId, title) {
  titles.set(String(taskId), String(title));
  try {
    sessionStorage.setItem('halvik:task-titles', JSON.stringify([...titles].slice(-200)));
  } catch {
    // Only a nicer name is lost.
  }
}

export function taskRecord(taskId) {
  return tasks.get(taskId) || null;
}

export function isActive(record) {
  return !!record && ACTIVE.has(record.status);
}

function titleOf(taskId) {
  if (titles.has(taskId)) return titles.get(taskId);
  if (taskId.startsWith('mod_')) return '模组下载';
  if (taskId.startsWith('map_')) return '地图下载';
  if (taskId.startsWith('pl_')) return '平台资源下载';
  return taskId;
}

export function describeProgress(record) {
  const downloaded = Number(record.downloaded) || 0;
  const total = Number(record.total) || 0;
  const parts = [STATUS_TEXT[record.status] || String(record.status || '')];
  if (record.status === 'downloading' || downloaded > 0) {
    parts.push(total > 0 ? `${formatBytes(downloaded)} / ${formatBytes(total)}` : formatBytes(downloaded));
  }
  const speed = Number(record.speed) || 0;
  if (record.status === 'downloading' && speed > 0) parts.push(formatBytes(speed) + '/s');
  if (record.status === 'failed' && record.error) parts.push(String(record.error).replace(/^REJECT:\s*/, ''));
  return parts.join(' · ');
}

// A <progress> shows the share done; without a known size it runs without a value.
export function setProgress(bar, record) {
  const total = Number(record.total) || 0;
  const downloaded = Number(record.downloaded) || 0;
  if (record.status === 'completed') bar.value = bar.max;
  else if (total > 0) bar.value = Math.min(100, (downloaded / total) * 100);
  else bar.removeAttribute('value');
}

function announce(record) {
  document.dispatchEvent(new CustomEvent('halvik:download', {detail: {...record}}));
}

function merge(update) {
  const taskId = String(update.task_id ?? '');
  if (!taskId) return null;
  const record = {...(tasks.get(taskId) || {task_id: taskId, status: 'pending'}), ...update, task_id: taskId};
  tasks.set(taskId, record);
  return record;
}

async function answerConfirmation(taskId) {
  const payload = confirmations.get(taskId) || {};
  const name = payload.title || payload.folder || titleOf(taskId);
  const answer = await askInTurn({
    title: '需要确认资源结构',
    body: [
      `「${name}」的压缩包里多套了一层文件夹${payload.top ? `「${payload.top}」` : ''}，游戏可能无法识别。`,
      '自动修正会去掉这一层文件夹；保持原样则按下载时的结构安装。',
    ],
    buttons: [
      {value: 'keep', label: '保持原样'},
      {value: 'fix', label: '自动修正', kind: 'primary'},
    ],
  });
  if (!confirmations.has(taskId)) return;
  confirmations.delete(taskId);
  const result = await call('confirm_resource', taskId, answer === 'fix' ? 'fix' : 'keep');
  if (result && result.ok === false) showToast(String(result.error || '确认失败'), 'error');
}

function buildRow(taskId) {
  const title = el('div', {class: 'title'});
  const meta = el('div', {class: 'meta'});
  const bar = el('progress', {max: 100});
  const confirm = el('button', {type: 'button', class: 'small primary', onclick: () => answerConfirmation(taskId)}, '确认');
  const cancel = el('button', {type: 'button', class: 'small', onclick: (event) => cancelTask(taskId, event.currentTarget)}, '取消');
  const item = el('li', {dataset: {task: taskId}}, el('div', {class: 'grow'}, title, meta, bar), confirm, cancel);
  const row = {item, title, meta, bar, confirm, cancel};
  rows.set(taskId, row);
  list.prepend(item);
  return row;
}

function renderTask(record) {
  const row = rows.get(record.task_id) || buildRow(record.task_id);
  row.title.textContent = titleOf(record.task_id);
  row.meta.textContent = describeProgress(record);
  setProgress(row.bar, record);
  row.bar.hidden = !isActive(record);
  row.item.dataset.status = String(record.status || '');
  row.confirm.hidden = record.status !== 'needs_confirm' || !has('confirm_resource');
  row.cancel.hidden = !isActive(record) || !has('cancel_download');
}

function renderCounts() {
  const active = [...tasks.values()].filter(isActive).length;
  badge.textContent = String(active);
  badge.hidden = active === 0;
  empty.hidden = tasks.size > 0;
}

async function cancelTask(taskId, button) {
  await busy(button, async () => {
    if (await run('cancel_download', taskId)) showToast('已请求取消下载');
  });
}

export async function refreshDownloads() {
  if (!has('get_downloads')) return;
  const records = await call('get_downloads');
  if (!Array.isArray(records)) return;
  for (const record of records) {
    if (record && typeof record === 'object') {
      const merged = merge(record);
      if (!merged) continue;
      // A question asked before this page loaded can still be answered from its row.
      if (merged.status === 'needs_confirm' && !confirmations.has(merged.task_id)) confirmations.set(merged.task_id, {});
      renderTask(merged);
    }
  }
  renderCounts();
}

function onProgress(event) {
  const detail = event.detail || {};
  const previous = tasks.get(String(detail.task_id ?? ''));
  // A late progress report never takes a task back from its last status.
  const status = previous && previous.status !== 'pending' ? previous.status : 'downloading';
  const record = merge({
    task_id: detail.task_id,
    downloaded: detail.downloaded,
    total: detail.total,
    speed: detail.speed,
    status,
  });
  if (!record) return;
  renderTask(record);
  renderCounts();
  announce(record);
}

function onStatus(event) {
  const detail = event.detail || {};
  const status = String(detail.status || '');
  const record = merge({task_id: detail.task_id, status, error: detail.error ?? null});
  if (!record) return;
  if (status === 'needs_confirm') {
    if (detail.title) nameTask(record.task_id, detail.title);
    confirmations.set(record.task_id, detail);
    answerConfirmation(record.task_id);
  } else {
    confirmations.delete(record.task_id);
  }
  renderTask(record);
  renderCounts();
  announce(record);
}

function onBlocked(event) {
  const message = String(event.detail?.message || '下载已被拒绝');
  askInTurn({title: '下载已被拦截', body: message});
}

export function initDownloads() {
  window.addEventListener('rw:download:progress', onProgress);
  window.addEventListener('rw:download:status', onStatus);
  window.addEventListener('rw:blocked', onBlocked);
  document.getElementById('downloads-refresh').addEventListener('click', (event) =>
    busy(event.currentTarget, refreshDownloads));
  document.addEventListener('halvik:panel-shown', (event) => {
    if (event.detail.panel === 'downloads') refreshDownloads();
  });
  refreshDownloads();
}
