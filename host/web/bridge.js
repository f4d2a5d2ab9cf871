// The page's half of the Halvik bridge.
//
//   await hvk.ready;                       // or listen for 'hvk:ready' on window
//   const info = await hvk.api.get_app_info();
//   await hvk.callNamed('set_account_config', {timeout: 8});   // parameters passed by name
//
// Every operation returns a Promise of its result; a failure rejects with an hvk.HvkError whose
// message is the program's text and whose kind says what sort of failure it was. Lines of script that the program pushes (page events) arrive
// through the event stream and run here. A press on an element marked data-hvk-drag moves the
// window (buttons, links, form fields and data-hvk-no-drag elements inside it stay clickable).
(function () {
  'use strict';
  if (window.hvk && window.hvk.api) return;

  const STORE_KEY = 'hvk-token';
  const NO_DRAG = 'button, a, input, select, textarea, [contenteditable], [data-hvk-no-drag]';

  // The window is opened with a one-time ticket in the address fragment (or, by hand, with the
  // token itself). The ticket is exchanged for the token, which is kept for reloads; the fragment
  // is taken out of the address bar either way.
  function takeFromHash(name) {
    const match = new RegExp('(^#|&)' + name + '=([^&]*)').exec(location.hash);
    if (!match) return null;
    const rest = location.hash.replace(match[0], '').replace(/^#?&?/, '');
    history.replaceState(history.state, '',
                         location.pathname + location.search + (rest ? '#' + rest : ''));
    return decodeURIComponent(match[2]);
  }

  async function obtainToken() {
    let value = takeFromHash('token');
    const ticket = takeFromHash('ticket');
    if (value === null && ticket !== null) {
      const response = await fetch('/__hvk/claim', {
        method: 'POST',
        cache: 'no-store',
        headers: {'X-Hvk-Ticket': ticket},
      }).catch(() => null);
      if (response && response.ok) value = (await response.json()).token;
    }
    try {
      if (value === null) return sessionStorage.getItem(STORE_KEY) || '';
      sessionStorage.setItem(STORE_KEY, value);
    } catch (error) {
      // Storage may be off; the token then lives as long as this document.
    }
    return value || '';
  }

  let token = '';
  const tokenReady = obtainToken().then((value) => { token = value; });

  class HvkError extends Error {
    constructor(message, status, kind) {
      super(message);
      this.name = 'HvkError';
      this.status = status;
      this.kind = kind || 'unknown';
    }
  }

  async function request(path, init = {}) {
    await tokenReady;
    const response = await fetch(path, {
      ...init,
      cache: 'no-store',
      headers: {...(init.headers || {}), 'X-Hvk-Token': token},
    });
    const text = await response.text();
    let data = null;
    if (text) {
      try {
        data = JSON.parse(text);
      } catch (error) {
        data = text;
      }
    }
    if (!response.ok) {
      const message = data && typeof data.error === 'string' ? data.error : 'HTTP ' + response.status;
      const kind = data && typeof data.kind === 'string' ? data.kind : undefined;
      throw new HvkError(message, response.status, kind);
    }
    return data;
  }

  function call(name, args, kwargs) {
    const body = kwargs === undefined ? args : {args, kwargs};
    return request('/__hvk/call/' + encodeURIComponent(name), {
      method: 'POST',
      headers: {'Content-Type': 'application/json'},
      body: JSON.stringify(body),
    });
  }

  function runLine(line) {
    try {
      (0, eval)(line);
    } catch (error) {
      console.error('[hvk] page event failed:', error);
    }
  }

  let streamOpened;
  const opened = new Promise((resolve) => { streamOpened = resolve; });
  let retryDelay = 1000;

  // EventSource retries dropped connections itself; a refused or finished stream is retried here.
  function connect() {
    const source = new EventSource('/__hvk/events?token=' + encodeURIComponent(token));
    source.onopen = () => {
      retryDelay = 1000;
      streamOpened();
    };
    source.onmessage = (event) => runLine(event.data);
    source.onerror = () => {
      if (source.readyState !== EventSource.CLOSED) return;
      setTimeout(connect, retryDelay);
      retryDelay = Math.min(retryDelay * 2, 10000);
    };
  }

  document.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    if (!event.target.closest('[data-hvk-drag]') || event.target.closest(NO_DRAG)) return;
    const channel = (window.webkit && window.webkit.messageHandlers &&
                     window.webkit.messageHandlers.hvkDrag) ||
                    (window.chrome && window.chrome.webview);
    if (!channel) return;
    event.preventDefault();
    channel.postMessage('move');
  }, true);

  const api = {};

  const ready = (async () => {
    await tokenReady;
    connect();
    const list = await request('/__hvk/ops');
    for (const {func} of list) api[func] = (...args) => call(func, args);
    // Events sent right after 'hvk:ready' should find the stream open; do not wait forever.
    await Promise.race([opened, new Promise((resolve) => setTimeout(resolve, 3000))]);
    window.dispatchEvent(new CustomEvent('hvk:ready', {detail: {operations: Object.keys(api)}}));
    return api;
  })();
  ready.catch((error) => {
    console.error('[hvk] bridge unavailable:', error);
    window.dispatchEvent(new CustomEvent('hvk:error', {detail: {message: error.message}}));
  });

  window.hvk = {
    api,
    ready,
    HvkError,
    has: (name) => Object.prototype.hasOwnProperty.call(api, name),
    call: (name, ...args) => call(name, args),
    callNamed: (name, kwargs, ...args) => call(name, args, kwargs),
  };
})();
