#pragma once

// What every transfer to a remote address may do, whoever starts it.

#include <curl/curl.h>

namespace hvk {

// Follows redirects, but only ever over http and https; certificates and host names are verified;
// no signals, as transfers run on many threads.
void apply_transfer_policy(CURL* handle);

}  // namespace hvk
