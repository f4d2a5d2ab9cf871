// The game panel: a home card that tells the state at a glance and one main button that follows
// it (安装 → 启动 → 运行中/结束), the install's progress, and the first-start dialogs.
import {showToast} from './toasts.js';
import {
  GAME_TASK, activeTasks, canPause, canResume, cancelTask, describeProgress, explainFailure, isActive, pauseTask,
  percentOf, refreshDownloads, resumeTask, setProgress, taskRecord, titleOf,
} from './downloads.js';
import {GAME_NOT_ENDED} from './errors.js';
import {askInTurn, attempt, busy, call, el, formatBytes, has, run, succeeded} from './ui.js';

const STORE_URL = 'https://store.steampowered.com/app/647960/';
// A launched game shows up among the processes within a few seconds; until then a second
// launch is refused.
const START_GRACE_MS = 15000;
const POLL_ACTIVE_MS = 2000;
const POLL_IDLE_MS = 5000;
const GAME_MISSING = '没有找到游戏，请先安装游戏，或在「设置」中检查游戏安装目录';

const state = document.getElementById('game-state');
const path = document.getElementById('game-path');
const version = document.getElementById('game-version');
const running = document.getElementById('game-running');
const args = document.getElementById('launch-args');
const mainButton = document.getElementById('game-main');
const refreshButton = document.getElementById('refresh-game');
const storeButton = document.getElementById('store-link');
const install = document.getElementById('install-progress');
const installText = document.getElementById('install-text');
const installDetail = document.getElementById('install-detail');
const installPause = document.getElementById('install-pause');
const installResume = document.getElementById('install-resume');
const installCancel = document.getElementById('install-cancel');
const installRetry = document.getElementById('install-retry');

const glanceDownloads = document.getElementById('glance-downloads');
const glanceTunnel = document.getElementById('glance-tunnel');
const glanceAlert = document.getElementById('glance-alert');

let storeUrl = STORE_URL;
const game = {
  checked: false,
  exists: false,
  exe: '',
  dir: '',
  version: '',        // what the executable says of itself: "版本 …" or its date
  running: false,
  startingUntil: 0,   // time until which a launch is taken as under way
};

function starting() {
  return Date.now() < game.startingUntil;
}

function installRecord() {
  return taskRecord(GAME_TASK);
}

// The one place that decides what the card and the main button say.
function render() {
  const record = installRecord();
  const installing = isActive(record);
  let mode;
  if (!game.checked) mode = 'checking';
  else if (game.running) mode = 'running';
  else if (starting()) mode = 'starting';
  else if (installing) mode = record.status === 'paused' ? 'paused' : 'installing';
  else if (game.exists) mode = 'ready';
  else mode = 'missing';

  const labels = {
    checking: '正在检查…',
    running: '结束游戏',
    starting: '正在启动…',
    installing: '正在安装…',
    paused: '继续安装',
    ready: '启动游戏',
    missing: '安装游戏',
  };
  mainButton.textContent = labels[mode];
  mainButton.dataset.state = mode;
  mainButton.className = mode === 'running' ? 'danger big' : 'primary big';
  const possible = {
    running: has('kill_game'),
    ready: has('launch_game'),
    missing: has('install_game'),
    paused: has('resume_download'),
  };
  mainButton.disabled = !possible[mode];

  if (mode === 'installing') setState('正在安装游戏，完成后即可启动', 'pending');
  else if (mode === 'paused') setState('游戏下载已暂停，可以随时继续', 'pending');
  else if (game.exists) setState('已找到游戏', 'ok');
  else if (game.checked) setState('未找到游戏：可以点击「安装游戏」，或在「设置」中填写已有的游戏目录', 'warn');
  path.textContent = game.exists ? game.exe : game.dir ? '游戏目录：' + game.dir : '';
  version.textContent = game.exists ? game.version : '';
  version.hidden = !version.textContent;

  running.textContent = game.running ? '运行中' : starting() ? '启动中' : '未运行';
  running.dataset.state = game.running ? 'on' : 'off';
  renderInstall(record);
}

function setState(text, kind) {
  state.textContent = text;
  state.dataset.state = kind;
}

function renderInstall(record) {
  // A failed install no longer matters once the game is there.
  const failed = record?.status === 'failed' && !game.exists;
  install.hidden = !record || (!isActive(record) && !failed);
  if (install.hidden) return;
  if (failed) {
    const {text, detail} = explainFailure(record);
    installText.textContent = '安装失败：' + text;
    installDetail.textContent = detail;
    installDetail.hidden = !detail;
  } else {
    installText.textContent = describeProgress(record);
    installDetail.hidden = true;
  }
  setProgress(install.querySelector('progress'), record);
  install.querySelector('progress').hidden = failed;
  installPause.hidden = !canPause(record);
  installResume.hidden = !canResume(record);
  installCancel.hidden = !isActive(record) || !has('cancel_download');
  installRetry.hidden = !failed || !has('install_game');
}

async function refreshStatus() {
  if (!has('get_game_status')) return;
  const status = await call('get_game_status');
  if (!status) return;
  game.checked = true;
  game.exists = !!status.exists;
  game.exe = String(status.path || '');
  game.dir = String(status.game_dir || '');
  game.version = game.exists ? await describeVersion() : '';
  render();
}

// Builds without a version of their own are known only by their executable's date.
async function describeVersion() {
  if (!has('get_game_version')) return '';
  const {value} = await attempt('get_game_version', [], {quiet: true});
  if (!value || typeof value !== 'object' || !value.exists) return '';
  const date = typeof value.modified === 'string' ? value.modified.slice(0, 10) : '';
  if (typeof value.version === 'string' && value.version) return `版本 ${value.version}`;
  return date ? `版本未知（游戏文件日期 ${date}）` : '';
}

// The archive's size as the mirror announces it; the question shows it once known.
async function describeArchiveSize(line) {
  if (!has('get_game_archive_size')) {
    line.textContent = '下载开始后会显示文件大小。';
    return;
  }
  const {value} = await attempt('get_game_archive_size', [], {quiet: true});
  const size = Number(value?.size);
  if (value?.ok && Number.isFinite(size) && size > 0) line.textContent = `安装包大小：${formatBytes(size)}，解压后需要更多磁盘空间。`;
  else if (value?.ok) line.textContent = '下载服务器没有提供安装包大小，下载开始后会显示进度。';
  else line.textContent = '暂时无法连接下载服务器，可以稍后再试，或直接开始下载。';
}

async function refreshRunning() {
  if (!has('game_running')) return;
  // Polled often; a failure here is not worth a notice every few seconds.
  const {value} = await attempt('game_running', [], {quiet: true});
  if (!value || typeof value !== 'object') return;
  const now = !!value.running;
  if (now) game.startingUntil = 0;
  if (now !== game.running) document.dispatchEvent(new CustomEvent('hvk:game-running', {detail: {running: now}}));
  game.running = now;
  render();
}

async function launch() {
  if (game.running || starting()) return;
  game.startingUntil = Date.now() + START_GRACE_MS;
  render();
  const result = await call('launch_game', args.value.trim());
  if (!succeeded(result, '游戏没有启动', {not_found: GAME_MISSING})) {
    game.startingUntil = 0;
    render();
    return;
  }
  showToast('游戏正在启动', 'success');
  refreshRunning();
}

async function end() {
  const result = await call('kill_game');
  if (succeeded(result, '没能结束游戏', GAME_NOT_ENDED)) {
    if (result.warning) showToast(String(result.warning), 'error');
    else if (result.killed === false) showToast('游戏已经不在运行');
    else showToast('已结束游戏', 'success');
  }
  game.startingUntil = 0;
  await refreshRunning();
}

async function startInstall() {
  const where = game.dir || '游戏目录';
  const size = el('p', {class: 'dialog-text', id: 'install-size'}, '正在获取安装包大小…');
  describeArchiveSize(size);
  const answer = await askInTurn({
    title: '下载并安装游戏',
    body: [
      `游戏将下载并解压到「${where}」（可在「设置」中更改）。`,
      size,
      '下载时会显示进度和剩余时间；可以随时暂停，继续时从断点接着下载；取消会删除已下载的部分。',
    ],
    buttons: [{value: 'cancel', label: '取消'}, {value: 'go', label: '开始下载', kind: 'primary'}],
  });
  if (answer !== 'go') return;
  await beginInstall();
}

// A refusal (no room for the download by the game folder) is said, and nothing is shown as started.
async function beginInstall() {
  if (!succeeded(await call('install_game'), '没能开始下载游戏')) return;
  await refreshDownloads();
  render();
}

function mainAction() {
  const mode = mainButton.dataset.state;
  if (mode === 'running') return end();
  if (mode === 'ready') return launch();
  if (mode === 'missing') return startInstall();
  if (mode === 'paused') return resumeTask(GAME_TASK);
  return undefined;
}

async function firstStartDialogs() {
  if (has('get_disclaimer_required') && (await call('get_disclaimer_required')) === true) {
    let answer;
    // The disclaimer needs an answer: Escape asks again.
    do {
      answer = await askInTurn({
        title: '使用须知',
        body: [
          '本启动器为玩家自制的辅助工具，与游戏开发者及发行商无关。',
          '模组与地图来自第三方网站，请自行判断其内容与安全性；因使用本工具造成的任何损失由使用者自行承担。',
          '请支持正版游戏。',
        ],
        buttons: [{value: 'ack', label: '我已知晓', kind: 'primary'}],
      });
    } while (answer !== 'ack');
    if (has('ack_disclaimer')) await run('ack_disclaimer');
  }
  // Each call counts a start, so a page reloaded in the same window does not ask again.
  if (has('get_purchase_tip') && !sessionStorage.getItem('hvk:purchase-tip')) {
    sessionStorage.setItem('hvk:purchase-tip', '1');
    const tip = await call('get_purchase_tip');
    if (tip && typeof tip.url === 'string' && /^https?:\/\//.test(tip.url)) storeUrl = tip.url;
    if (tip?.show) {
      const answer = await askInTurn({
        title: '支持正版',
        body: `你已经使用启动器 ${Number(tip.total) || 0} 次了。如果喜欢这款游戏，欢迎购买正版支持开发者。`,
        buttons: [{value: 'later', label: '以后再说'}, {value: 'store', label: '前往商店', kind: 'primary'}],
      });
      if (answer === 'store') openStore();
    }
  }
}

async function openStore() {
  const opened = await call('open_url', storeUrl);
  if (opened === false) showToast('无法打开浏览器', 'error');
}

// The game's running state, for the close question.
export function gameRunning() {
  return game.running;
}

function renderGlanceDownloads() {
  const active = activeTasks();
  if (!active.length) {
    glanceDownloads.textContent = '无进行中的下载';
    return;
  }
  const percent = percentOf(active[0]);
  const state = active[0].status === 'paused' ? '已暂停' : percent === null ? '下载中' : percent + '%';
  const first = `「${titleOf(active[0].task_id)}」${state}`;
  glanceDownloads.textContent = active.length > 1 ? `${first} 等 ${active.length} 项` : first;
}

async function refreshGlance() {
  if (has('get_frp_status')) {
    const {value} = await attempt('get_frp_status', [], {quiet: true});
    const status = value?.status;
    if (status && typeof status === 'object') {
      glanceTunnel.textContent = status.running ? '运行中' : status.last_error ? '未运行（上次启动失败）' : '未运行';
    }
  }
  if (has('get_diagnose_status')) {
    const {value} = await attempt('get_diagnose_status', [], {quiet: true});
    if (value && typeof value === 'object') showAlert(value.last_alert);
  }
}

function showAlert(alert) {
  if (!alert || typeof alert !== 'object') {
    glanceAlert.textContent = '无';
    return;
  }
  glanceAlert.textContent = [alert.time, alert.title].filter(Boolean).map(String).join(' ');
}

function poll() {
  const active = game.running || starting();
  setTimeout(async () => {
    if (!document.hidden) await refreshRunning();
    if (starting() === false && game.startingUntil) {
      game.startingUntil = 0;
      render();
    }
    poll();
  }, active ? POLL_ACTIVE_MS : POLL_IDLE_MS);
}

export async function initGame() {
  mainButton.addEventListener('click', () => busy(mainButton, mainAction).finally(render));
  refreshButton.addEventListener('click', () => busy(refreshButton, () => Promise.all([refreshStatus(), refreshRunning()])));
  storeButton.addEventListener('click', () => busy(storeButton, openStore));
  installPause.addEventListener('click', () => busy(installPause, () => pauseTask(GAME_TASK)));
  installResume.addEventListener('click', () => busy(installResume, () => resumeTask(GAME_TASK)));
  installCancel.addEventListener('click', () => busy(installCancel, () => cancelTask(GAME_TASK)));
  installRetry.addEventListener('click', () => busy(installRetry, beginInstall));
  storeButton.hidden = !has('open_url');

  document.addEventListener('hvk:download', (event) => {
    renderGlanceDownloads();
    if (event.detail.task_id !== GAME_TASK) return;
    render();
    if (event.detail.status === 'completed') refreshStatus();
  });
  // An alert of the monitor often means the game just ended or hung.
  window.addEventListener('rw:diagnose:alert', (event) => {
    showAlert(event.detail);
    refreshRunning();
  });
  document.addEventListener('hvk:panel-shown', (event) => {
    if (event.detail.panel === 'game') Promise.all([refreshStatus(), refreshRunning(), refreshGlance()]);
  });
  document.addEventListener('hvk:config-saved', refreshStatus);

  if (has('get_config')) {
    const config = await call('get_config');
    if (config && typeof config.last_launch_args === 'string') args.value = config.last_launch_args;
  }
  renderGlanceDownloads();
  await Promise.all([refreshStatus(), refreshRunning(), refreshGlance()]);
  poll();
  // The dialogs wait for the player; nothing else waits for them.
  firstStartDialogs().catch((error) => showToast(error.message, 'error'));
}
