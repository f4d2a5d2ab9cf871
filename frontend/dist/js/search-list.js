// One search list for both catalogues: the newest search wins (an older answer that arrives late
// is dropped), "加载更多" appends the next page and disappears when a page comes back empty or
// short, and a failed search says so in plain words with the raw text beneath.
import {explain} from './errors.js';
import {el} from './ui.js';

// fetchPage(query, page) -> {items: [...], error, kind, more: boolean} or null when the call
// failed. render(item) -> <li>. describe(query, count) -> the status line after a good search.
// words: the catalogue's own sentences for some failure kinds.
export function createSearchList({status, results, more, fetchPage, render, describe, words = {}}) {
  let round = 0;
  let query = null;
  let page = 1;
  let count = 0;

  async function load(append) {
    const mine = ++round;
    more.disabled = true;
    if (!append) status.textContent = '正在搜索…';
    const answer = await fetchPage(query, page);
    if (mine !== round) return;
    more.disabled = false;
    if (!answer) {
      status.textContent = append ? status.textContent : '';
      more.hidden = true;
      return;
    }
    if (answer.error) {
      const {text, detail} = explain(answer, '搜索没有完成，请稍后再试', words);
      status.replaceChildren(text, detail ? el('span', {class: 'detail'}, '（' + detail + '）') : '');
      more.hidden = !append;
      if (!append) results.replaceChildren();
      return;
    }
    const items = answer.items;
    if (append) results.append(...items.map(render));
    else results.replaceChildren(...items.map(render));
    count += items.length;
    status.textContent = describe(query, count);
    more.hidden = !answer.more || items.length === 0;
    if (append && items.length === 0) status.textContent += '，没有更多了';
  }

  return {
    start(next) {
      query = next;
      page = 1;
      count = 0;
      return load(false);
    },
    loadMore() {
      if (!query) return undefined;
      page += 1;
      return load(true);
    },
    // Forgets what is shown (another tab was chosen); a search still under way is dropped.
    reset() {
      round += 1;
      query = null;
      results.replaceChildren();
      status.textContent = '';
      more.hidden = true;
    },
    get started() {
      return query !== null;
    },
  };
}
