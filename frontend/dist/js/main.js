// Page start: wire the parts, wait for the bridge, show what the launcher says about itself.
import {initClosePrompt} from './close-prompt.js';
import {initSettings} from './settings.js';
import {initTitlebar} from './titlebar.js';
import {initToasts} from './toasts.js';

const status = document.getElementById('bridge-status');

function showStatus(text, state) {
  status.textContent = text;
  status.dataset.state = state;
}

// The launcher may ask about closing at any time, even before the bridge is ready.
initClosePrompt();
initToasts();

try {
  if (!window.hvk) throw new Error('未找到桥接脚本');
  const api = await window.hvk.ready;
  const info = await api.get_app_info();
  for (const element of document.querySelectorAll('[data-app-version]')) {
    element.textContent = 'v' + info.version;
  }
  initTitlebar();
  await initSettings();
  showStatus(`已连接启动器（版本 ${info.version}，构建于 ${info.build_date}）`, 'ok');
} catch (error) {
  showStatus('无法连接启动器：' + error.message, 'error');
}
