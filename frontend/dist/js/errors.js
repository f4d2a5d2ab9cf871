// Turns the launcher's raw failure texts (often a library's English) into a sentence a player can
// act on. The raw text is never lost: it travels along as `detail`.

// [pattern, plain text]; the first match wins.
const PLAIN = [
  [/REJECT:/, null],
  [/找不到 frpc/, '没有找到联机穿透客户端程序：请把 frpc 放进启动器目录的 binaries/frpc 文件夹，或在「高级设置」中填写它的位置'],
  [/frpc 已退出/, '联机穿透客户端启动后又退出了，请检查服务器地址、端口和令牌'],
  [/resolve host|resolve proxy|name resolution|getaddrinfo/i, '找不到服务器，请检查网络连接后重试'],
  [/connect|refused|unreachable|network|网络请求失败/i, '连不上服务器，请检查网络连接后重试'],
  [/timed? ?out|time-out|超时/i, '服务器响应太慢，请稍后重试'],
  [/SSL|TLS|certificate|证书/i, '与服务器的安全连接失败，请检查系统时间和网络后重试'],
  [/API 返回错误|响应不是合法 JSON/, '资源站暂时出了问题，请稍后再试'],
  [/HTTP ?\d{3}|status \d{3}|\b[45]\d\d\b/i, '服务器暂时出错，请稍后重试'],
  [/No space|ENOSPC|磁盘空间/i, '磁盘空间不足，请清理磁盘后重试'],
  [/Permission denied|Access is denied|EACCES|拒绝访问|权限/i, '没有权限写入文件，请检查游戏目录的权限，或在「设置」中换一个目录'],
  [/游戏可执行文件未找到/, '没有找到游戏，请先安装游戏，或在「设置」中检查游戏安装目录'],
  [/zip|archive|unpack|extract|解压/i, '下载的文件已损坏，无法解压，请重试'],
];

// The launcher's own sentences that already say what happened and what to do, kept as they are
// although they name an HTTP status.
const OWN = [/^资源站暂时无法访问/];

const STARTS_CJK = /^[\u3000-\u303f\u4e00-\u9fff\uff00-\uffef]/;

// {text, detail}: text for the player, detail the raw text when it differs.
export function explain(raw, fallback = '操作没有完成，请重试') {
  const original = String(raw ?? '').trim();
  if (!original) return {text: fallback, detail: ''};
  if (original.startsWith('REJECT:')) return {text: original.slice(7).trim(), detail: ''};
  if (OWN.some((pattern) => pattern.test(original))) return {text: original, detail: ''};
  for (const [pattern, text] of PLAIN) {
    if (text && pattern.test(original)) return {text, detail: original};
  }
  // A Chinese sentence of the launcher's own (perhaps naming a file or a title): keep it.
  if (STARTS_CJK.test(original)) return {text: original, detail: ''};
  return {text: fallback, detail: original};
}
