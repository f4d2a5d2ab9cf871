// The account service's own mod platform: searching, details with players' feedback, downloading
// into the game folders (progress shows in the downloads panel) and uploading.
// The service decides the shape of its status, details and feedback answers, so those are read loosely.
import {showToast} from './toasts.js';
import {isActive, nameTask, paintDownloadButton, refreshDownloads, startAgain, taskRecord, whileStarting} from './downloads.js';
import {showPanel} from './nav.js';
import {createSearchList} from './search-list.js';
import {attempt, busy, call, el, formatBytes, has, succeeded} from './ui.js';

const KIND_TEXT = {mod: '模组', map: '地图'};
const PAGE_SIZE = 20;

const stateText = document.getElementById('platform-state');
const statusDetail = document.getElementById('platform-status-detail');
const form = document.getElementById('platform-search');
const searchStatus = document.getElementById('platform-search-status');
const results = document.getElementById('platform-results');
const more = document.getElementById('platform-more');

const detail = document.getElementById('platform-detail');
const detailTitle = document.getElementById('platform-detail-title');
const detailMeta = document.getElementById('platform-detail-meta');
const detailDescription = document.getElementById('platform-detail-description');
const detailDownload = document.getElementById('platform-detail-download');
const feedbackList = document.getElementById('platform-feedbacks');
const feedbackEmpty = document.getElementById('platform-feedbacks-empty');
const feedbackForm = document.getElementById('platform-feedback-form');
const uploadForm = document.getElementById('platform-upload');

let query = {keyword: '', kind: ''};
let shownOnce = false;
let current = null;         // the entry whose details are shown
const started = new Map();  // "kind:mod_id" -> task id of downloads started from this panel

const isRecord = (value) => !!value && typeof value === 'object' && !Array.isArray(value);
const text = (value) => (typeof value === 'string' || typeof value === 'number' ? String(value) : '');

function entryKind(entry) {
  if (entry.kind === 'mod' || entry.kind === 'map') return entry.kind;
  return query.kind || 'mod';
}

function hasId(entry) {
  return typeof entry.mod_id === 'number' || (typeof entry.mod_id === 'string' && entry.mod_id !== '');
}

function entryKey(entry) {
  return entryKind(entry) + ':' + String(entry.mod_id);
}

function describe(entry) {
  const parts = [];
  if (text(entry.uploader)) parts.push('上传者 ' + text(entry.uploader));
  if (Number(entry.file_size) > 0) parts.push(formatBytes(entry.file_size));
  if (Number.isFinite(Number(entry.downloads))) parts.push(`下载 ${Number(entry.downloads)} 次`);
  if (text(entry.created_at)) parts.push(text(entry.created_at));
  return parts.join(' · ');
}

function markButton(button, label) {
  button.disabled = true;
  button.textContent = label;
}

// Prepares a download button for `entry` from its download's real state.
function setupDownload(button, entry) {
  const reason = hasId(entry) && has('platform_mod_download') ? '' : '这个模组暂时无法下载';
  paintDownloadButton(button, taskRecord(started.get(entryKey(entry))), !!entry.installed, reason);
}

async function download(button, entry) {
  const title = text(entry.title) || '未命名';
  // Notices of a download that ends before this call answers wait for its name.
  await busy(button, () => whileStarting(async () => {
    const taskId = started.get(entryKey(entry));
    if (['failed', 'canceled', 'paused'].includes(taskRecord(taskId)?.status)) {
      await startAgain(taskId);
      return;
    }
    const result = await call('platform_mod_download', entry.mod_id, title, entryKind(entry));
    if (result?.installed) {
      entry.installed = true;
      showToast(String(result.error || '已安装'));
      return;
    }
    if (!succeeded(result, '下载失败')) return;
    // Said before naming the task, so that a notice of its end comes after this one.
    if (!taskRecord(result.task_id) || isActive(taskRecord(result.task_id))) showToast(`已加入下载：${title}`, 'success');
    nameTask(result.task_id, title, ['platform_mod_download', entry.mod_id, title, entryKind(entry)]);
    started.set(entryKey(entry), result.task_id);
    refreshDownloads();
  }));
  // Both the list row and the details card show the entry: keep them alike.
  for (const other of document.querySelectorAll('[data-download-key]')) {
    if (other.dataset.downloadKey === entryKey(entry)) setupDownload(other, entry);
  }
}

const shownEntries = new Map();  // "kind:mod_id" -> the entry its buttons stand for

function renderEntry(entry) {
  shownEntries.set(entryKey(entry), entry);
  const title = text(entry.title) || '未命名';
  const tags = [];
  if (KIND_TEXT[entry.kind]) tags.push(el('span', {class: 'tag'}, KIND_TEXT[entry.kind]));
  if (text(entry.version)) tags.push(el('span', {class: 'tag'}, text(entry.version)));
  if (entry.installed) tags.push(el('span', {class: 'tag ok'}, '已安装'));
  const info = el('button', {type: 'button', class: 'small'}, '详情');
  info.disabled = !hasId(entry) || !has('platform_mod_detail');
  const get = el('button', {type: 'button', class: 'small primary', dataset: {downloadKey: entryKey(entry)}});
  setupDownload(get, entry);
  get.addEventListener('click', () => download(get, entry));
  const item = el('li', {dataset: {folder: text(entry.folder), kind: entryKind(entry)}},
    el('div', {class: 'grow'},
      el('div', {class: 'title'}, title, ...tags),
      el('div', {class: 'meta'}, describe(entry)),
      text(entry.description) ? el('div', {class: 'meta'}, text(entry.description).slice(0, 140)) : null),
    info, get);
  info.addEventListener('click', () => busy(info, () => showDetail(entry, item)));
  return item;
}

const list = createSearchList({
  status: searchStatus,
  results,
  more,
  async fetchPage(wanted, page) {
    const {value} = await attempt('search_platform_mods', [wanted.keyword, wanted.kind, page]);
    if (!isRecord(value)) return null;
    const items = Array.isArray(value.items) ? value.items.filter(isRecord) : [];
    const total = Number(value.total) || 0;
    const more = items.length >= PAGE_SIZE && !(total > 0 && page * PAGE_SIZE >= total);
    return {items, error: value.error || null, kind: value.kind, more};
  },
  render: renderEntry,
  describe: (wanted, count) => {
    const what = KIND_TEXT[wanted.kind] || '模组或地图';
    return count ? `找到 ${count} 个${what}` : `没有找到${what}`;
  },
});

function search() {
  query = {keyword: form.keyword.value.trim(), kind: form.kind.value};
  return list.start(query);
}

// The service may wrap the record ({mod: ...}) or send it as it is.
function detailRecord(data) {
  if (!isRecord(data)) return {};
  for (const key of ['mod', 'item', 'data']) {
    if (isRecord(data[key])) return data[key];
  }
  return data;
}

function feedbackItems(data) {
  if (Array.isArray(data)) return data.filter(isRecord);
  if (!isRecord(data)) return [];
  for (const key of ['items', 'feedbacks', 'data', 'list']) {
    if (Array.isArray(data[key])) return data[key].filter(isRecord);
  }
  return [];
}

function renderFeedback(item) {
  const who = text(item.username) || text(item.user) || text(item.author) || '匿名玩家';
  const when = text(item.created_at) || text(item.time);
  return el('li', {},
    el('div', {class: 'grow'},
      el('div', {class: 'meta'}, when ? `${who} · ${when}` : who),
      el('div', {class: 'feedback-text'}, text(item.content) || text(item.text))));
}

async function loadFeedbacks() {
  if (!current || !has('platform_mod_feedbacks')) {
    feedbackList.replaceChildren();
    feedbackEmpty.hidden = false;
    return;
  }
  const shown = current;
  feedbackEmpty.textContent = '正在读取反馈…';
  feedbackEmpty.hidden = false;
  const answer = await call('platform_mod_feedbacks', shown.mod_id);
  if (shown !== current) return;
  feedbackEmpty.textContent = '暂无反馈。';
  if (!succeeded(answer, '读取反馈失败')) {
    feedbackEmpty.textContent = '反馈读取失败。';
    return;
  }
  const items = feedbackItems(answer.data);
  feedbackList.replaceChildren(...items.map(renderFeedback));
  feedbackEmpty.hidden = items.length > 0;
}

async function showDetail(entry, row) {
  current = entry;
  for (const item of results.children) item.classList.toggle('selected', item === row);
  detailTitle.textContent = text(entry.title) || '模组详情';
  detailMeta.textContent = describe(entry);
  detailDescription.textContent = text(entry.description);
  detailDownload.dataset.downloadKey = entryKey(entry);
  setupDownload(detailDownload, entry);
  feedbackList.replaceChildren();
  feedbackForm.content.value = '';
  detail.hidden = false;
  detail.scrollIntoView({behavior: 'smooth', block: 'start'});
  const loading = loadFeedbacks();
  const answer = await call('platform_mod_detail', entry.mod_id);
  if (entry === current && succeeded(answer, '读取详情失败')) {
    const record = detailRecord(answer.data);
    // What the service says in detail wins over the search entry.
    const merged = {...entry, ...record, mod_id: entry.mod_id, installed: entry.installed, folder: entry.folder};
    if (text(record.title)) detailTitle.textContent = text(record.title);
    const version = text(merged.version);
    detailMeta.textContent = [version ? '版本 ' + version : '', describe(merged)].filter(Boolean).join(' · ');
    detailDescription.textContent = text(merged.description);
  }
  await loading;
}

async function sendFeedback(event) {
  event.preventDefault();
  if (!current) return;
  const content = feedbackForm.content.value.trim();
  if (!content) {
    showToast('请先填写反馈内容', 'error');
    return;
  }
  const shown = current;
  await busy(feedbackForm.querySelector('[type="submit"]'), async () => {
    const result = await call('platform_mod_feedback', shown.mod_id, content);
    if (!succeeded(result, '反馈失败')) return;
    showToast('反馈已发送', 'success');
    if (shown === current) {
      feedbackForm.content.value = '';
      await loadFeedbacks();
    }
  });
}

async function upload(event) {
  event.preventDefault();
  const title = uploadForm.title.value.trim();
  if (!title) {
    showToast('请填写模组标题', 'error');
    return;
  }
  await busy(uploadForm.querySelector('[type="submit"]'), async () => {
    // The launcher asks for the file itself and sends it.
    const result = await call('platform_mod_upload', title, uploadForm.kind.value,
      uploadForm.version.value.trim(), uploadForm.description.value.trim());
    if (isRecord(result) && result.ok === false && result.error === '已取消选择') return;
    if (!succeeded(result, '上传失败')) return;
    showToast(`已上传：${title}`, 'success');
    uploadForm.reset();
    search();
  });
}

// Labels for the status fields a service is likely to report; others are left out.
const STATUS_FIELDS = {
  service: '服务', version: '版本', mods_total: '模组', maps_total: '地图', users_total: '用户', message: '',
};

async function refreshStatus() {
  if (has('get_platform_status')) {
    // A service that cannot be reached is shown here, not as a toast on every visit.
    const {ok: reached, value} = await attempt('get_platform_status', [], {quiet: true});
    const answer = reached ? value : {ok: false, error: '连不上社区模组服务'};
    // The service may also say in its own answer that it is not well.
    const ok = isRecord(answer) && answer.ok === true && !(isRecord(answer.data) && answer.data.ok === false);
    stateText.textContent = ok ? '已连接' : '不可用';
    stateText.dataset.state = ok ? 'on' : 'error';
    const parts = [];
    if (ok && isRecord(answer.data)) {
      for (const [key, label] of Object.entries(STATUS_FIELDS)) {
        const value = text(answer.data[key]);
        if (value) parts.push(label ? `${label}：${value}` : value);
      }
    } else {
      const error = isRecord(answer) ? answer.error ?? answer.data?.error : null;
      if (error) parts.push(String(error));
    }
    statusDetail.textContent = parts.join('；');
  } else {
    stateText.hidden = true;
  }
  if (has('get_account_status')) {
    const account = await call('get_account_status');
    if (isRecord(account) && account.ok !== false) {
      const who = text(account.username);
      statusDetail.textContent = [statusDetail.textContent, who ? '已登录：' + who : '未登录（下载无需登录，反馈和上传需要登录）']
        .filter(Boolean).join('；');
    }
  }
}

// Rows of a kind whose folder became installed say so.
async function markInstalled(kind) {
  if (!has('list_installed')) return;
  const names = await call('list_installed', kind);
  if (!Array.isArray(names)) return;
  const installed = new Set(names.map(String));
  for (const row of results.children) {
    if (row.dataset.kind !== kind || !installed.has(row.dataset.folder) || row.querySelector('.tag.ok')) continue;
    row.querySelector('.title').append(el('span', {class: 'tag ok'}, '已安装'));
    const button = row.querySelector('[data-download-key]');
    if (button) markButton(button, '已安装');
    if (current && button?.dataset.downloadKey === entryKey(current)) {
      current.installed = true;
      markButton(detailDownload, '已安装');
    }
  }
}

export function initPlatform() {
  document.addEventListener('hvk:download', () => {
    for (const button of document.querySelectorAll('[data-download-key]')) {
      const entry = shownEntries.get(button.dataset.downloadKey);
      if (entry) setupDownload(button, entry);
    }
  });
  form.querySelector('[type="submit"]').disabled = !has('search_platform_mods');
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    search();
  });
  more.addEventListener('click', () => busy(more, () => list.loadMore()));
  detailDownload.addEventListener('click', () => {
    if (current) download(detailDownload, current);
  });
  document.getElementById('platform-detail-close').addEventListener('click', () => {
    current = null;
    detail.hidden = true;
    for (const item of results.children) item.classList.remove('selected');
  });
  feedbackForm.hidden = !has('platform_mod_feedback');
  feedbackForm.addEventListener('submit', sendFeedback);
  document.getElementById('platform-upload-card').hidden = !has('platform_mod_upload');
  uploadForm.addEventListener('submit', upload);
  for (const link of document.querySelectorAll('[data-panel="platform"] [data-goto]')) {
    link.hidden = !has('account_login');
    link.addEventListener('click', () => showPanel(link.dataset.goto));
  }
  window.addEventListener('rw:installed:changed', (event) => {
    const kind = event.detail?.kind;
    if (kind === 'mod' || kind === 'map') markInstalled(kind);
  });
  document.addEventListener('hvk:panel-shown', (event) => {
    if (event.detail.panel !== 'platform') return;
    refreshStatus();
    // The newest entries are shown on the first visit.
    if (!shownOnce && has('search_platform_mods')) search();
    shownOnce = true;
  });
}
