// Mods and maps from the resource site: searching, downloading, what is installed, and clearing
// the game's own copies.
import {showToast} from './toasts.js';
import {nameTask, refreshDownloads} from './downloads.js';
import {busy, call, confirmDanger, el, has, succeeded} from './ui.js';

const KIND_TEXT = {mod: '模组', map: '地图'};

const form = document.getElementById('search-form');
const status = document.getElementById('search-status');
const results = document.getElementById('search-results');
const pager = document.getElementById('search-pager');
const pageText = document.getElementById('search-page');
const prev = document.getElementById('search-prev');
const next = document.getElementById('search-next');
const installedTitle = document.getElementById('installed-title');
const installedList = document.getElementById('installed-list');
const cacheForm = document.getElementById('cache-form');
const tabs = [...document.querySelectorAll('[data-kind]')];

let kind = 'mod';
let query = {keyword: '', page: 1, pages: 1};
let lastCount = 0;
let searching = false;
const started = new Set();   // "kind:title" of downloads started from this page

function searchOperation() {
  return kind === 'mod' ? 'search_mods' : 'search_maps';
}

function renderItem(item) {
  // The program names the folder from the title it was given: send the site's own, even when empty.
  const title = String(item.title ?? '');
  const shown = title || '未命名';
  const key = kind + ':' + title;
  const tags = [];
  if (item.version) tags.push(el('span', {class: 'tag'}, String(item.version)));
  if (item.installed) tags.push(el('span', {class: 'tag ok'}, '已安装'));
  const meta = [];
  for (const field of ['author', 'size', 'time', 'date']) {
    if (typeof item[field] === 'string' || typeof item[field] === 'number') meta.push(String(item[field]));
  }
  const button = el('button', {type: 'button', class: 'small primary'}, '下载');
  if (item.installed) {
    button.disabled = true;
    button.textContent = '已安装';
  } else if (started.has(key)) {
    button.disabled = true;
    button.textContent = '已加入';
  }
  if (!item.downurl || !has('download_resource')) button.disabled = true;
  button.addEventListener('click', () => busy(button, async () => {
    const result = await call('download_resource', kind, title, String(item.downurl));
    if (result?.installed) {
      button.textContent = '已安装';
      showToast(String(result.error || '已安装'));
      return true;
    }
    if (!succeeded(result, '下载失败')) return;
    nameTask(result.task_id, shown);
    started.add(key);
    button.textContent = '已加入';
    showToast(`已加入下载：${shown}`, 'success');
    refreshDownloads();
    return true;
  }).then((done) => { if (done) button.disabled = true; }));
  return el('li', {dataset: {folder: String(item.folder ?? '')}},
    el('div', {class: 'grow'},
      el('div', {class: 'title'}, shown, ...tags),
      meta.length ? el('div', {class: 'meta'}, meta.join(' · ')) : null),
    button);
}

async function search() {
  if (searching) return;
  searching = true;
  const submit = form.querySelector('[type="submit"]');
  submit.disabled = prev.disabled = next.disabled = true;
  status.textContent = '正在搜索…';
  try {
    const searched = kind;
    const answer = await call(searchOperation(), query.keyword, query.page, query.pages);
    // The other tab was chosen meanwhile: these results belong to neither list.
    if (searched !== kind) {
      status.textContent = '';
      return;
    }
    if (answer === null) {
      status.textContent = '';
      return;
    }
    const items = Array.isArray(answer.items) ? answer.items.filter((i) => i && typeof i === 'object') : [];
    results.replaceChildren(...items.map(renderItem));
    lastCount = items.length;
    if (answer.error) status.textContent = String(answer.error);
    else status.textContent = items.length ? `找到 ${items.length} 个${KIND_TEXT[kind]}` : `没有找到${KIND_TEXT[kind]}`;
    const last = query.page + query.pages - 1;
    pageText.textContent = query.pages > 1 ? `第 ${query.page}–${last} 页` : `第 ${query.page} 页`;
    pager.hidden = query.page === 1 && lastCount === 0;
  } finally {
    searching = false;
    submit.disabled = false;
    prev.disabled = query.page <= 1;
    next.disabled = lastCount === 0;
  }
}

// Results shown before a download finished learn that it is now installed.
function markInstalled(names) {
  for (const item of results.children) {
    if (!names.has(item.dataset.folder) || item.querySelector('.tag.ok')) continue;
    item.querySelector('.title').append(el('span', {class: 'tag ok'}, '已安装'));
    const button = item.querySelector('button');
    button.disabled = true;
    button.textContent = '已安装';
  }
}

async function refreshInstalled() {
  installedTitle.textContent = `已安装的${KIND_TEXT[kind]}`;
  if (!has('list_installed')) return;
  const names = await call('list_installed', kind);
  if (!Array.isArray(names)) return;
  markInstalled(new Set(names.map(String)));
  installedList.replaceChildren(
    ...(names.length ? names.map((name) => el('li', {}, String(name))) : [el('li', {class: 'muted'}, '暂无')]));
}

function selectKind(next) {
  kind = next;
  for (const tab of tabs) tab.setAttribute('aria-selected', String(tab.dataset.kind === kind));
  results.replaceChildren();
  status.textContent = '';
  pager.hidden = true;
  refreshInstalled();
}

async function clearCache(event) {
  event.preventDefault();
  const targets = [...cacheForm.querySelectorAll('[name="targets"]:checked')].map((box) => box.value);
  if (!targets.length) {
    showToast('请先选择要清除的内容', 'error');
    return;
  }
  const names = {mods: '模组', maps: '地图', saves: '存档'};
  const list = targets.map((t) => names[t]).join('、');
  if (!(await confirmDanger('清理游戏缓存', `确定删除游戏中的全部${list}吗？此操作无法撤销。`, '删除'))) return;
  const button = cacheForm.querySelector('[type="submit"]');
  await busy(button, async () => {
    const result = await call('clear_game_cache', targets);
    if (!result) return;
    const removed = result.removed || {};
    if (result.removed) {
      showToast(`已清除：模组 ${removed.mods ?? 0} 个、地图 ${removed.maps ?? 0} 个、存档 ${removed.saves ?? 0} 个`,
        result.ok === false ? 'error' : 'success');
    }
    if (result.ok === false && result.error) showToast(String(result.error), 'error');
    refreshInstalled();
  });
}

export function initResources() {
  const canSearch = has('search_mods') || has('search_maps');
  form.querySelector('[type="submit"]').disabled = !canSearch;
  for (const tab of tabs) {
    tab.addEventListener('click', () => selectKind(tab.dataset.kind));
  }
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    query = {keyword: form.keyword.value.trim(), page: 1, pages: Number(form.pages.value) || 1};
    search();
  });
  prev.addEventListener('click', () => {
    query.page = Math.max(1, query.page - query.pages);
    search();
  });
  next.addEventListener('click', () => {
    query.page += query.pages;
    search();
  });
  document.getElementById('installed-refresh').addEventListener('click', (event) =>
    busy(event.currentTarget, refreshInstalled));
  cacheForm.addEventListener('submit', clearCache);
  cacheForm.closest('.card').hidden = !has('clear_game_cache');
  window.addEventListener('rw:installed:changed', (event) => {
    if (event.detail?.kind === kind) refreshInstalled();
  });
  document.addEventListener('halvik:panel-shown', (event) => {
    if (event.detail.panel === 'resources') refreshInstalled();
  });
}
