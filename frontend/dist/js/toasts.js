// Short messages in the corner; the launcher sends them as 'rw:toast' events.
const area = document.getElementById('toasts');

export function showToast(message, kind = 'info', duration = 4000) {
  const toast = document.createElement('div');
  toast.className = 'toast';
  toast.dataset.kind = kind;
  toast.textContent = message;
  area.append(toast);
  setTimeout(() => toast.remove(), duration);
}

export function initToasts() {
  window.addEventListener('rw:toast', (event) => {
    const detail = event.detail || {};
    showToast(String(detail.message ?? ''), detail.kind === 'error' ? 'error' : 'success');
  });
}
