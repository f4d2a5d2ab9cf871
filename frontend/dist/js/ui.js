// Small helpers shared by the panels: calling the launcher without ever leaving a rejection
// unhandled, building elements, dialogs and number formats.
import {isUnanswered, noteAnswered, noteUnanswered} from './connection.js';
import {explain} from './errors.js';
import {showToast} from './toasts.js';

export const has = (name) => !!window.hvk?.has?.(name);

// The one way to call the launcher: never leaves a rejection unhandled. Resolves to {ok, value};
// a failure is shown (in plain words, the raw text beneath) unless `quiet`. A launcher that does
// not answer at all is told once by the connection status, never call by call.
export async function attempt(name, args = [], {quiet = false} = {}) {
  if (!has(name)) {
    if (!quiet) showToast('当前版本的启动器不支持这个功能', 'error', {detail: name});
    return {ok: false, value: null};
  }
  try {
    const value = await window.hvk.api[name](...args);
    noteAnswered();
    return {ok: true, value};
  } catch (error) {
    if (isUnanswered(error)) {
      noteUnanswered();
    } else {
      noteAnswered();
      if (!quiet) showError({error: error?.message || String(error), kind: error?.kind});
    }
    return {ok: false, value: null};
  }
}

// The operation's result, or null when the call failed.
export async function call(name, ...args) {
  return (await attempt(name, args)).value ?? null;
}

// For operations that answer nothing: whether the call went through.
export async function run(name, ...args) {
  return (await attempt(name, args)).ok;
}

// Shows a failure ({error, kind}, or a bare text) as a plain sentence with the raw text in a
// detail line; `words` as explain() takes them.
export function showError(failure, fallback, words) {
  const {text, detail} = explain(failure, fallback, words);
  showToast(text, 'error', {detail});
}

// A result record that says it failed shows its error; returns whether the result is usable.
export function succeeded(result, fallback = '操作没有完成，请重试', words = {}) {
  if (result === null || result === undefined) return false;
  if (typeof result === 'object' && result.ok === false) {
    if (!result.canceled) showError(result, fallback, words);
    return false;
  }
  return true;
}

// el('div', {class: 'x', onclick: f}, child, 'text', ...)
export function el(tag, attributes = {}, ...children) {
  const element = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes)) {
    if (value === null || value === undefined || value === false) continue;
    if (key.startsWith('on') && typeof value === 'function') {
      element.addEventListener(key.slice(2), value);
    } else if (key === 'class') {
      element.className = value;
    } else if (key === 'dataset') {
      Object.assign(element.dataset, value);
    } else if (value === true) {
      element.setAttribute(key, '');
    } else {
      element.setAttribute(key, String(value));
    }
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    element.append(child instanceof Node ? child : String(child));
  }
  return element;
}

// Disables a button while `work` runs, so a slow call cannot be started twice.
export async function busy(button, work) {
  if (button.disabled) return;
  button.disabled = true;
  try {
    return await work();
  } finally {
    button.disabled = false;
  }
}

export function formatBytes(value) {
  const bytes = Number(value);
  if (!Number.isFinite(bytes) || bytes < 0) return '—';
  const units = ['B', 'KB', 'MB', 'GB', 'TB'];
  let size = bytes;
  let unit = 0;
  while (size >= 1024 && unit < units.length - 1) {
    size /= 1024;
    unit += 1;
  }
  return (unit === 0 ? String(size) : size.toFixed(1)) + ' ' + units[unit];
}

export function formatTime(seconds) {
  const number = Number(seconds);
  if (!Number.isFinite(number) || number <= 0) return '—';
  return new Date(number * 1000).toLocaleString('zh-CN', {hour12: false});
}

const dialog = document.getElementById('message-dialog');

// A modal question (one at a time, see askInTurn); resolves to the value of the chosen button, or 'cancel' on Escape.
// buttons: [{value, label, kind}] with kind 'primary' or 'danger'.
function ask({title, body, buttons = [{value: 'ok', label: '确定', kind: 'primary'}]}) {
  return new Promise((resolve) => {
    const form = el('form', {method: 'dialog'},
      el('h2', {}, title),
      ...(Array.isArray(body) ? body : [body]).map((part) =>
        part instanceof Node ? part : el('p', {class: 'dialog-text'}, part)),
      el('div', {class: 'actions'},
        buttons.map((b) => el('button', {value: b.value, class: b.kind || ''}, b.label))));
    dialog.replaceChildren(form);
    const done = () => {
      dialog.removeEventListener('close', done);
      resolve(dialog.returnValue || 'cancel');
    };
    dialog.returnValue = '';
    dialog.addEventListener('close', done);
    dialog.showModal();
  });
}

// Dialogs asked while another is open wait their turn.
let queue = Promise.resolve();
export function askInTurn(options) {
  const next = queue.then(() => ask(options));
  queue = next.catch(() => {});
  return next;
}

export async function confirmDanger(title, body, label = '确定') {
  const answer = await askInTurn({
    title,
    body,
    buttons: [{value: 'cancel', label: '取消'}, {value: 'yes', label, kind: 'danger'}],
  });
  return answer === 'yes';
}
