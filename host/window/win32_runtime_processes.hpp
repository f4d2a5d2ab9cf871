#pragma once

// The WebView2 runtime's browser process is a child of the program, and its renderers are the
// browser's children. A start that is given up leaves them running; they are ended here.

namespace hvk {

// Ends every msedgewebview2.exe this process started, with everything those started. The number
// of processes ended.
int end_runtime_processes();

}  // namespace hvk
