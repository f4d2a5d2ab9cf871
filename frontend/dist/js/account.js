// The player's account: signing in and out, and backing up or restoring the player's data. A
// restore lists the backed-up mods and maps, which download again from here.
import {showToast} from './toasts.js';
import {explain} from './errors.js';
import {isActive, nameTask, paintDownloadButton, refreshDownloads, startAgain, taskRecord, whileStarting} from './downloads.js';
import {busy, call, confirmDanger, el, has, run, succeeded} from './ui.js';

const form = document.getElementById('login-form');
const stateText = document.getElementById('account-state');
const service = document.getElementById('account-service');
const actions = document.getElementById('account-actions');
const backupStatus = document.getElementById('account-backup-status');
const restoreButton = document.getElementById('account-restore');
const restoredBox = document.getElementById('account-restored');
const restoredLines = document.getElementById('account-restored-lines');
const restoredMods = document.getElementById('account-restored-mods');
const restoreAllButton = document.getElementById('account-restored-all');

const challenge = document.getElementById('captcha-challenge');
const captchaButton = document.getElementById('captcha-refresh');
const submitButton = document.getElementById('login-submit');
const modeButton = document.getElementById('login-mode');

const serviceForm = document.getElementById('account-service-form');
let registering = false;
let captchaId = '';
let captchaFailed = false;
let serviceBase = '';  // the account service's address as last read

const KIND_TEXT = {mod: '模组', map: '地图'};
// Warnings stay as long as errors: they say something went otherwise than asked.
const WARNING_MS = 8000;

// The service's challenge: an arithmetic question, or a picture when `image` is not empty. Only a
// picture carried inline is shown, so the page loads nothing from elsewhere.
async function loadCaptcha() {
  const answer = await call('account_captcha');
  if (!answer || typeof answer !== 'object') return;
  if (answer.ok === false) {
    const {text, detail} = explain(answer, '暂时拿不到验证码');
    challenge.textContent = '验证码获取失败';
    fieldError('captcha_answer', `${text}，请点「换一个」再试${detail ? `（${detail}）` : ''}`);
    captchaFailed = true;
    return;
  }
  // Only a failed fetch is undone by a good one; a refused answer stays in view.
  if (captchaFailed) fieldError('captcha_answer', '');
  captchaFailed = false;
  captchaId = String(answer.captcha_id ?? answer.id ?? '');
  const image = typeof answer.image === 'string' ? answer.image : '';
  if (image.startsWith('data:image/')) {
    const picture = document.createElement('img');
    picture.src = image;
    picture.alt = '验证码';
    challenge.replaceChildren(picture);
  } else {
    challenge.textContent = String(answer.question ?? answer.text ?? answer.prompt ?? '（无题目）');
  }
  form.captcha_answer.value = '';
}

// A failure is shown by the field it concerns; `form` is the line under the whole form.
function fieldError(name, text) {
  const line = form.querySelector(`[data-error-for="${name}"]`);
  line.textContent = text;
  line.hidden = !text;
  form.elements[name]?.setAttribute('aria-invalid', String(!!text));
}

function clearErrors() {
  for (const name of ['username', 'password', 'captcha_answer', 'form']) fieldError(name, '');
}

// Which field a service's refusal is about, by its words.
function fieldOf(message) {
  if (/验证码|captcha/i.test(message)) return 'captcha_answer';
  if (/密码|password/i.test(message)) return 'password';
  if (/用户|账号|username|user/i.test(message)) return 'username';
  return 'form';
}

function setMode(register) {
  registering = register;
  for (const field of form.querySelectorAll('[data-register]')) field.hidden = !register;
  submitButton.textContent = register ? '注册并登录' : '登录';
  modeButton.textContent = register ? '已有账号？登录' : '没有账号？注册';
  form.password.autocomplete = register ? 'new-password' : 'current-password';
}

function showSignedIn(username) {
  const signedIn = !!username;
  stateText.textContent = signedIn ? '已登录：' + username : '未登录';
  stateText.dataset.state = signedIn ? 'on' : 'off';
  form.hidden = signedIn;
  restoreButton.textContent = signedIn ? '从云端恢复' : '从本机备份恢复';
  document.getElementById('account-logout').hidden = !signedIn || !has('account_logout');
  // The challenge is fetched as soon as there is a form to fill in.
  if (!signedIn && !captchaId && has('account_captcha')) loadCaptcha();
}

async function refresh() {
  if (!has('get_account_status')) return;
  const status = await call('get_account_status');
  if (!succeeded(status, '读取账号状态失败')) return;
  service.textContent = status.base_url ? '账号服务：' + status.base_url : '账号服务';
  serviceBase = String(status.base_url || '');
  if (document.activeElement !== serviceForm.base_url) serviceForm.base_url.value = String(status.base_url || '');
  showSignedIn(String(status.username || ''));
  if (has('account_backup_status')) {
    const backup = await call('account_backup_status');
    if (backup?.ok) backupStatus.textContent = describeBackup(backup);
  }
}

// Says where the player's data was last copied, never where it merely would go.
function describeBackup(backup) {
  const where = backup.logged_in ? '云端' : '本机';
  const last = String(backup.last_backup_at || '');
  const state = last ? `上次备份：${last}` : '还没有备份过';
  const auto = backup.auto_enabled ? `，每局游戏结束后自动备份到${where}` : '';
  return `游戏数据备份：${state}${auto}。已安装模组 ${Number(backup.installed_mods) || 0} 个、地图 ${Number(backup.installed_maps) || 0} 个`;
}

async function login(event) {
  event.preventDefault();
  const username = form.username.value.trim();
  const password = form.password.value;
  clearErrors();
  if (!username) fieldError('username', '请填写用户名');
  if (!password) fieldError('password', '请填写密码');
  if (!username || !password) return;
  const captcha = [captchaId, form.captcha_answer.value.trim()];
  await busy(submitButton, async () => {
    const result = registering
      ? await call('account_register', username, password, ...captcha, form.phone.value.trim(), form.email.value.trim())
      : await call('account_login', username, password, ...captcha);
    if (!result) return;
    const action = registering ? '注册' : '登录';
    if (result.ok !== true) {
      const raw = String(result.error || result.message || '');
      const {text, detail} = explain({error: raw, kind: result.kind}, `${action}没有成功，请重试`);
      fieldError(fieldOf(raw), detail ? `${text}（${detail}）` : text);
      // A challenge is good for one try.
      if (captchaId && has('account_captcha')) loadCaptcha();
      return;
    }
    form.password.value = '';
    form.captcha_answer.value = '';
    captchaId = '';
    setMode(false);
    showToast(`${action}成功`, 'success');
    await refresh();
  });
}

async function logout() {
  const result = await call('account_logout');
  if (succeeded(result, '退出失败')) showToast('已退出登录', 'success');
  await refresh();
}

// Why the account service kept no backup, or gave none back.
function cloudFailure(result) {
  return {error: result.cloud_error, kind: result.cloud_error_kind};
}

// What became of the identity in a backup, when it was not simply copied.
function identityNote(result) {
  if (result.identity === 'kept') return '本机没有找到身份文件 preferences.xml，备份里原有的玩家编号和昵称已保留';
  if (result.identity === 'missing') return '本机没有找到身份文件 preferences.xml，这次只备份了模组和地图列表';
  return '';
}

async function backupNow() {
  const result = await call('account_backup_now');
  if (succeeded(result, '备份失败')) {
    const note = identityNote(result);
    if (result.mode === 'local' && result.cloud_error) {
      const {text, detail} = explain(cloudFailure(result), '账号服务暂时不可用');
      showToast('没能备份到云端：这份备份只保存在本机', 'warning',
        {detail: [text, detail, note].filter(Boolean).join('；'), duration: WARNING_MS});
    } else if (note) {
      showToast(result.mode === 'local' ? '已备份到本机' : '已备份到云端', 'warning', {detail: note, duration: WARNING_MS});
    } else {
      showToast(result.mode === 'local' ? '已备份到本机' : '已备份到云端', 'success');
    }
  }
  await refresh();
}

// The mods and maps of a restore: kept across repaints so their buttons follow their downloads.
let restoredList = [];
const restoredTasks = new Map();   // "kind:url" -> task id of its download
const restoredInstalled = new Set();  // "kind:url" already installed

const modKey = (mod) => mod.kind + ':' + mod.url;
const modTitle = (mod) => (typeof mod.title === 'string' && mod.title ? mod.title : '未命名');

// Only entries of a known kind with a web link can be fetched again.
function fetchable(mod) {
  return !!mod && typeof mod === 'object' && (mod.kind === 'mod' || mod.kind === 'map') &&
    typeof mod.url === 'string' && /^https?:\/\//i.test(mod.url);
}

// A link to this account service's own platform goes through the platform's download, which knows
// that its maps come as .rwmod files; any other link downloads as a resource site's.
function platformModId(url) {
  try {
    const link = new URL(url);
    const base = new URL(serviceBase);
    if (link.origin !== base.origin || link.pathname !== base.pathname.replace(/\/+$/, '') + '/api/modsDownload') return null;
    const id = link.searchParams.get('mod_id') || '';
    return /^\d+$/.test(id) ? Number(id) : null;
  } catch {
    return null;
  }
}

function downloadCall(mod) {
  const id = platformModId(mod.url);
  if (id !== null && has('platform_mod_download')) return ['platform_mod_download', id, modTitle(mod), mod.kind];
  return ['download_resource', mod.kind, modTitle(mod), mod.url];
}

function paintRestored(button, mod) {
  const reason = has(downloadCall(mod)[0]) ? '' : '当前版本的启动器无法下载它';
  paintDownloadButton(button, taskRecord(restoredTasks.get(modKey(mod))), restoredInstalled.has(modKey(mod)), reason);
}

function repaintRestored() {
  for (const button of restoredMods.querySelectorAll('button[data-restore-key]')) {
    const mod = restoredList.find((m) => modKey(m) === button.dataset.restoreKey);
    if (mod) paintRestored(button, mod);
  }
  restoreAllButton.disabled = !restoredList.some(waiting);
}

// Not installed, and no download of it running or done.
function waiting(mod) {
  const record = taskRecord(restoredTasks.get(modKey(mod)));
  return !restoredInstalled.has(modKey(mod)) && !isActive(record) && record?.status !== 'completed';
}

// Starts the download of one listed entry; 'started', 'installed' or 'failed'.
async function fetchMod(mod, {quiet = false} = {}) {
  const taskId = restoredTasks.get(modKey(mod));
  if (['failed', 'canceled'].includes(taskRecord(taskId)?.status)) return (await startAgain(taskId)) ? 'started' : 'failed';
  const [operation, ...args] = downloadCall(mod);
  const result = await call(operation, ...args);
  if (result?.installed) {
    restoredInstalled.add(modKey(mod));
    if (!quiet) showToast(`「${modTitle(mod)}」已经安装过了`);
    return 'installed';
  }
  if (!succeeded(result, '没能开始下载')) return 'failed';
  // Said before naming the task, so that a notice of its end comes after this one.
  if (!quiet && (!taskRecord(result.task_id) || isActive(taskRecord(result.task_id)))) showToast(`已加入下载：${modTitle(mod)}`, 'success');
  nameTask(result.task_id, modTitle(mod), [operation, ...args]);
  restoredTasks.set(modKey(mod), result.task_id);
  return 'started';
}

async function fetchAll() {
  const counts = {started: 0, installed: 0, failed: 0};
  await whileStarting(async () => {
    for (const mod of restoredList.filter(waiting)) counts[await fetchMod(mod, {quiet: true})] += 1;
  });
  refreshDownloads();
  repaintRestored();
  const parts = [];
  if (counts.started) parts.push(`已加入下载 ${counts.started} 项`);
  if (counts.installed) parts.push(`${counts.installed} 项已经安装过了`);
  if (parts.length) showToast(parts.join('，'), counts.failed ? 'warning' : 'success');
}

function renderRestoredMod(mod) {
  const button = el('button', {type: 'button', class: 'small primary', dataset: {restoreKey: modKey(mod)}});
  paintRestored(button, mod);
  button.addEventListener('click', () => busy(button, () => whileStarting(async () => {
    if ((await fetchMod(mod)) === 'started') refreshDownloads();
  })).finally(repaintRestored));
  let where = '';
  try {
    where = new URL(mod.url).host;
  } catch {
    // Shown without it.
  }
  return el('li', {},
    el('div', {class: 'grow'},
      el('div', {class: 'title'}, modTitle(mod), ' ', el('span', {class: 'tag'}, KIND_TEXT[mod.kind])),
      where ? el('div', {class: 'meta'}, where) : null),
    button);
}

// Says what a restore wrote back and what it did not, and why; the listed mods and maps wait
// below to be downloaded again.
function showRestored(result) {
  const from = result.mode === 'cloud' ? '云端备份' : '本机备份';
  const listed = Array.isArray(result.mods) ? result.mods : [];
  restoredList = listed.filter(fetchable);
  const unusable = listed.length - restoredList.length;
  const identity = result.restored?.preferences === true;
  const lines = [];
  if (result.cloud_empty) lines.push(['warn', '云端备份是空的，改用了本机备份']);
  if (result.cloud_error) {
    lines.push(['warn', `云端备份取不到（${explain(cloudFailure(result), '账号服务暂时不可用').text}），改用了本机备份`]);
  }
  lines.push(identity
    ? ['ok', `身份文件（玩家编号、昵称和游戏设置）已从${from}写回：${String(result.restored.preferences_path || '')}`]
    : ['warn', `${from}里没有身份文件，本机的 preferences.xml 没有改动`]);
  if (restoredList.length) lines.push(['warn', `${from}列出了 ${restoredList.length} 个模组和地图，它们要重新下载：`]);
  else if (!unusable) lines.push(['info', `${from}里没有模组和地图`]);
  if (unusable) lines.push(['warn', `有 ${unusable} 项没有可用的下载链接，无法重新下载`]);
  restoredLines.replaceChildren(...lines.map(([state, text]) => el('p', {class: 'status', dataset: {state}}, text)));
  restoredMods.replaceChildren(...restoredList.map(renderRestoredMod));
  restoreAllButton.hidden = restoredList.length < 2;
  repaintRestored();
  restoredBox.hidden = false;

  const mods = restoredList.length ? `，${restoredList.length} 个模组和地图可以重新下载` : '';
  if (identity) showToast(`已恢复游戏数据：身份文件已写回${mods}`, 'success');
  else if (restoredList.length) showToast(`${from}里没有身份文件${mods}`, 'warning', {duration: WARNING_MS});
  else showToast(`没有恢复任何内容：${from}是空的`, 'warning', {duration: WARNING_MS});
}

async function restore() {
  const asked = await confirmDanger('恢复游戏数据', [
    '将用备份覆盖本机游戏的 preferences.xml（玩家编号、昵称和游戏设置）。',
    '本机当前的这份文件会被替换，无法撤销。',
  ], '覆盖并恢复');
  if (!asked) return;
  const result = await call('account_restore');
  if (succeeded(result, '恢复失败')) showRestored(result);
  await refresh();
}

function wire(id, work, operation) {
  const button = document.getElementById(id);
  button.hidden = !has(operation);
  button.addEventListener('click', () => busy(button, work));
}

// The service's address: the record is read whole and put back whole, changing only the address.
async function saveService() {
  const address = serviceForm.base_url.value.trim().replace(/\/+$/, '');
  if (address && !/^https?:\/\/[^\s/]+/.test(address)) {
    showToast('地址应以 http:// 或 https:// 开头', 'error');
    return;
  }
  const config = await call('get_config');
  if (!config) return;
  const record = config.account && typeof config.account === 'object' ? config.account : {};
  if (!(await run('update_config', {account: {...record, base_url: address}}))) return;
  showToast('账号服务地址已保存', 'success');
  captchaId = '';
  await refresh();
}

export function initAccount() {
  serviceForm.addEventListener('submit', (event) => {
    event.preventDefault();
    busy(serviceForm.querySelector('button'), saveService);
  });
  document.getElementById('account-service-box').hidden = !has('update_config') || !has('get_config');
  submitButton.disabled = !has('account_login');
  form.addEventListener('submit', login);
  captchaButton.closest('.field').hidden = !has('account_captcha');
  captchaButton.addEventListener('click', () => busy(captchaButton, loadCaptcha));
  modeButton.hidden = !has('account_register');
  modeButton.addEventListener('click', () => setMode(!registering));
  actions.hidden = false;
  wire('account-backup', backupNow, 'account_backup_now');
  wire('account-restore', restore, 'account_restore');
  wire('account-logout', logout, 'account_logout');
  restoreAllButton.addEventListener('click', () => busy(restoreAllButton, fetchAll).finally(repaintRestored));
  document.addEventListener('hvk:download', repaintRestored);
  document.addEventListener('hvk:panel-shown', (event) => {
    if (event.detail.panel === 'account') refresh();
  });
}
