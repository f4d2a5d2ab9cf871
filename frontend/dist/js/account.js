// The player's account: signing in and out, and backing up or restoring the player's data.
import {showToast} from './toasts.js';
import {busy, call, has, succeeded} from './ui.js';

const form = document.getElementById('login-form');
const stateText = document.getElementById('account-state');
const service = document.getElementById('account-service');
const actions = document.getElementById('account-actions');
const backupStatus = document.getElementById('account-backup-status');

const MODE_TEXT = {cloud: '云端', local: '本机', none: '无'};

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
  const submit = form.querySelector('[type="submit"]');
  await busy(submit, async () => {
    const result = await call('account_login', username, password);
    if (!result) return;
    if (result.ok !== true) {
      showToast('登录失败：' + String(result.error || result.message || '未知错误'), 'error');
      return;
    }
    form.password.value = '';
    showToast('登录成功', 'success');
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
  form.querySelector('[type="submit"]').disabled = !has('account_login');
  form.addEventListener('submit', login);
  actions.hidden = false;
  wire('account-backup', backupNow, 'account_backup_now');
  wire('account-restore', restore, 'account_restore');
  wire('account-logout', logout, 'account_logout');
  document.addEventListener('halvik:panel-shown', (event) => {
    if (event.detail.panel === 'account') refresh();
  });
}
