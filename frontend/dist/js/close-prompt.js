// What closing does when the user has not decided yet: the launcher calls
// window.__rw.onCloseAttempt(), and the page asks.
import {showToast} from './toasts.js';

const dialog = document.getElementById('close-dialog');
const remember = dialog.querySelector('[name="remember"]');

const has = (name) => !!window.hvk?.has?.(name);

async function saveCloseBehavior(value) {
  if (has('set_close_behavior')) {
    await window.hvk.api.set_close_behavior(value);
  } else {
    await window.hvk.api.update_config({close_behavior: value});
  }
  document.dispatchEvent(new CustomEvent('hvk:settings-changed'));
}

async function act(choice) {
  if (choice === 'minimize') await window.hvk.api.minimize_window();
  if (choice === 'exit') await window.hvk.api.close_window();
}

function openPrompt() {
  if (dialog.open) return;
  dialog.querySelector('[value="minimize"]').disabled = !has('minimize_window');
  dialog.querySelector('[value="exit"]').disabled = !has('close_window');
  remember.checked = false;
  dialog.showModal();
}

async function onChoice() {
  const choice = dialog.returnValue;
  if (choice !== 'minimize' && choice !== 'exit') return;
  try {
    if (remember.checked) await saveCloseBehavior(choice);
    await act(choice);
  } catch (error) {
    showToast('操作失败：' + error.message, 'error');
  }
}

// The title bar's close button follows the saved choice like the window's own close.
export async function requestClose() {
  const config = await window.hvk.api.get_config();
  const behavior = config?.close_behavior;
  if (behavior === 'exit' || behavior === 'minimize') {
    await act(behavior);
  } else {
    openPrompt();
  }
}

export function initClosePrompt() {
  window.__rw = window.__rw || {};
  window.__rw.onCloseAttempt = openPrompt;
  dialog.addEventListener('close', () => { onChoice(); });
}
