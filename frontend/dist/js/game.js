// The game panel: where the game is, launching and ending it, installing it with progress, and
// the first-start dialogs (disclaimer, purchase reminder).
import {showToast} from './toasts.js';
import {isShown} from './nav.js';
import {GAME_TASK, describeProgress, isActive, refreshDownloads, setProgress, taskRecord} from './downloads.js';
import {askInTurn, busy, call, has, run, succeeded} from './ui.js';

const STORE_URL = 'https://store.steampowered.com/app/647960/';

const state = document.getElementById('game-state');
const path = document.getElementById('game-path');
const running = document.getElementById('game-running');
const args = document.getElementById('launch-args');
const launchButton = document.getElementById('launch-game');
const killButton = document.getElementById('kill-game');
const installButton = document.getElementById('install-game');
const refreshButton = document.getElementById('refresh-game');
const storeButton = document.getElementById('store-link');
const install = document.getElementById('install-progress');
const installText = document.getElementById('install-text');
const installCancel = document.getElementById('install-cancel');

let storeUrl = STORE_URL;

function setState(text, kind) {
  state.textContent = text;
  state.dataset.state = kind;
}

async function refreshStatus() {
  if (!has('get_game_status')) return;
  const status = await call('get_game_status');
  if (!status) return;
  if (status.exists) {
    setState('已找到游戏，可以启动', 'ok');
    path.textContent = String(status.path || '');
  } else {
    setState('未找到游戏：请在「设置」中填写游戏安装目录，或下载安装游戏', 'error');
    path.textContent = status.game_dir ? '查找位置：' + status.game_dir : '';
  }
  launchButton.disabled = !status.exists || !has('launch_game');
}

async function refreshRunning() {
  if (!has('game_running')) return;
  let answer = null;
  try {
    answer = await window.hvk.api.game_running();
  } catch {
    // Polled quietly; a failure here is not worth a toast every few seconds.
  }
  const on = !!answer?.running;
  running.textContent = on ? '运行中' : '未运行';
  running.dataset.state = on ? 'on' : 'off';
}

async function launch() {
  const result = await call('launch_game', args.value.trim());
  if (!succeeded(result, '启动失败')) return;
  showToast('游戏已启动', 'success');
  setTimeout(refreshRunning, 1500);
}

async function kill() {
  const result = await call('kill_game');
  if (!succeeded(result, '结束游戏失败')) return;
  if (result.killed === false) showToast('游戏没有在运行');
  else showToast('已结束游戏进程', 'success');
  refreshRunning();
}

function showInstall(record) {
  install.hidden = !record || (!isActive(record) && record.status !== 'failed');
  if (!record) return;
  installText.textContent = describeProgress(record);
  setProgress(install.querySelector('progress'), record);
  installCancel.hidden = !isActive(record) || !has('cancel_download');
  installButton.disabled = isActive(record) || !has('install_game');
}

async function startInstall() {
  const answer = await askInTurn({
    title: '下载并安装游戏',
    body: '将下载游戏本体并解压到游戏安装目录，文件较大，请保持网络畅通。',
    buttons: [{value: 'cancel', label: '取消'}, {value: 'go', label: '开始下载', kind: 'primary'}],
  });
  if (answer !== 'go') return;
  const taskId = await call('install_game');
  if (taskId === null) return;
  showInstall({task_id: GAME_TASK, status: 'pending'});
  refreshDownloads();
}

async function firstStartDialogs() {
  if (has('get_disclaimer_required') && (await call('get_disclaimer_required')) === true) {
    const answer = await askInTurn({
      title: '使用须知',
      body: [
        '本启动器为玩家自制的辅助工具，与游戏开发者及发行商无关。',
        '模组与地图来自第三方网站，请自行判断其内容与安全性；因使用本工具造成的任何损失由使用者自行承担。',
        '请支持正版游戏。',
      ],
      buttons: [{value: 'ack', label: '我已知晓', kind: 'primary'}],
    });
    if (answer === 'ack' && has('ack_disclaimer')) await run('ack_disclaimer');
  }
  // Each call counts a start, so a page reloaded in the same window does not ask again.
  if (has('get_purchase_tip') && !sessionStorage.getItem('halvik:purchase-tip')) {
    sessionStorage.setItem('halvik:purchase-tip', '1');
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

function onClick(button, work) {
  button.addEventListener('click', () => busy(button, work));
}

export async function initGame() {
  onClick(launchButton, launch);
  onClick(killButton, kill);
  onClick(installButton, startInstall);
  onClick(refreshButton, () => Promise.all([refreshStatus(), refreshRunning()]));
  onClick(storeButton, openStore);
  installCancel.addEventListener('click', () => busy(installCancel, () => run('cancel_download', GAME_TASK)));
  killButton.disabled = !has('kill_game');
  installButton.disabled = !has('install_game');
  storeButton.hidden = !has('open_url');

  document.addEventListener('halvik:download', (event) => {
    if (event.detail.task_id !== GAME_TASK) return;
    showInstall(event.detail);
    if (event.detail.status === 'completed') refreshStatus();
  });
  document.addEventListener('halvik:panel-shown', (event) => {
    if (event.detail.panel === 'game') refreshStatus();
  });
  document.addEventListener('halvik:config-saved', refreshStatus);
  setInterval(() => {
    if (isShown('game') && !document.hidden) refreshRunning();
  }, 5000);

  if (has('get_config')) {
    const config = await call('get_config');
    if (config && typeof config.last_launch_args === 'string') args.value = config.last_launch_args;
  }
  showInstall(taskRecord(GAME_TASK));
  await Promise.all([refreshStatus(), refreshRunning()]);
  // The dialogs wait for the player; nothing else waits for them.
  firstStartDialogs().catch((error) => showToast(error.message, 'error'));
}
