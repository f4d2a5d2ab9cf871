/*
 * Pins how a libcurl result code or an HTTP status maps to a FailureKind, then sends real requests
 * through HttpSession to show that the exception for a transport failure carries such a kind. The
 * first two tests are plain look-ups; the last needs a local port on which a server has just
 * ended.
 */
#include "backend/net/failure_kinds.hpp"

#include <gtest/gtest.h>

#include <string>

#include "backend/net/http_client.hpp"
#include "tests/support/local_http_server.hpp"

namespace hvk {
namespace {

TEST(FailureKinds, CurlCodes) {
  const struct {
    CURLcode code;
    FailureKind kind;
  } cases[] = {
      {CURLE_COULDNT_RESOLVE_HOST, FailureKind::DNS},
      {CURLE_COULDNT_RESOLVE_PROXY, FailureKind::DNS},
      {CURLE_COULDNT_CONNECT, FailureKind::NETWORK},
      {CURLE_RECV_ERROR, FailureKind::NETWORK},
      {CURLE_SEND_ERROR, FailureKind::NETWORK},
      {CURLE_PARTIAL_FILE, FailureKind::NETWORK},
      {CURLE_GOT_NOTHING, FailureKind::NETWORK},
      {CURLE_OPERATION_TIMEDOUT, FailureKind::TIMEOUT},
      {CURLE_PEER_FAILED_VERIFICATION, FailureKind::TLS},
      {CURLE_SSL_CONNECT_ERROR, FailureKind::TLS},
      {CURLE_SSL_CACERT_BADFILE, FailureKind::TLS},
      {CURLE_WEIRD_SERVER_REPLY, FailureKind::SERVER},
      {CURLE_TOO_MANY_REDIRECTS, FailureKind::SERVER},
      {CURLE_HTTP_RETURNED_ERROR, FailureKind::SERVER},
      {CURLE_URL_MALFORMAT, FailureKind::BAD_INPUT},
      {CURLE_UNSUPPORTED_PROTOCOL, FailureKind::BAD_INPUT},
      {CURLE_ABORTED_BY_CALLBACK, FailureKind::CANCELED},
      {CURLE_WRITE_ERROR, FailureKind::UNKNOWN},
      {CURLE_OUT_OF_MEMORY, FailureKind::UNKNOWN},
  };
  for (const auto& c : cases)
    EXPECT_EQ(failure_kind_of(c.code), c.kind) << curl_easy_strerror(c.code);
}

TEST(FailureKinds, HttpStatuses) {
  // The first digit does not decide alone: among the 4xx values 404 gives NOT_FOUND, 408 TIMEOUT
  // and 429 SERVER. 200 and 302 are no errors and give UNKNOWN.
  const struct {
    long status;
    FailureKind kind;
  } cases[] = {
      {400, FailureKind::DENIED},    {401, FailureKind::DENIED},    {403, FailureKind::DENIED},
      {404, FailureKind::NOT_FOUND}, {410, FailureKind::NOT_FOUND}, {408, FailureKind::TIMEOUT},
      {429, FailureKind::SERVER},    {500, FailureKind::SERVER},    {502, FailureKind::SERVER},
      {503, FailureKind::SERVER},    {599, FailureKind::SERVER},    {200, FailureKind::UNKNOWN},
      {302, FailureKind::UNKNOWN},
  };
  for (const auto& c : cases)
    EXPECT_EQ(failure_kind_of_status(c.status), c.kind) << c.status;
}

TEST(FailureKinds, ATransportFailureCarriesItsKind) {
  // A server picks the port and then goes out of scope, which leaves a number where no answer is
  // expected; a fixed number might be in use.
  int closed_port = 0;
  {
    test::LocalHttpServer gone;
    gone.start();
    closed_port = gone.port();
  }
  // Both addresses share the dead port, so the scheme alone makes the difference: http is tried
  // and fails as NETWORK, while gopher is turned down as BAD_INPUT.
  const struct {
    std::string url;
    FailureKind kind;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(closed_port) + "/file", FailureKind::NETWORK},
      {"gopher://127.0.0.1:" + std::to_string(closed_port) + "/file", FailureKind::BAD_INPUT},
  };
  const HttpSession session;
  for (const auto& c : cases) {
    HttpRequest request;
    request.url = c.url;
    try {
      session.perform(request);
      // Without this line a call that returns normally would skip the check in the catch and pass.
      ADD_FAILURE() << c.url << " answered";
    } catch (const HttpTransportError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.url << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace hvk
