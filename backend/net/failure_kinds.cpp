/*
 * Maps curl result codes and HTTP status codes to one shared set of failure kinds. Both functions
 * depend on nothing but their argument.
 */
#include "backend/net/failure_kinds.hpp"

namespace hvk {

FailureKind failure_kind_of(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return FailureKind::DNS;
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    // A connection that ends before the whole answer has arrived counts as a network failure, like
    // one that was never made.
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_GOT_NOTHING:
      return FailureKind::NETWORK;
    case CURLE_OPERATION_TIMEDOUT:
      return FailureKind::TIMEOUT;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
      return FailureKind::TLS;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_RANGE_ERROR:
    case CURLE_HTTP_RETURNED_ERROR:
      return FailureKind::SERVER;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return FailureKind::BAD_INPUT;
    case CURLE_ABORTED_BY_CALLBACK:
      return FailureKind::CANCELED;
    // CURLE_OK lands here too, so the result means something only after a failed transfer.
    default:
      return FailureKind::UNKNOWN;
  }
}

FailureKind failure_kind_of_status(long status) {
  // The single codes must be tested before the ranges that contain them: 408 and 429 would
  // otherwise read DENIED. Of the rest, 403 gives DENIED, 503 SERVER and 302 UNKNOWN.
  if (status == 404 || status == 410) return FailureKind::NOT_FOUND;
  if (status == 408) return FailureKind::TIMEOUT;
  if (status == 429 || status >= 500) return FailureKind::SERVER;
  if (status >= 400) return FailureKind::DENIED;
  return FailureKind::UNKNOWN;
}

}  // namespace hvk
