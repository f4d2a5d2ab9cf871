// Turns a failure the launcher reports into a sentence a player can act on, chosen by the
// failure's kind. The raw text is never lost: it travels along as `detail`.

// The sentence for each kind that has one everywhere; other kinds keep the launcher's own words.
const SENTENCES = {
  dns: '找不到服务器，请检查网络连接后重试',
  network: '连不上服务器，请检查网络连接后重试',
  timeout: '服务器响应太慢，请稍后重试',
  tls: '与服务器的安全连接失败，请检查系统时间和网络后重试',
  server: '服务器暂时出错，请稍后重试',
  disk_full: '磁盘空间不足，请清理磁盘后重试',
  no_permission: '没有权限写入文件，请检查游戏目录的权限，或在「设置」中换一个目录',
};

// Sentences for a download's failures, on top of the common ones.
export const DOWNLOAD_WORDS = {corrupt: '下载的文件已损坏，无法解压，请重试'};

// Ending the game: the launcher's own words already say that it needs an administrator.
export const GAME_NOT_ENDED = {no_permission: null};

// The launcher's own sentences that already say what happened and what to do, kept as they are
// although their kind has a sentence.
const OWN = ['资源站暂时无法访问'];

const STARTS_CJK = /^[\u3000-\u303f\u4e00-\u9fff\uff00-\uffef]/;

// {error, kind} of a record ({error, kind}), or of a bare text, whose kind is not known.
function failureOf(failure) {
  if (failure && typeof failure === 'object') return {error: failure.error, kind: String(failure.kind || 'unknown')};
  return {error: failure, kind: 'unknown'};
}

// {text, detail}: text for the player, detail the raw text when it differs. `words` gives a
// caller's own sentences for some kinds ({not_found: '…'}) in place of the common ones; null
// keeps the launcher's own words for that kind.
export function explain(failure, fallback = '操作没有完成，请重试', words = {}) {
  const {error, kind} = failureOf(failure);
  const original = String(error ?? '').trim();
  if (!original) return {text: fallback, detail: ''};
  if (OWN.some((start) => original.startsWith(start))) return {text: original, detail: ''};
  const sentence = Object.hasOwn(words, kind) ? words[kind] : SENTENCES[kind];
  if (sentence) return {text: sentence, detail: original};
  // A Chinese sentence of the launcher's own (perhaps naming a file or a title): keep it.
  if (STARTS_CJK.test(original)) return {text: original, detail: ''};
  return {text: fallback, detail: original};
}
