#pragma once

// The answer to a mod download: the whole file, or the one byte range the request asks for
// (byte_range.hpp), sent from the store in pieces under one Content-Length, never chunked and
// never whole in memory. A transfer of the file from its first byte to its last counts as a
// download, once per client address and day; a piece, a resumed rest or a transfer the client
// abandons does not.

#include <httplib.h>

#include <string>

#include "service/domain/mods.hpp"
#include "service/service_log.hpp"

namespace hvk::service {

// Fills `res` with the answer to `req` for the file `found`, fetched by `address`. False, with
// only the headers set (Content-Range: bytes */size among them), when the range asked for selects
// no byte of the file: the caller refuses with 416.
bool answer_download(Mods& mods, Mods::Download found, const httplib::Request& req,
                     const std::string& address, const Logger& log, httplib::Response& res);

}  // namespace hvk::service
