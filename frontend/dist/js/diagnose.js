// Fault diagnosis: the report on demand, the switch for watching the launched game, and its alerts.
import {showToast} from './toasts.js';
import {busy, call, el, has, run} from './ui.js';

const STATUS_TEXT = {ok: '正常', warn: '警告', error: '错误', info: '提示'};

const enabled = document.getElementById('diagnose-enabled');
const monitor = document.getElementById('diagnose-monitor');
const alertText = document.getElementById('diagnose-alert');
const report = document.getElementById('diagnose-report');
const time = document.getElementById('diagnose-time');
const summary = document.getElementById('diagnose-summary');
const items = document.getElementById('diagnose-items');
const runButton = document.getElementById('diagnose-run');

function describeAlert(alert) {
  if (!alert || typeof alert !== 'object') return '';
  const when = alert.time ? String(alert.time) + '：' : '';
  return `最近告警：${when}${alert.title ?? ''}（${alert.message ?? ''}）`;
}

async function refreshStatus() {
  if (!has('get_diagnose_status')) return;
  const status = await call('get_diagnose_status');
  if (!status) return;
  enabled.checked = !!status.enabled;
  monitor.textContent = status.monitoring ? '正在监测游戏运行状况。' : '当前没有在监测（启动游戏后开始）。';
  alertText.textContent = describeAlert(status.last_alert);
}

async function setEnabled() {
  const wanted = enabled.checked;
  enabled.disabled = true;
  try {
    if (!(await run('set_diagnose_enabled', wanted))) enabled.checked = !wanted;
    else showToast(wanted ? '已开启运行监测，下次启动游戏时生效' : '已关闭运行监测', 'success');
  } finally {
    enabled.disabled = false;
  }
  refreshStatus();
}

async function runDiagnosis() {
  const result = await call('run_diagnosis');
  if (!result) return;
  const list = Array.isArray(result.items) ? result.items.filter((i) => i && typeof i === 'object') : [];
  items.replaceChildren(...list.map((item) => {
    const status = String(item.status ?? 'info');
    return el('li', {},
      el('span', {class: 'tag ' + status}, STATUS_TEXT[status] || status),
      el('div', {class: 'grow'},
        el('div', {class: 'title'}, String(item.label ?? item.id ?? '')),
        el('div', {class: 'meta'}, String(item.message ?? ''))));
  }));
  const worst = list.some((i) => i.status === 'error') ? 'error' : list.some((i) => i.status === 'warn') ? 'warn' : 'ok';
  summary.textContent = String(result.summary ?? '');
  summary.dataset.state = worst;
  time.textContent = result.checked_at ? '检查于 ' + result.checked_at : '';
  report.hidden = false;
}

export function initDiagnose() {
  enabled.disabled = !has('set_diagnose_enabled');
  enabled.addEventListener('change', setEnabled);
  runButton.disabled = !has('run_diagnosis');
  runButton.addEventListener('click', () => busy(runButton, runDiagnosis));
  window.addEventListener('rw:diagnose:alert', (event) => {
    const detail = event.detail || {};
    const text = [detail.title, detail.message].filter(Boolean).map(String).join('：');
    showToast(text || '游戏运行异常', 'error', 8000);
    refreshStatus();
  });
  document.addEventListener('hvk:panel-shown', (event) => {
    if (event.detail.panel === 'diagnose') refreshStatus();
  });
}
