// Short notices in the lower left corner, over the navigation's empty space so that they never
// cover a row's buttons. A click dismisses one; errors stay longer.
const area = document.getElementById('toasts');
// More would climb over the navigation; the newest matter most.
const MAX_SHOWN = 3;

export function showToast(message, kind = 'info', {detail = '', duration} = {}) {
  const toast = document.createElement('div');
  toast.className = 'toast';
  toast.dataset.kind = kind;
  toast.setAttribute('role', kind === 'error' ? 'alert' : 'status');
  const text = document.createElement('div');
  text.textContent = message;
  toast.append(text);
  if (detail) {
    const line = document.createElement('div');
    line.className = 'toast-detail';
    line.textContent = detail;
    toast.append(line);
  }
  toast.addEventListener('click', () => toast.remove());
  area.append(toast);
  while (area.children.length > MAX_SHOWN) area.firstElementChild.remove();
  setTimeout(() => toast.remove(), duration ?? (kind === 'error' ? 8000 : 4000));
}

// The launcher's own download notices name no item; the downloads list sends named ones instead.
const DOWNLOAD_NOTICE = /^(下载完成$|下载失败：)/;

export function initToasts() {
  window.addEventListener('rw:toast', (event) => {
    const detail = event.detail || {};
    const message = String(detail.message ?? '');
    if (DOWNLOAD_NOTICE.test(message)) return;
    showToast(message, detail.kind === 'error' ? 'error' : 'success');
  });
}
