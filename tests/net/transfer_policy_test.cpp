/*
 * Runs HttpSession against local listeners to check that ftp, telnet and gopher addresses are
 * refused, whether asked for directly or reached through a redirect, while a redirect within http
 * still works. A refusal has to show twice: perform throws, and the TCP listener at the foreign
 * address has counted no connection.
 */
#include "backend/net/transfer_policy.hpp"

#include <gtest/gtest.h>

#include <string>

#include "backend/net/http_client.hpp"
#include "tests/support/local_http_server.hpp"
#include "tests/support/tcp_listener.hpp"

namespace hvk {
namespace {

// A remote answer may point anywhere; only http and https may ever be followed or asked.
struct ForeignScheme {
  // Becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  bool via_redirect;
  const char* scheme;
};

class TransferPolicyTest : public ::testing::TestWithParam<ForeignScheme> {};

TEST_P(TransferPolicyTest, NoOtherSchemeIsEverSpoken) {
  const ForeignScheme& c = GetParam();
  test::TcpListener elsewhere;
  const std::string foreign =
      std::string(c.scheme) + "://127.0.0.1:" + std::to_string(elsewhere.port()) + "/file.bin";

  test::LocalHttpServer server;
  // The handler refers to foreign, which is declared before the server and so outlives it.
  server.server().Get(
      "/go", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(foreign); });
  server.start();

  HttpRequest request;
  request.url = c.via_redirect ? server.url("/go") : foreign;
  request.total_timeout = std::chrono::seconds(20);
  const HttpSession session;
  EXPECT_THROW(session.perform(request), HttpTransportError);
  // The exception alone would not do: a client that did connect could also fail, for want of a
  // proper answer.
  EXPECT_EQ(elsewhere.connections(), 0) << "the client reached " << foreign;
}

INSTANTIATE_TEST_SUITE_P(Schemes, TransferPolicyTest,
                         ::testing::Values(ForeignScheme{"RedirectToFtp", true, "ftp"},
                                           ForeignScheme{"RedirectToTelnet", true, "telnet"},
                                           ForeignScheme{"FtpAsked", false, "ftp"},
                                           ForeignScheme{"GopherAsked", false, "gopher"}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(TransferPolicy, RedirectsOverHttpAreStillFollowed) {
  test::LocalHttpServer server;
  server.server().Get(
      "/go", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/there"); });
  server.server().Get("/there", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("arrived", "text/plain");
  });
  server.start();
  HttpRequest request;
  request.url = server.url("/go");
  // The redirect target is a bare path, so the client has to resolve it against the first address.
  const HttpResponse response = HttpSession().perform(request);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "arrived");
}

}  // namespace
}  // namespace hvk
