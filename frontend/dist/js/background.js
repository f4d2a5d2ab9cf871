// The chosen background image: copied by the launcher, shown behind the panels as a data URI,
// its path kept in appearance.background_image.
import {showToast} from './toasts.js';
import {busy, call, has, run, succeeded} from './ui.js';

const layer = document.getElementById('background');
const pathText = document.getElementById('background-path');
const pickButton = document.getElementById('background-pick');
const clearButton = document.getElementById('background-clear');
const strength = document.getElementById('background-strength');
const strengthField = document.getElementById('background-strength-field');
const DEFAULT_STRENGTH = 65;

// How much of the picture shows through the page's wash, in percent.
function applyStrength(value) {
  const percent = Math.min(100, Math.max(10, Number(value) || DEFAULT_STRENGTH));
  strength.value = String(percent);
  document.body.style.setProperty('--bg-wash', `${100 - percent}%`);
}

function show(dataUri) {
  // Only an image the launcher encoded; anything else could reach outside the page.
  const usable = typeof dataUri === 'string' && dataUri.startsWith('data:image/');
  layer.style.backgroundImage = usable ? `url("${dataUri.replace(/"/g, '%22')}")` : '';
  document.body.classList.toggle('has-background', usable);
  strengthField.hidden = !usable;
  // The launcher keeps its own copy; its path means nothing to the player.
  pathText.textContent = usable ? '已设置背景图片' : '';
}

async function load() {
  if (!has('background_image_data')) return;
  const result = await call('background_image_data');
  if (result?.ok) show(result.data);
  const config = has('get_config') ? await call('get_config') : null;
  applyStrength(config?.appearance?.background_strength);
}

async function pick() {
  const result = await call('pick_background_image');
  if (!succeeded(result, '选择图片失败')) return;
  if (!(await run('update_config', {appearance: {background_image: String(result.path)}}))) return;
  if (result.data_uri) show(result.data_uri);
  else await load();
  showToast('背景图片已更换', 'success');
}

async function clear() {
  if (!(await run('update_config', {appearance: {background_image: ''}}))) return;
  show('');
  showToast('已恢复默认背景', 'success');
}

export async function initBackground() {
  const card = pickButton.closest('.card');
  card.hidden = !has('pick_background_image') || !has('update_config');
  pickButton.addEventListener('click', () => busy(pickButton, pick));
  clearButton.addEventListener('click', () => busy(clearButton, clear));
  strength.addEventListener('input', () => applyStrength(strength.value));
  strength.addEventListener('change', () => run('update_config', {appearance: {background_strength: Number(strength.value)}}));
  await load();
}
