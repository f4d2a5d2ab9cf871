// The left navigation: one panel shows at a time. A panel whose operations this build lacks
// has its entry hidden. Panels hear 'hvk:panel-shown' to refresh what they show.
const buttons = [...document.querySelectorAll('[data-nav]')];
const panels = [...document.querySelectorAll('[data-panel]')];

export function showPanel(name) {
  for (const button of buttons) {
    if (button.dataset.nav === name) button.setAttribute('aria-current', 'page');
    else button.removeAttribute('aria-current');
  }
  for (const panel of panels) panel.hidden = panel.dataset.panel !== name;
  document.dispatchEvent(new CustomEvent('hvk:panel-shown', {detail: {panel: name}}));
}

export function isShown(name) {
  return panels.some((panel) => panel.dataset.panel === name && !panel.hidden);
}

// needs: {panel: [operation, ...]}; an entry stays when at least one of them exists.
export function initNav(needs) {
  const has = (name) => !!window.hvk?.has?.(name);
  for (const button of buttons) {
    const required = needs[button.dataset.nav];
    if (required && !required.some(has)) button.hidden = true;
    button.addEventListener('click', () => showPanel(button.dataset.nav));
  }
}
