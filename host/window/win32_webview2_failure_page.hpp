#pragma once

// What the window shows when the page could not be opened: a plain page of its own whose buttons
// ask the window, through the web view's message channel, to try again or to quit. Pressing
// elsewhere moves the window, as the page's title bar does.

#include <string_view>

namespace hvk {

// The messages its buttons post.
inline constexpr std::wstring_view RETRY_MESSAGE = L"retry";
inline constexpr std::wstring_view QUIT_MESSAGE = L"quit";

inline constexpr std::wstring_view FAILURE_PAGE =
    LR"page(<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"><title>Halvik</title>
<style>
html,body{height:100%;margin:0;background:#15171a;color:#e8eaed;
font:15px/1.6 "Microsoft YaHei UI","Segoe UI",sans-serif}
main{height:100%;display:flex;flex-direction:column;align-items:center;justify-content:center;
gap:12px;user-select:none}
p{margin:0;color:#9aa0a6}
div{display:flex;gap:12px}
button{padding:8px 28px;border:0;border-radius:6px;background:#c2410c;color:#fff;font:inherit;
cursor:pointer}
button.quiet{background:#2a2e34}
</style></head><body>
<main onmousedown="if(event.button===0&&event.target.tagName!=='BUTTON')chrome.webview.postMessage('move')">
<h1 style="margin:0;font-size:20px">页面未能打开</h1>
<p>Halvik 的界面没有加载出来，请重试。若一再失败，请重新启动 Halvik。</p>
<div><button onclick="chrome.webview.postMessage('retry')">重试</button>
<button class="quiet" onclick="chrome.webview.postMessage('quit')">退出</button></div>
</main></body></html>)page";

}  // namespace hvk
