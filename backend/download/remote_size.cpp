/*
 * Sends a HEAD request to each distinct link in order and returns at the first successful answer
 * with a positive length. Answers and failures met on the way stay in the result.
 */
#include "backend/download/remote_size.hpp"

#include <algorithm>

namespace hvk {

RemoteSize remote_file_size(const HttpSession& session, const std::vector<std::string>& links,
                            std::chrono::milliseconds timeout) {
  RemoteSize result;
  std::vector<std::string> asked;
  for (const std::string& link : links) {
    if (link.empty() || std::find(asked.begin(), asked.end(), link) != asked.end()) continue;
    asked.push_back(link);
    HttpRequest request;
    request.method = "HEAD";
    request.url = link;
    request.connect_timeout = timeout;
    request.read_timeout = timeout;
    // The limit holds per link, not for the whole call: three links at 5 s each may take about 15
    // s.
    request.total_timeout = timeout;
    try {
      const HttpResponse response = session.perform(request);
      // Counted before the status is looked at, so a 404 is an answer too.
      ++result.answers;
      if (response.status >= 200 && response.status < 300 && response.content_length &&
          *response.content_length > 0) {
        result.bytes = response.content_length;
        return result;
      }
    } catch (const HttpTransportError& e) {
      result.failures.emplace_back(e.what());
      result.failure_kind = e.kind();
    }
  }
  return result;
}

}  // namespace hvk
