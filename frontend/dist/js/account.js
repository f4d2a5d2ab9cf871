// The player's account: signing in and out, and backing up or restoring the player's data.
import {showToast} from './toasts.js';
import {busy, call, has, succeeded} from './ui.js';

const form = document.getElementById('login-form');
const stateText = document.getElementById('account-state');
const service = document.getElementById('account-service');
const actions = document.getElementById('account-actions');
const backupStatus = document.getElementById('account-backup-status');

const challenge = document.getElementById('captcha-challenge');
const captchaButton = document.getElementById('captcha-refresh');
const submitButton = document.getElementById('login-submit');
const modeButton = document.getElementById('login-mode');

const MODE_TEXT = {cloud: '云端', local: '本机', none: '无'};
let registering = false;
let captchaId = '';

// The service's challenge: an arithmetic question, or a picture when `image` is not empty. Only a
// picture carried inline is shown, so the page loads nothing from elsewhere.
async function loadCaptcha() {
  const answer = await call('account_captcha');
  if (!answer || typeof answer !== 'object') return;
  if (answer.ok === false) {
    showToast('获取验证码失败：' + String(answer.error || '未知错误'), 'error');
    return;
  }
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
}

async function refresh() {
  if (!has('get_account_status')) return;
  const status = await call('get_account_status');
  if (!succeeded(status, '读取账号状态失败')) return;
  service.textContent = status.base_url ? '账号服务：' + status.base_url : '';
  showSignedIn(String(status.username || ''));
  if (has('account_backup_status')) {
    const backup = await call('account_backup_status');
    if (backup?.ok) {
      const last = backup.last_backup_at ? '，上次备份：' + backup.last_backup_at : '';
      backupStatus.textContent = `数据备份：${MODE_TEXT[backup.mode] || backup.mode}${last}；` +
        `已安装模组 ${Number(backup.installed_mods) || 0} 个、地图 ${Number(backup.installed_maps) || 0} 个`;
    }
  }
}

async function login(event) {
  event.preventDefault();
  const username = form.username.value.trim();
  const password = form.password.value;
  if (!username || !password) {
    showToast('请填写用户名和密码', 'error');
    return;
  }
  const captcha = [captchaId, form.captcha_answer.value.trim()];
  await busy(submitButton, async () => {
    const result = registering
      ? await call('account_register', username, password, ...captcha, form.phone.value.trim(), form.email.value.trim())
      : await call('account_login', username, password, ...captcha);
    if (!result) return;
    const action = registering ? '注册' : '登录';
    if (result.ok !== true) {
      showToast(`${action}失败：` + String(result.error || result.message || '未知错误'), 'error');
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
  const result = await call('account_restore');
  if (succeeded(result, '恢复失败')) showToast('已恢复游戏数据', 'success');
  await refresh();
}

function wire(id, work, operation) {
  const button = document.getElementById(id);
  button.hidden = !has(operation);
  button.addEventListener('click', () => busy(button, work));
}

export function initAccount() {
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
