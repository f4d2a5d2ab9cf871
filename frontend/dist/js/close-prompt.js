// What closing does when the user has not decided yet: the launcher calls
// window.__rw.onCloseAttempt(), and the page asks.
import {activeTasks, titleOf} from './downloads.js';
import {gameRunning} from './game.js';
import {call, has, run} from './ui.js';

const dialog = document.getElementById('close-dialog');
const consequences = document.getElementById('close-consequences');
const remember = dialog.querySelector('[name="remember"]');

async function saveCloseBehavior(value) {
  const done = has('set_close_behavior')
    ? await run('set_close_behavior', value)
    : await run('update_config', {close_behavior: value});
  if (done) document.dispatchEvent(new CustomEvent('hvk:settings-changed'));
}

async function act(choice) {
  if (choice === 'minimize') await run('minimize_window');
  if (choice === 'exit') await run('close_window');
}

// What exiting now would end, said before the player chooses.
function describeConsequences() {
  const lines = [];
  if (gameRunning()) lines.push('游戏正在运行：退出启动器会同时结束游戏。');
  const active = activeTasks();
  if (active.length) {
    const names = active.slice(0, 3).map((r) => `「${titleOf(r.task_id)}」`).join('、');
    lines.push(`${names}${active.length > 3 ? ` 等 ${active.length} 项` : ''}还在下载：退出后下载中断，下次可以重新开始。`);
  }
  consequences.replaceChildren(...lines.map((line) => {
    const item = document.createElement('li');
    item.textContent = line;
    return item;
  }));
  consequences.hidden = lines.length === 0;
}

function openPrompt() {
  if (dialog.open) return;
  describeConsequences();
  dialog.querySelector('[value="minimize"]').disabled = !has('minimize_window');
  dialog.querySelector('[value="exit"]').disabled = !has('close_window');
  remember.checked = false;
  dialog.showModal();
}

async function onChoice() {
  const choice = dialog.returnValue;
  if (choice !== 'minimize' && choice !== 'exit') return;
  if (remember.checked) await saveCloseBehavior(choice);
  await act(choice);
}

// The title bar's close button follows the saved choice like the window's own close.
export async function requestClose() {
  const config = await call('get_config');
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
