// Page start: wire the parts, wait for the bridge, show what the launcher says about itself.
import {initAccount} from './account.js';
import {initBackground} from './background.js';
import {initClosePrompt} from './close-prompt.js';
import {showConnected, showUnreachable} from './connection.js';
import {initDiagnose} from './diagnose.js';
import {initDownloads} from './downloads.js';
import {initGame} from './game.js';
import {initNav} from './nav.js';
import {initPlatform} from './platform.js';
import {initResources} from './resources.js';
import {initSaves} from './saves.js';
import {initSettings} from './settings.js';
import {initTitlebar} from './titlebar.js';
import {initToasts, showToast} from './toasts.js';
import {initTunnel} from './tunnel.js';

// A navigation entry stays when this build offers at least one of its operations.
const PANEL_OPERATIONS = {
  game: ['get_game_status', 'launch_game', 'install_game'],
  resources: ['search_mods', 'search_maps', 'list_installed'],
  platform: ['search_platform_mods', 'get_platform_status', 'platform_mod_upload'],
  downloads: ['get_downloads'],
  saves: ['list_saves', 'list_save_backups'],
  diagnose: ['run_diagnosis', 'get_diagnose_status'],
  tunnel: ['get_frp_status', 'get_frp_config'],
  account: ['get_account_status', 'account_login'],
  settings: ['get_config'],
};

// One part that fails to start leaves the others working.
async function start(name, init) {
  try {
    await init();
  } catch (error) {
    showToast(`${name}加载失败：${error?.message || error}`, 'error');
  }
}

// The launcher may ask about closing at any time, even before the bridge is ready.
initClosePrompt();
initToasts();

// Calls go through ui.js, which catches; anything that still slips through is shown, not lost.
window.addEventListener('unhandledrejection', (event) => {
  event.preventDefault();
  showToast('操作失败：' + (event.reason?.message || String(event.reason)), 'error');
});

try {
  if (!window.hvk) throw new Error('未找到桥接脚本');
  const api = await window.hvk.ready;
  const info = await api.get_app_info();
  for (const element of document.querySelectorAll('[data-app-version]')) {
    element.textContent = 'v' + info.version;
  }
  initTitlebar();
  initNav(PANEL_OPERATIONS);
  await start('设置', initSettings);
  showConnected(`已连接启动器（版本 ${info.version}，构建于 ${info.build_date}）`);
  await start('下载', initDownloads);
  await Promise.all([
    start('背景', initBackground),
    start('模组', initResources),
    start('社区模组', initPlatform),
    start('存档', initSaves),
    start('诊断', initDiagnose),
    start('联机', initTunnel),
    start('账号', initAccount),
    start('游戏', initGame),
  ]);
} catch (error) {
  showUnreachable('无法连接启动器：' + error.message);
}
