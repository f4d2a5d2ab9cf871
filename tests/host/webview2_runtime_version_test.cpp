/*
 * Checks that a runtime's version is read from the last part of its folder path, and that versions
 * too old or malformed give nothing.
 */
#include "host/window/webview2_runtime_version.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace hvk {
namespace {

struct FolderCase {
  std::string folder;
  std::optional<RuntimeVersion> expected;
};

TEST(WebView2RuntimeVersion, ReadsTheVersionFromTheRuntimeFolder) {
  const FolderCase cases[] = {
      {R"(C:\Program Files (x86)\Microsoft\EdgeWebView\Application\120.0.2210.91)",
       RuntimeVersion{120, 0, 2210, 91}},
      {R"(C:\Program Files (x86)\Microsoft\EdgeWebView\Application\120.0.2210.91\)",
       RuntimeVersion{120, 0, 2210, 91}},
      {"C:/x/86.0.616.0", RuntimeVersion{86, 0, 616, 0}},
      {"86.0.616.0", RuntimeVersion{86, 0, 616, 0}},
      // Older than the first stable interface set.
      {R"(C:\x\86.0.615.99)", std::nullopt},
      {R"(C:\x\85.9.999.0)", std::nullopt},
      // Not a version.
      {R"(C:\x\Application)", std::nullopt},
      {R"(C:\x\120.0.2210)", std::nullopt},
      {R"(C:\x\120.0.2210.91.1)", std::nullopt},
      {R"(C:\x\120.0.-1.91)", std::nullopt},
      {R"(C:\x\120.0. 1.91)", std::nullopt},
      {R"(C:\x\120..2210.91)", std::nullopt},
      {R"(C:\x\99999999999.0.0.0)", std::nullopt},
      {"", std::nullopt},
  };
  for (const FolderCase& c : cases) {
    EXPECT_EQ(usable_runtime_version(c.folder), c.expected) << c.folder;
  }
}

}  // namespace
}  // namespace hvk
