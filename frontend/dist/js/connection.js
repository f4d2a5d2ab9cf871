// Whether the launcher still answers the page. A call that gets no answer at all means that the
// launcher has gone: the status line turns to say so and one notice tells it, wherever the player
// is; calls that go unanswered after that stay silent instead of piling up notices. A call that is
// answered again puts the status line back.
import {showToast} from './toasts.js';

const status = document.getElementById('bridge-status');
const LOST_TEXT = '与启动器的连接已断开：启动器可能已经退出，请重新打开启动器';

let connectedText = '';
let lost = false;

function paint(text, state) {
  status.textContent = text;
  status.dataset.state = state;
}

export function showConnected(text) {
  connectedText = text;
  lost = false;
  paint(text, 'ok');
}

export function showUnreachable(text) {
  paint(text, 'error');
}

// A fetch rejects with a TypeError only when no answer came; the launcher's own failures are
// HvkErrors.
export function isUnanswered(error) {
  return error instanceof TypeError;
}

export function noteUnanswered() {
  if (lost) return;
  lost = true;
  paint(LOST_TEXT, 'error');
  showToast('与启动器的连接已断开', 'error', {detail: '启动器可能已经退出，请重新打开启动器'});
}

export function noteAnswered() {
  if (!lost) return;
  lost = false;
  paint(connectedText || '已连接启动器', 'ok');
}
