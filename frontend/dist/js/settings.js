// A few settings, read with get_config and written with update_config. Only what changed is
// sent: a game path in the update rebuilds the launcher even when its value is the same.
import {attempt, busy, call, has, succeeded} from './ui.js';

const form = document.getElementById('settings-form');
const status = document.getElementById('settings-status');
const submit = form.querySelector('[type="submit"]');
const browse = document.getElementById('settings-browse');

const CLOSE_CHOICES = ['ask', 'minimize', 'exit'];
let saved = null;

// A path pasted from the file manager often comes quoted; the launcher drops the same quotes.
const QUOTES = '"\'\u201c\u201d\u2018\u2019';
export function cleanPath(text) {
  let path = String(text).trim();
  while (path && QUOTES.includes(path[0])) path = path.slice(1);
  while (path && QUOTES.includes(path[path.length - 1])) path = path.slice(0, -1);
  return path;
}

function wholeNumber(value, fallback) {
  const number = Number(value);
  return Number.isFinite(number) ? Math.trunc(number) : fallback;
}

function applyTheme(theme) {
  document.documentElement.dataset.theme = theme === 'dark' ? 'dark' : 'light';
}

function setStatus(text, state = '') {
  status.textContent = text;
  status.dataset.state = state;
}

function fromConfig(config) {
  return {
    game_install_path: String(config.game_install_path ?? ''),
    close_behavior: CLOSE_CHOICES.includes(config.close_behavior) ? config.close_behavior : 'ask',
    // Read as the launcher reads it: on unless stored as something false.
    minimize_on_launch: config.minimize_on_launch === undefined ? true : !!config.minimize_on_launch,
    download_speed_limit_kbps: wholeNumber(config.download_speed_limit_kbps, 0),
    theme: config.appearance?.theme === 'dark' ? 'dark' : 'light',
    width: wholeNumber(config.window?.width, 1280) || 1280,
    height: wholeNumber(config.window?.height, 800) || 800,
  };
}

function fill(values) {
  form.game_install_path.value = values.game_install_path;
  form.close_behavior.value = values.close_behavior;
  form.minimize_on_launch.checked = values.minimize_on_launch;
  form.download_speed_limit_kbps.value = values.download_speed_limit_kbps;
  form.theme.value = values.theme;
  form.window_width.value = values.width;
  form.window_height.value = values.height;
  applyTheme(values.theme);
}

// Throws with a message for the user when a value is not acceptable.
function readForm() {
  const limit = Number(form.download_speed_limit_kbps.value);
  if (!Number.isInteger(limit) || limit < 0) throw new Error('下载限速须为不小于 0 的整数');
  const width = Number(form.window_width.value);
  const height = Number(form.window_height.value);
  if (!Number.isInteger(width) || width < 640) throw new Error('窗口宽度须为不小于 640 的整数');
  if (!Number.isInteger(height) || height < 480) throw new Error('窗口高度须为不小于 480 的整数');
  const path = cleanPath(form.game_install_path.value);
  form.game_install_path.value = path;
  if (!path) throw new Error('请填写游戏安装目录');
  return {
    game_install_path: path,
    close_behavior: form.close_behavior.value,
    minimize_on_launch: form.minimize_on_launch.checked,
    download_speed_limit_kbps: limit,
    theme: form.theme.value,
    width,
    height,
  };
}

function changes(before, after) {
  const updates = {};
  for (const key of ['game_install_path', 'close_behavior', 'minimize_on_launch', 'download_speed_limit_kbps']) {
    if (before[key] !== after[key]) updates[key] = after[key];
  }
  if (before.theme !== after.theme) updates.appearance = {theme: after.theme};
  if (before.width !== after.width || before.height !== after.height) {
    updates.window = {width: after.width, height: after.height};
  }
  return updates;
}

// A saved folder without the game is worth saying at once, not at the next launch.
async function checkGameFolder() {
  if (!has('get_game_status')) return;
  const {value: status} = await attempt('get_game_status', [], {quiet: true});
  if (!status || status.exists) return;
  setStatus(`已保存，但「${status.game_dir}」中没有找到游戏：请检查目录，或到「游戏」页安装游戏`, 'warn');
}

// The window's size as the player left it is the size it reopens at. A maximized window says
// nothing about the wanted size.
let maximized = false;
let resizeTimer = 0;
function rememberSize() {
  clearTimeout(resizeTimer);
  resizeTimer = setTimeout(async () => {
    if (maximized || !saved) return;
    const width = Math.round(window.innerWidth);
    const height = Math.round(window.innerHeight);
    if (width < 640 || height < 480 || (width === saved.width && height === saved.height)) return;
    // A failure loses only the remembered size.
    if (!(await attempt('update_config', [{window: {width, height}}], {quiet: true})).ok) return;
    saved = {...saved, width, height};
    form.window_width.value = width;
    form.window_height.value = height;
  }, 1000);
}

// The chosen folder only fills the field: like a typed path, it counts once saved.
async function browseGameFolder() {
  const result = await call('pick_game_folder');
  if (!succeeded(result, '没能打开文件夹选择框')) return;
  form.game_install_path.value = cleanPath(result.path);
  setStatus('已选择文件夹，点击「保存设置」后生效');
}

async function load() {
  const config = await call('get_config');
  if (!config) return;
  saved = fromConfig(config);
  fill(saved);
}

async function save(event) {
  event.preventDefault();
  let values;
  try {
    values = readForm();
  } catch (error) {
    setStatus(error.message, 'error');
    return;
  }
  const updates = changes(saved, values);
  if (Object.keys(updates).length === 0) {
    setStatus('没有需要保存的更改');
    return;
  }
  submit.disabled = true;
  try {
    if (!(await attempt('update_config', [updates], {quiet: true})).ok) {
      setStatus('设置没有保存，请重试', 'error');
      return;
    }
    saved = values;
    setStatus('设置已保存', 'ok');
    document.dispatchEvent(new CustomEvent('hvk:config-saved', {detail: updates}));
    if ('game_install_path' in updates) await checkGameFolder();
  } finally {
    submit.disabled = false;
  }
}

export async function initSettings() {
  await load();
  form.addEventListener('submit', save);
  browse.hidden = !has('pick_game_folder');
  browse.addEventListener('click', () => busy(browse, browseGameFolder));
  form.theme.addEventListener('change', () => applyTheme(form.theme.value));
  form.game_install_path.addEventListener('change', () => {
    form.game_install_path.value = cleanPath(form.game_install_path.value);
  });
  window.addEventListener('rw:window:maxstate', (event) => { maximized = !!event.detail?.maximized; });
  window.addEventListener('resize', rememberSize);
  document.addEventListener('hvk:settings-changed', () => {
    load();
  });
}
