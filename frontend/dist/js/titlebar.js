// The page's own title bar: the bar itself is the window's drag region (data-hvk-drag, moved by
// the launcher); the buttons use the launcher's window operations when it offers them.
import {requestClose} from './close-prompt.js';
import {attempt, run} from './ui.js';

const OPERATIONS = {
  minimize: 'minimize_window',
  maximize: 'toggle_maximize',
  close: 'close_window',
};

const ACTIONS = {
  minimize: () => run('minimize_window'),
  maximize: () => run('toggle_maximize'),
  close: () => requestClose(),
};

function setMaximized(maximized) {
  const button = document.querySelector('[data-window="maximize"]');
  const label = maximized ? '还原' : '最大化';
  button.title = label;
  button.setAttribute('aria-label', label);
  // Two overlapping squares say "restore", one says "maximize".
  button.querySelector('svg').innerHTML = maximized
    ? '<rect x="1.5" y="3" width="5.5" height="5.5"/><path d="M3 3V1.5h5.5V7H7"/>'
    : '<rect x="1.5" y="1.5" width="7" height="7"/>';
  button.dataset.maximized = String(maximized);
}

export function initTitlebar() {
  for (const button of document.querySelectorAll('[data-window]')) {
    const name = button.dataset.window;
    if (!window.hvk.has(OPERATIONS[name])) {
      button.disabled = true;
      button.title += '（当前版本不可用）';
      continue;
    }
    button.addEventListener('click', () => ACTIONS[name]());
  }

  window.addEventListener('rw:window:maxstate', (event) => setMaximized(!!event.detail?.maximized));
  if (window.hvk.has('get_window_state')) {
    attempt('get_window_state', [], {quiet: true}).then(({value}) => setMaximized(!!value?.maximized));
  }

  document.querySelector('.titlebar').addEventListener('dblclick', (event) => {
    if (event.target.closest('button') || !window.hvk.has('toggle_maximize')) return;
    run('toggle_maximize');
  });
}
