// Mods and maps from the resource site: searching, downloading, what is installed, and clearing
// the game's own copies.
import {showToast} from './toasts.js';
import {isActive, nameTask, paintDownloadButton, refreshDownloads, startAgain, taskRecord, whileStarting} from './downloads.js';
import {createSearchList} from './search-list.js';
import {attempt, busy, call, confirmDanger, el, has, succeeded} from './ui.js';

const KIND_TEXT = {mod: '模组', map: '地图'};

const form = document.getElementById('search-form');
const status = document.getElementById('search-status');
const results = document.getElementById('search-results');
const more = document.getElementById('search-more');
const installedTitle = document.getElementById('installed-title');
const installedList = document.getElementById('installed-list');
const cacheForm = document.getElementById('cache-form');
const tabs = [...document.querySelectorAll('[data-kind]')];

let kind = 'mod';
const started = new Map();   // "kind:title" -> task id of downloads started from this page

function renderItem(item) {
  // The program names the folder from the title it was given: send the site's own, even when empty.
  const title = String(item.title ?? '');
  const shown = title || '未命名';
  const key = kind + ':' + title;
  const tags = [];
  if (item.installed) tags.push(el('span', {class: 'tag ok'}, '已安装'));
  const meta = [];
  for (const field of ['author', 'size', 'time', 'date']) {
    if (typeof item[field] === 'string' || typeof item[field] === 'number') meta.push(String(item[field]));
  }
  const button = el('button', {type: 'button', class: 'small primary'}, '下载');
  const reason = !item.downurl ? '这个资源没有下载链接' : '';
  button.dataset.key = key;
  if (item.installed) button.dataset.state = 'installed';
  if (reason) button.title = button.dataset.reason = reason;
  paintDownloadButton(button, item.installed ? null : taskRecord(started.get(key)), !!item.installed, reason);
  // Notices of a download that ends before this call answers wait for its name.
  button.addEventListener('click', () => busy(button, () => whileStarting(async () => {
    const taskId = started.get(key);
    const record = taskRecord(taskId);
    if (record && ['failed', 'canceled', 'paused'].includes(record.status)) {
      await startAgain(taskId);
      return;
    }
    const result = await call('download_resource', kind, title, String(item.downurl));
    if (result?.installed) {
      button.dataset.state = 'installed';
      return;
    }
    if (!succeeded(result, '没能开始下载')) return;
    // Said before naming the task, so that a notice of its end comes after this one.
    if (!taskRecord(result.task_id) || isActive(taskRecord(result.task_id))) showToast(`已加入下载：${shown}`, 'success');
    nameTask(result.task_id, shown, ['download_resource', kind, title, String(item.downurl)]);
    started.set(key, result.task_id);
    await refreshDownloads();
  })).finally(() => paintDownloadButton(button, taskRecord(started.get(key)), button.dataset.state === 'installed', reason)));
  const links = [];
  if (/^https?:\/\//.test(String(item.bbsurl || '')) && has('open_url')) {
    links.push(el('button', {type: 'button', class: 'small link', onclick: () => call('open_url', String(item.bbsurl))}, '资源页'));
  }
  const picture = /^https?:\/\//.test(String(item.img || ''))
    ? el('img', {class: 'thumb', src: String(item.img), alt: '', loading: 'lazy', referrerpolicy: 'no-referrer'})
    : el('div', {class: 'thumb empty'});
  picture.addEventListener?.('error', () => picture.classList.add('empty'));
  if (reason) meta.push(reason);
  return el('li', {dataset: {folder: String(item.folder ?? '')}},
    picture,
    el('div', {class: 'grow'},
      el('div', {class: 'title'}, shown, ...tags),
      meta.length ? el('div', {class: 'meta'}, meta.join(' · ')) : null),
    ...links,
    button);
}

function repaintRows() {
  for (const button of results.querySelectorAll('button[data-key]')) {
    paintDownloadButton(button, taskRecord(started.get(button.dataset.key)), button.dataset.state === 'installed', button.dataset.reason || '');
  }
}

const list = createSearchList({
  status,
  results,
  more,
  words: {server: '资源站暂时出了问题，请稍后再试'},
  async fetchPage(query, page) {
    const {value} = await attempt(query.kind === 'mod' ? 'search_mods' : 'search_maps', [query.keyword, page, 1]);
    if (!value || typeof value !== 'object') return null;
    const items = Array.isArray(value.items) ? value.items.filter((i) => i && typeof i === 'object') : [];
    // The site does not tell how many pages it has: another page is worth asking while one is full.
    return {items, error: value.error || null, kind: value.kind, more: items.length > 0};
  },
  render: renderItem,
  describe: (query, count) => (count ? `找到 ${count} 个${KIND_TEXT[query.kind]}` : `没有找到${KIND_TEXT[query.kind]}`),
});

function search() {
  return list.start({kind, keyword: form.keyword.value.trim()});
}

// Results shown before a download finished learn that it is now installed.
function markInstalled(names) {
  for (const item of results.children) {
    if (!names.has(item.dataset.folder) || item.querySelector('.tag.ok')) continue;
    item.querySelector('.title').append(el('span', {class: 'tag ok'}, '已安装'));
    const button = item.querySelector('button[data-key]');
    button.dataset.state = 'installed';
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
  list.reset();
  refreshInstalled();
  search();
}

async function clearCache(event) {
  event.preventDefault();
  const targets = [...cacheForm.querySelectorAll('[name="targets"]:checked')].map((box) => box.value);
  if (!targets.length) {
    showToast('请先选择要清除的内容', 'error');
    return;
  }
  const names = {mods: '模组', maps: '地图', saves: '存档'};
  const chosen = targets.map((t) => names[t]).join('、');
  const where = '游戏目录';
  if (!(await confirmDanger('永久删除', `将删除${where}中的全部${chosen}，删除后无法恢复。确定继续吗？`, '永久删除'))) return;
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
    search();
  });
  more.addEventListener('click', () => busy(more, () => list.loadMore()));
  document.getElementById('installed-refresh').addEventListener('click', (event) =>
    busy(event.currentTarget, refreshInstalled));
  cacheForm.addEventListener('submit', clearCache);
  cacheForm.closest('.card').hidden = !has('clear_game_cache');
  document.addEventListener('hvk:download', repaintRows);
  window.addEventListener('rw:installed:changed', (event) => {
    if (event.detail?.kind === kind) refreshInstalled();
  });
  document.addEventListener('hvk:panel-shown', (event) => {
    if (event.detail.panel !== 'resources') return;
    refreshInstalled();
    // The newest resources show on the first visit, without a click.
    if (!list.started && canSearch) search();
  });
}
