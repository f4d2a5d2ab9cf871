// The tunnel client that lets friends reach a game hosted on this machine.
import {isShown} from './nav.js';
import {showToast} from './toasts.js';
import {attempt, busy, call, has, succeeded} from './ui.js';

const form = document.getElementById('tunnel-form');
const stateText = document.getElementById('tunnel-state');
const detail = document.getElementById('tunnel-detail');
const log = document.getElementById('tunnel-log');
const startButton = document.getElementById('tunnel-start');
const stopButton = document.getElementById('tunnel-stop');
const join = document.getElementById('tunnel-join');
// A client that cannot log in ends within a moment; the start is judged after this wait.
const SETTLE_MS = 1500;
// The launcher tells of a client's exit once; the page keeps it until the next start.
let lastExit = '';
const CLIENT_MISSING = '没有找到联机穿透客户端程序：请把 frpc 放进启动器目录的 binaries/frpc 文件夹，或在「高级设置」中填写它的位置';
const CLIENT_EXITED = '联机穿透客户端启动后又退出了，请检查服务器地址、端口和令牌';

const FIELDS = ['server_addr', 'server_port', 'auth_token', 'proxy_name', 'proxy_type', 'local_ip', 'local_port', 'frpc_path'];

function fill(config) {
  for (const name of FIELDS) {
    if (config[name] !== undefined && config[name] !== null) form[name].value = String(config[name]);
  }
}

function readForm() {
  const values = {};
  for (const name of FIELDS) values[name] = form[name].value.trim();
  for (const name of ['server_port', 'local_port']) {
    const port = Number(values[name]);
    if (!Number.isInteger(port) || port < 1 || port > 65535) throw new Error('端口须为 1 到 65535 的整数');
    values[name] = port;
  }
  values.auth_token = form.auth_token.value;
  return values;
}

async function loadConfig() {
  if (!has('get_frp_config')) return;
  const result = await call('get_frp_config');
  if (succeeded(result, '读取联机配置失败') && result.config) fill(result.config);
}

// quiet: for the timer, which must not repeat a failure as a toast every few seconds.
async function refreshStatus(quiet = false) {
  if (!has('get_frp_status')) return;
  const {value: result} = await attempt('get_frp_status', [], {quiet});
  if (!result || (quiet && !result.ok) || (!quiet && !succeeded(result, '读取联机状态失败'))) return null;
  const status = result.status || {};
  const on = !!status.running;
  if (status.last_error) lastExit = String(status.last_error);
  if (on) lastExit = '';
  stateText.textContent = on ? '运行中' : lastExit ? '已退出' : '未运行';
  stateText.dataset.state = on ? 'on' : lastExit ? 'error' : 'off';
  const parts = [];
  if (!status.installed) parts.push(CLIENT_MISSING);
  if (!on && lastExit) parts.push(CLIENT_EXITED + '（客户端的输出见下方）');
  detail.textContent = parts.join(' · ');
  const address = form.server_addr.value.trim();
  join.hidden = !on || !address;
  join.dataset.state = 'ok';
  join.textContent = `联机穿透运行中：朋友在游戏中加入「${address}」，端口请用服务器为你分配的远程端口。`;
  const lines = Array.isArray(status.last_log_lines) ? status.last_log_lines.map(String) : [];
  log.textContent = lines.join('\n');
  log.hidden = lines.length === 0;
  startButton.disabled = on || !has('start_frp');
  stopButton.disabled = !on || !has('stop_frp');
  return status;
}

async function save() {
  let values;
  try {
    values = readForm();
  } catch (error) {
    showToast(error.message, 'error');
    return false;
  }
  const result = await call('set_frp_config', values);
  if (!succeeded(result, '保存失败')) return false;
  if (result.config) fill(result.config);
  return true;
}

async function start() {
  if (has('set_frp_config') && !(await save())) return;
  lastExit = '';
  const result = await call('start_frp');
  if (!succeeded(result, '联机穿透没有启动', {not_found: CLIENT_MISSING})) return;
  stateText.textContent = '正在启动…';
  stateText.dataset.state = 'off';
  // Only a client still running after a moment has really started.
  await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
  const status = await refreshStatus(true);
  if (status?.running) {
    showToast('联机穿透已启动', 'success');
  } else {
    const lines = Array.isArray(status?.last_log_lines) ? status.last_log_lines.map(String) : [];
    showToast(CLIENT_EXITED, 'error', {detail: String(status?.last_error || '')});
    if (lines.length) showToast('客户端最后的输出', 'error', {detail: lines.slice(-3).join('\n')});
  }
}

async function stop() {
  const result = await call('stop_frp');
  if (succeeded(result, '联机穿透没有停止')) showToast('联机穿透已停止', 'success');
}

export function initTunnel() {
  const submit = form.querySelector('[type="submit"]');
  submit.disabled = !has('set_frp_config');
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    busy(submit, async () => {
      if (await save()) showToast('联机配置已保存', 'success');
    });
  });
  // The buttons' state comes from the status, so it is read after the button is released.
  startButton.addEventListener('click', () => busy(startButton, start).then(() => refreshStatus()));
  stopButton.addEventListener('click', () => busy(stopButton, stop).then(() => refreshStatus()));
  const refresh = document.getElementById('tunnel-refresh');
  refresh.addEventListener('click', () => busy(refresh, () => refreshStatus()));
  // The tunnel sends no events; its status is asked for while the panel is shown.
  setInterval(() => {
    if (isShown('tunnel') && !document.hidden) refreshStatus(true);
  }, 4000);
  document.addEventListener('hvk:panel-shown', (event) => {
    if (event.detail.panel === 'tunnel') {
      loadConfig();
      refreshStatus();
    }
  });
}
