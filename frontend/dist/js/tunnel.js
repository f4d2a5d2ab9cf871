// The tunnel client that lets friends reach a game hosted on this machine.
import {isShown} from './nav.js';
import {showToast} from './toasts.js';
import {busy, call, has, succeeded} from './ui.js';

const form = document.getElementById('tunnel-form');
const stateText = document.getElementById('tunnel-state');
const detail = document.getElementById('tunnel-detail');
const log = document.getElementById('tunnel-log');
const startButton = document.getElementById('tunnel-start');
const stopButton = document.getElementById('tunnel-stop');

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
  let result = null;
  if (quiet) {
    try {
      result = await window.hvk.api.get_frp_status();
    } catch {
      return;
    }
    if (!result?.ok) return;
  } else {
    result = await call('get_frp_status');
    if (!succeeded(result, '读取联机状态失败')) return;
  }
  const status = result.status || {};
  const on = !!status.running;
  stateText.textContent = on ? '运行中' : '未运行';
  stateText.dataset.state = on ? 'on' : status.last_error ? 'error' : 'off';
  const parts = [];
  parts.push(status.installed ? '客户端：' + (status.frpc_path || '已安装') : '未找到穿透客户端程序');
  if (on && status.pid) parts.push('进程号 ' + status.pid);
  if (status.last_error) parts.push('最近错误：' + status.last_error);
  detail.textContent = parts.join(' · ');
  const lines = Array.isArray(status.last_log_lines) ? status.last_log_lines.map(String) : [];
  log.textContent = lines.join('\n');
  log.hidden = lines.length === 0;
  startButton.disabled = on || !has('start_frp');
  stopButton.disabled = !on || !has('stop_frp');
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
  const result = await call('start_frp');
  if (succeeded(result, '启动失败')) showToast('联机穿透已启动', 'success');
}

async function stop() {
  const result = await call('stop_frp');
  if (succeeded(result, '停止失败')) showToast('联机穿透已停止', 'success');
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
