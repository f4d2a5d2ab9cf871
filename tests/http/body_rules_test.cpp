/*
 * Checks body_refusal, which judges a request by its headers and a byte limit and returns either
 * nothing or a refusal with a status and a message. The requests are built in memory from headers
 * alone, so no server or socket takes part.
 */
#include "http/body_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hvk {
namespace {

httplib::Request request_with(const httplib::Headers& headers) {
  httplib::Request req;
  req.headers = headers;
  return req;
}

TEST(BodyRules, TheHeadAloneDecidesWhetherABodyMayBeRead) {
  struct Case {
    const char* what;
    httplib::Headers headers;
    int status;  // 0: the body may be read
  };
  // With the limit of 100 used below, 100 itself passes and 101 is refused. The NUL case splits
  // its literal so that the octal escape ends before the last 0, and gives length 3 so that the
  // string keeps what follows the NUL.
  const std::vector<Case> cases = {
      {"no body", {}, 0},
      {"an empty body", {{"Content-Length", "0"}}, 0},
      {"the most allowed", {{"Content-Length", "100"}}, 0},
      {"one byte more", {{"Content-Length", "101"}}, 413},
      {"far more than a 64-bit length", {{"Content-Length", "99999999999999999999999"}}, 400},
      {"negative", {{"Content-Length", "-1"}}, 400},
      {"a sign", {{"Content-Length", "+5"}}, 400},
      {"trailing text", {{"Content-Length", "5 bytes"}}, 400},
      {"hexadecimal", {{"Content-Length", "0x10"}}, 400},
      {"a NUL inside",
       {{"Content-Length", std::string("5\0"
                                       "0",
                                       3)}},
       400},
      {"empty", {{"Content-Length", ""}}, 400},
      {"chunked", {{"Transfer-Encoding", "chunked"}}, 411},
      {"chunked with a length", {{"Transfer-Encoding", "chunked"}, {"Content-Length", "5"}}, 411},
      {"any transfer coding", {{"Transfer-Encoding", "identity"}}, 411},
  };
  for (const Case& c : cases) {
    const auto refusal = body_refusal(request_with(c.headers), 100);
    // A missing refusal counts as 0, so one comparison covers both outcomes.
    EXPECT_EQ(refusal ? refusal->status : 0, c.status) << c.what;
    if (refusal) {
      EXPECT_NE(std::string(refusal->message), "") << c.what;
    }
  }
  // Where no body is welcome, any byte is too many, and none is fine.
  EXPECT_EQ(body_refusal(request_with({{"Content-Length", "1"}}), 0)->status, 413);
  EXPECT_FALSE(body_refusal(request_with({{"Content-Length", "0"}}), 0));
}

}  // namespace
}  // namespace hvk
