// The player's account: signing in and out, and backing up or restoring the player's data.
import {showToast} from './toasts.js';
import {explain} from './errors.js';
import {busy, call, confirmDanger, has, run, succeeded} from './ui.js';

const form = document.getElementById('login-form');
const stateText = document.getElementById('account-state');
const service = document.getElementById('account-service');
const actions = document.getElementById('account-actions');
const backupStatus = document.getElementById('account-backup-status');

const challenge = document.getElementById('captcha-challenge');
const captchaButton = document.getElementById('captcha-refresh');
const submitButton = document.getElementById('login-submit');
const modeButton = document.getElementById('login-mode');

const serviceForm = document.getElementById('account-service-form');
let registering = false;
let captchaId = '';
let captchaFailed = false;

// The service's challenge: an arithmetic question, or a picture when `image` is not empty. Only a
// picture carried inline is shown, so the page loads nothing from elsewhere.
async function loadCaptcha() {
  const answer = await call('account_captcha');
  if (!answer || typeof answer !== 'object') return;
  if (answer.ok === false) {
    const {text, detail} = explain(answer.error, '暂时拿不到验证码');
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
  document.getElementById('account-logout').hidden = !signedIn || !has('account_logout');
  // The challenge is fetched as soon as there is a form to fill in.
  if (!signedIn && !captchaId && has('account_captcha')) loadCaptcha();
}

async function refresh() {
  if (!has('get_account_status')) return;
  const status = await call('get_account_status');
  if (!succeeded(status, '读取账号状态失败')) return;
  service.textContent = status.base_url ? '账号服务：' + status.base_url : '账号服务';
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
      const {text, detail} = explain(raw, `${action}没有成功，请重试`);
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

async function backupNow() {
  const result = await call('account_backup_now');
  if (succeeded(result, '备份失败')) {
    showToast(result.mode === 'local' ? '已备份到本机' : '已备份到云端', 'success');
  }
  await refresh();
}

async function restore() {
  const asked = await confirmDanger('恢复游戏数据', [
    '将用备份覆盖本机游戏的 preferences.xml（玩家编号、昵称和游戏设置）。',
    '本机当前的这份文件会被替换，无法撤销。',
  ], '覆盖并恢复');
  if (!asked) return;
  const result = await call('account_restore');
  if (succeeded(result, '恢复失败')) showToast('已恢复游戏数据', 'success');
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
  document.addEventListener('hvk:panel-shown', (event) => {
    if (event.detail.panel === 'account') refresh();
  });
}
