// Fault diagnosis: the report on demand, the switch for watching the launched game, and its alerts.
import {GAME_NOT_ENDED} from './errors.js';
import {showToast} from './toasts.js';
import {showPanel} from './nav.js';
import {busy, call, el, has, run, succeeded} from './ui.js';

const STATUS_TEXT = {ok: '正常', warn: '警告', error: '错误', info: '提示'};

const enabled = document.getElementById('diagnose-enabled');
const monitor = document.getElementById('diagnose-monitor');
const alertText = document.getElementById('diagnose-alert');
const report = document.getElementById('diagnose-report');
const time = document.getElementById('diagnose-time');
const summary = document.getElementById('diagnose-summary');
const items = document.getElementById('diagnose-items');
const runButton = document.getElementById('diagnose-run');
const stale = document.getElementById('diagnose-stale');
const staleWhy = document.getElementById('diagnose-stale-why');

// A report describes one moment; these happenings make it old.
function markStale(why) {
  if (report.hidden) return;
  staleWhy.textContent = why;
  stale.hidden = false;
  report.classList.add('stale');
}

// What a player can do about an item, as buttons beside it.
function nextSteps(item) {
  const status = String(item.status ?? '');
  const steps = [];
  const button = (label, work) => {
    const b = el('button', {type: 'button', class: 'small'}, label);
    b.addEventListener('click', () => busy(b, work));
    return b;
  };
  if (item.id === 'game' && status === 'error') {
    steps.push(button('去设置游戏目录', () => showPanel('settings')));
    if (has('install_game')) steps.push(button('安装游戏', () => showPanel('game')));
  }
  if (item.id === 'process' && status === 'warn' && has('kill_game')) {
    steps.push(button('结束游戏', async () => {
      if (succeeded(await call('kill_game'), '没能结束游戏', GAME_NOT_ENDED)) markStale('游戏已结束');
    }));
  }
  if (item.id === 'saves' && status === 'ok' && has('open_saves_dir')) {
    steps.push(button('打开存档目录', async () => succeeded(await call('open_saves_dir'), '没能打开存档目录')));
  }
  if (item.id === 'disk' && status === 'warn') steps.push(el('span', {class: 'muted'}, '请清理游戏所在磁盘'));
  return steps;
}

// The launcher's texts name a settings page of another program; ours is just 「设置」.
function ourPlaces(text) {
  return text.replace('「路径设置」', '「设置」');
}

function describeAlert(alert) {
  if (!alert || typeof alert !== 'object') return '';
  const when = alert.time ? String(alert.time) + '：' : '';
  const line = alert.detail ? `\n引起提醒的日志：${alert.detail}` : '';
  return `最近告警：${when}${alert.title ?? ''}（${alert.message ?? ''}）${line}`;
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
        el('div', {class: 'meta'}, ourPlaces(String(item.message ?? '')))),
      ...nextSteps(item));
  }));
  const worst = list.some((i) => i.status === 'error') ? 'error' : list.some((i) => i.status === 'warn') ? 'warn' : 'ok';
  summary.textContent = String(result.summary ?? '');
  summary.dataset.state = worst;
  time.textContent = result.checked_at ? '检查于 ' + result.checked_at : '';
  report.hidden = false;
  stale.hidden = true;
  report.classList.remove('stale');
}

export function initDiagnose() {
  enabled.disabled = !has('set_diagnose_enabled');
  enabled.addEventListener('change', setEnabled);
  runButton.disabled = !has('run_diagnosis');
  runButton.addEventListener('click', () => busy(runButton, runDiagnosis));
  window.addEventListener('rw:diagnose:alert', (event) => {
    const detail = event.detail || {};
    const text = [detail.title, detail.message].filter(Boolean).map(String).join('：');
    showToast(text || '游戏运行异常', 'error', {detail: detail.detail ? String(detail.detail) : '', duration: 12000});
    markStale('出现了新的提醒');
    refreshStatus();
  });
  document.addEventListener('hvk:panel-shown', (event) => {
    if (event.detail.panel === 'diagnose') refreshStatus();
  });
  document.addEventListener('hvk:config-saved', () => markStale('设置已更改'));
  document.addEventListener('hvk:game-running', (event) => markStale(event.detail.running ? '游戏已启动' : '游戏已结束'));
  document.addEventListener('hvk:download', (event) => {
    if (event.detail.status === 'completed') markStale('有下载完成');
  });
}
