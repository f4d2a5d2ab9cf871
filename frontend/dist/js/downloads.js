// Download tasks: the list from get_downloads, kept live by the launcher's download events.
// Other panels start tasks and listen here for how they end ('hvk:download' events).
import {showToast} from './toasts.js';
import {DOWNLOAD_WORDS, explain} from './errors.js';
import {askInTurn, busy, call, el, formatBytes, has, run, succeeded} from './ui.js';

const list = document.getElementById('downloads-list');
const empty = document.getElementById('downloads-empty');
const badge = document.getElementById('downloads-badge');
const clearButton = document.getElementById('downloads-clear');

const STATUS_TEXT = {
  pending: '等待中',
  downloading: '下载中',
  extracting: '解压中',
  needs_confirm: '等待确认',
  paused: '已暂停',
  completed: '已完成',
  failed: '失败',
  canceled: '已取消',
};
// Unfinished: a paused task keeps its bytes and goes on when resumed.
const ACTIVE = new Set(['pending', 'downloading', 'extracting', 'needs_confirm', 'paused']);
const PAUSABLE = new Set(['pending', 'downloading']);
export const GAME_TASK = 'game_install';

const tasks = new Map();   // task_id -> record
const rows = new Map();    // task_id -> {item, parts}
// Titles, and how to start a task again, are known only to the page that started it; kept across
// reloads of the page.
const titles = new Map([[GAME_TASK, '游戏本体'], ...stored('hvk:task-titles')]);
const retries = new Map([[GAME_TASK, ['install_game']], ...stored('hvk:task-retries')]);
const confirmations = new Map();  // task_id -> the needs_confirm payload

function stored(key) {
  try {
    const entries = JSON.parse(sessionStorage.getItem(key) || '[]');
    return Array.isArray(entries) ? entries.filter((e) => Array.isArray(e) && e.length === 2).map(([k, v]) => [String(k), v]) : [];
  } catch {
    return [];
  }
}

function keep(key, map) {
  try {
    sessionStorage.setItem(key, JSON.stringify([...map].slice(-200)));
  } catch {
    // Only a nicer name or a retry button is lost.
  }
}

// Names a task and says which operation (with its arguments) starts it again. A notice held back
// for want of the name goes out now.
export function nameTask(taskId, title, again = null) {
  titles.set(String(taskId), String(title));
  keep('hvk:task-titles', titles);
  const held = heldNotices.get(String(taskId));
  if (held) {
    heldNotices.delete(String(taskId));
    notify(held);
  }
  if (again) {
    retries.set(String(taskId), again);
    keep('hvk:task-retries', retries);
  }
}

export function taskRecord(taskId) {
  return tasks.get(taskId) || null;
}

export function activeTasks() {
  return [...tasks.values()].filter(isActive);
}

export function isActive(record) {
  return !!record && ACTIVE.has(record.status);
}

export function canPause(record) {
  return !!record && PAUSABLE.has(record.status) && has('pause_download');
}

export function canResume(record) {
  return record?.status === 'paused' && has('resume_download');
}

export function titleOf(taskId) {
  if (titles.has(taskId)) return titles.get(taskId);
  const record = tasks.get(taskId);
  if (record?.catalogue === 'mod_platform') return '平台资源下载';
  if (record?.kind === 'mod') return '模组下载';
  if (record?.kind === 'map') return '地图下载';
  return taskId;
}

function formatDuration(seconds) {
  if (!Number.isFinite(seconds) || seconds < 0) return '';
  if (seconds < 60) return `${Math.max(1, Math.round(seconds))} 秒`;
  if (seconds < 3600) return `${Math.round(seconds / 60)} 分钟`;
  return `${Math.floor(seconds / 3600)} 小时 ${Math.round((seconds % 3600) / 60)} 分钟`;
}

// A task's failure as {error, kind}: records carry the kind as `error_kind` (their `kind` is the
// task's). A text marked "REJECT:", as launchers before the kind wrote it, is a blocked file.
export function failureOf(record) {
  const error = String(record?.error ?? '');
  if (!record?.error_kind && error.startsWith('REJECT:')) return {error: error.slice(7), kind: 'blocked'};
  return {error, kind: String(record?.error_kind || 'unknown')};
}

// A blocked file would be blocked again: it is not offered for a retry. A link the server refused
// may work later, or through another link.
function isBlocked(record) {
  return record?.status === 'failed' && failureOf(record).kind === 'blocked';
}

// {text, detail} of a failed task.
export function explainFailure(record, fallback = '下载没有完成') {
  return explain(failureOf(record), fallback, DOWNLOAD_WORDS);
}

export function percentOf(record) {
  const total = Number(record.total) || 0;
  const downloaded = Number(record.downloaded) || 0;
  if (record.status === 'completed') return 100;
  return total > 0 ? Math.min(100, Math.floor((downloaded / total) * 100)) : null;
}

// "下载中 · 42% · 1.2 MB / 3.0 MB · 512 KB/s · 剩余 3 秒"; a failure in plain words.
export function describeProgress(record) {
  const downloaded = Number(record.downloaded) || 0;
  const total = Number(record.total) || 0;
  const parts = [STATUS_TEXT[record.status] || String(record.status || '')];
  if (record.status === 'failed') {
    parts.push(explainFailure(record).text);
    return parts.join('：');
  }
  if (!isActive(record) && record.status !== 'completed') return parts.join('');
  const percent = percentOf(record);
  if (percent !== null && record.status !== 'completed') parts.push(`${percent}%`);
  if (record.status === 'downloading' || downloaded > 0) {
    parts.push(total > 0 ? `${formatBytes(downloaded)} / ${formatBytes(total)}` : formatBytes(downloaded));
  }
  const speed = Number(record.speed) || 0;
  if (record.status === 'downloading' && speed > 0) {
    parts.push(formatBytes(speed) + '/s');
    if (total > downloaded) parts.push('剩余 ' + formatDuration((total - downloaded) / speed));
  }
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
  document.dispatchEvent(new CustomEvent('hvk:download', {detail: {...record}}));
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

// The folder a task's files went to, by its kind: the game, or the mods or maps below it.
function folderOf(taskId) {
  const kind = tasks.get(taskId)?.kind;
  return ['game', 'mod', 'map'].includes(kind) ? kind : null;
}

// A task's kind comes with the list only: a task first heard of through an event asks for it,
// once.
const kindsAsked = new Set();
function learnKind(record) {
  if (record.kind || kindsAsked.has(record.task_id)) return;
  kindsAsked.add(record.task_id);
  setTimeout(refreshDownloads, 0);
}

async function openFolder(taskId) {
  const result = await call('open_game_folder', folderOf(taskId));
  succeeded(result, '没能打开文件夹');
}

function buildRow(taskId) {
  const title = el('div', {class: 'title'});
  const meta = el('div', {class: 'meta'});
  const detail = el('div', {class: 'detail'});
  const bar = el('progress', {max: 100});
  const confirm = el('button', {type: 'button', class: 'small primary', onclick: () => answerConfirmation(taskId)}, '确认');
  const pause = el('button', {type: 'button', class: 'small', onclick: (event) => busy(event.currentTarget, () => pauseTask(taskId))}, '暂停');
  const resume = el('button', {type: 'button', class: 'small primary', onclick: (event) => busy(event.currentTarget, () => resumeTask(taskId))}, '继续');
  const cancel = el('button', {type: 'button', class: 'small', onclick: (event) => busy(event.currentTarget, () => cancelTask(taskId))}, '取消');
  const again = el('button', {type: 'button', class: 'small primary', onclick: (event) => busy(event.currentTarget, () => startAgain(taskId))});
  const open = el('button', {type: 'button', class: 'small', onclick: (event) => busy(event.currentTarget, () => openFolder(taskId))}, '打开文件夹');
  const item = el('li', {dataset: {task: taskId}}, el('div', {class: 'grow'}, title, meta, detail, bar), confirm, pause, resume, cancel, again, open);
  const row = {item, title, meta, detail, bar, confirm, pause, resume, cancel, again, open};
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
  const raw = record.status === 'failed' ? explainFailure(record).detail : '';
  row.detail.textContent = raw;
  row.detail.hidden = !raw;
  row.confirm.hidden = record.status !== 'needs_confirm' || !has('confirm_resource');
  row.pause.hidden = !canPause(record);
  row.resume.hidden = !canResume(record);
  row.cancel.hidden = !isActive(record) || !has('cancel_download');
  const recipe = retries.get(record.task_id);
  row.again.textContent = record.status === 'canceled' ? '重新下载' : '重试';
  row.again.hidden = !['failed', 'canceled'].includes(record.status) || isBlocked(record) || !recipe || !has(recipe[0]);
  row.open.hidden = record.status !== 'completed' || !folderOf(record.task_id) || !has('open_game_folder');
}

// The badge counts what still runs, so it is true whichever panel shows.
function renderCounts() {
  const all = [...tasks.values()];
  const active = all.filter(isActive).length;
  badge.textContent = String(active);
  badge.hidden = active === 0;
  empty.hidden = all.length > 0;
  clearButton.hidden = !has('clear_finished_downloads');
  clearButton.disabled = !all.some((r) => !isActive(r));
}

// A search result's button says what its download really does now (both catalogues use it).
export function paintDownloadButton(button, record, installed, reason) {
  let text = '下载';
  let disabled = !!reason || !has('download_resource');
  if (installed || record?.status === 'completed') {
    text = '已安装';
    disabled = true;
  } else if (isActive(record) && record.status !== 'paused') {
    const percent = percentOf(record);
    text = record.status === 'needs_confirm' ? '等待确认' : percent === null ? '下载中' : `下载中 ${percent}%`;
    disabled = true;
  } else if (isBlocked(record)) {
    text = '已拦截';
    disabled = true;
    button.title = explainFailure(record, '操作没有完成，请重试').text;
  } else if (record?.status === 'failed') {
    text = '重试';
    button.title = explainFailure(record).text;
  } else if (record?.status === 'canceled') {
    text = '重新下载';
  } else if (record?.status === 'paused') {
    text = '继续下载';
    disabled = !has('resume_download');
  }
  button.textContent = text;
  button.disabled = disabled;
}

// Starts a failed or canceled task again the way it was first started; a paused one goes on.
export async function startAgain(taskId) {
  if (tasks.get(taskId)?.status === 'paused') return resumeTask(taskId);
  const recipe = retries.get(taskId);
  if (!recipe) return false;
  const [operation, ...args] = recipe;
  const asked = eventCount;
  const result = await call(operation, ...args);
  if (result === null) return false;
  if (typeof result === 'object' && !succeeded(result, '没能重新开始下载')) return false;
  // The new run may have reported already; only without a word from it is it "pending".
  if (!newerEventSince(taskId, asked)) merge({task_id: taskId, status: 'pending', error: null, error_kind: null, downloaded: 0, speed: 0});
  renderTask(tasks.get(taskId));
  renderCounts();
  announce(tasks.get(taskId));
  refreshDownloads();
  return true;
}

// Ended tasks leave the launcher's list, so a reloaded page does not show them again.
async function clearFinished() {
  const result = await call('clear_finished_downloads');
  if (!succeeded(result, '没能清除已结束的下载')) return;
  for (const taskId of Array.isArray(result.cleared) ? result.cleared.map(String) : []) {
    // A task started again meanwhile is no longer the one that was cleared.
    if (isActive(tasks.get(taskId))) continue;
    tasks.delete(taskId);
    rows.get(taskId)?.item.remove();
    rows.delete(taskId);
    announce({task_id: taskId, status: 'cleared'});
  }
  renderCounts();
}

// A task can end before the call that started it has answered (and named it): its notice waits
// while such a call is out, and a moment more for tasks started elsewhere.
const heldNotices = new Map();
const NAME_WAIT_MS = 1500;
let startsOut = 0;

// Runs a call that starts a download; notices of unnamed tasks wait for it.
export async function whileStarting(work) {
  startsOut += 1;
  try {
    return await work();
  } finally {
    startsOut -= 1;
    releaseHeld();
  }
}

function releaseHeld() {
  if (startsOut > 0) return;
  for (const [taskId, held] of [...heldNotices]) {
    heldNotices.delete(taskId);
    titles.set(taskId, titleOf(taskId));
    notify(held);
  }
}

// A notice that names the item, sent once per task ending.
function notify(record) {
  if (!titles.has(record.task_id) && ['completed', 'failed'].includes(record.status)) {
    heldNotices.set(record.task_id, record);
    setTimeout(releaseHeld, NAME_WAIT_MS);
    return;
  }
  const name = titleOf(record.task_id);
  if (record.status === 'completed') {
    showToast(record.task_id === GAME_TASK ? '游戏安装完成，可以启动了' : `「${name}」下载完成`, 'success');
  } else if (record.status === 'failed' && !isBlocked(record)) {
    const {text, detail} = explainFailure(record);
    showToast(`「${name}」下载失败：${text}`, 'error', {detail});
  } else if (record.status === 'canceled') {
    showToast(record.task_id === GAME_TASK ? '已取消安装游戏，已下载的部分已删除' : `已取消下载「${name}」，已下载的部分已删除`);
  }
}

// The row changes when the task says it has ended; the notice comes with that.
export async function cancelTask(taskId) {
  await run('cancel_download', taskId);
}

// Stops the transfer where it is; the bytes stay and the task waits to go on. The row follows the
// task's own word that it paused or went on.
export async function pauseTask(taskId) {
  return succeeded(await call('pause_download', taskId), '没能暂停下载');
}

export async function resumeTask(taskId) {
  return succeeded(await call('resume_download', taskId), '没能继续下载');
}

// Events and the list answer race: an event that arrived while the list was being fetched is
// newer than the list's record of that task. Each event takes the next stamp.
let eventCount = 0;
const lastEvent = new Map();  // task_id -> stamp of its latest event

function stampEvent(taskId) {
  eventCount += 1;
  lastEvent.set(String(taskId ?? ''), eventCount);
}

function newerEventSince(taskId, stamp) {
  return (lastEvent.get(String(taskId ?? '')) ?? 0) > stamp;
}

export async function refreshDownloads() {
  if (!has('get_downloads')) return;
  const asked = eventCount;
  const records = await call('get_downloads');
  if (!Array.isArray(records)) return;
  for (const record of records) {
    if (record && typeof record === 'object') {
      if (newerEventSince(record.task_id, asked)) {
        // The events tell the state; the kind is fixed, and only the list tells it.
        if (record.kind && tasks.has(String(record.task_id))) {
          renderTask(merge({task_id: record.task_id, kind: record.kind, catalogue: record.catalogue ?? null}));
        }
        continue;
      }
      const before = tasks.get(String(record.task_id ?? ''))?.status;
      const merged = merge(record);
      if (!merged) continue;
      // The list can tell an ending before its event arrives; the event then changes nothing.
      if (before && before !== merged.status) notify(merged);
      // A question asked before this page loaded can still be answered from its row.
      if (merged.status === 'needs_confirm' && !confirmations.has(merged.task_id)) confirmations.set(merged.task_id, {});
      renderTask(merged);
    }
  }
  renderCounts();
  document.dispatchEvent(new CustomEvent('hvk:download', {detail: {task_id: ''}}));
}

function onProgress(event) {
  const detail = event.detail || {};
  stampEvent(detail.task_id);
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
  learnKind(record);
  renderTask(record);
  renderCounts();
  announce(record);
}

function onStatus(event) {
  const detail = event.detail || {};
  stampEvent(detail.task_id);
  const status = String(detail.status || '');
  const before = tasks.get(String(detail.task_id ?? ''))?.status;
  const record = merge({task_id: detail.task_id, status, error: detail.error ?? null, error_kind: detail.error_kind ?? null});
  if (!record) return;
  learnKind(record);
  if (before !== status) notify(record);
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
  clearButton.addEventListener('click', (event) => busy(event.currentTarget, clearFinished));
  document.addEventListener('hvk:panel-shown', (event) => {
    if (event.detail.panel === 'downloads') refreshDownloads();
  });
  refreshDownloads();
}
