#include "service/service_log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hvk::service {
namespace {

TEST(ServiceLog, NoValueCanStartALineOrAKeyOfItsOwn) {
  struct Case {
    std::string value;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"/api/modsList", "/api/modsList"},
      {"127.0.0.1", "127.0.0.1"},
      {"坦克", "坦克"},
      {"", R"("")"},
      {"two words", R"("two words")"},
      {"a=b", R"("a=b")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\path)", R"("C:\\path")"},
      {"1.2.3.4\ntime=x level=info event=forged", R"("1.2.3.4\x0atime=x level=info event=forged")"},
      {"a\r\nb", R"("a\x0d\x0ab")"},
      {std::string("9.9.9.9\0", 8), R"("9.9.9.9\x00")"},
      {"tab\there", R"("tab\x09here")"},
      {"del\x7f", R"("del\x7f")"},
      // Unicode's next-line, line and paragraph separators end lines for some readers.
      {"a\u0085b\u2028c\u2029d", R"("a\xc2\x85b\xe2\x80\xa8c\xe2\x80\xa9d")"},
      // Bytes that are not UTF-8 are shown, not passed on to break a reader's decoding.
      {"\xff\xfe", R"("\xff\xfe")"},
      {"\xe5\x9d", R"("\xe5\x9d")"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(log_value(c.value), c.logged) << c.logged;
}

}  // namespace
}  // namespace hvk::service
