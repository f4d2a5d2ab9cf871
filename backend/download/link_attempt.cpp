#include "backend/download/link_attempt.hpp"

#include <curl/curl.h>

#include <cerrno>
#include <exception>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "backend/core/json.hpp"
#include "backend/core/text.hpp"
#include "backend/download/partial_file.hpp"
#include "backend/download/task_errors.hpp"
#include "backend/download/throttle.hpp"
#include "backend/net/curl_handle.hpp"
#include "backend/net/failure_kinds.hpp"
#include "backend/net/transfer_policy.hpp"
#include "backend/platform/failure_kinds.hpp"

namespace hvk {
namespace {

double seconds_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What ended a transfer before curl finished it on its own. Restart: the server's file is not the
// one the partial file came from.
enum class Stop { NONE, CANCELED, PAUSED, ABANDONED, EARLY_END, FAILED, RESTART };

// "bytes 1000-1999/2000": the first byte and the complete size, each when it reads as a number.
struct ContentRange {
  std::optional<std::int64_t> first;
  std::optional<std::int64_t> total;
};

ContentRange parse_content_range(std::string_view value) {
  ContentRange range;
  const auto slash = value.rfind('/');
  if (slash != std::string_view::npos)
    range.total = whole_number(json(std::string(value.substr(slash + 1))));
  const auto unit = value.find(' ');
  const auto dash = value.find('-');
  if (unit != std::string_view::npos && dash != std::string_view::npos && unit < dash)
    range.first = whole_number(json(std::string(value.substr(unit + 1, dash - unit - 1))));
  return range;
}

class LinkAttempt {
 public:
  // Without `may_resume` the partial file is not continued, whatever its note says.
  LinkAttempt(DownloadTask& task, const ProgressCallback& report, std::stop_token stop,
              bool may_resume)
      : task_(task),
        report_(report),
        stop_(std::move(stop)),
        may_resume_(may_resume),
        partial_(task.dest()) {}

  // False when the partial file turned out to be another file's: the caller fetches the link
  // again from the start.
  bool run(const std::string& link, const LinkTimeouts& timeouts);

 private:
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
  static int on_tick(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

  void header_line(std::string_view line);
  // Reads the answer once its headers are in; false when no body is to be read.
  bool begin_body();
  void piece(const char* data, std::size_t size);
  void stop_with(Stop reason);
  void fail_with(KindedError failure);
  bool should_stop();
  // Whether a 206 answer continues the very file the partial came from.
  bool continues_partial(const ContentRange& range) const;
  // Notes the answer about to write the file, before its first byte is written.
  void record_origin(std::int64_t total);

  DownloadTask& task_;
  const ProgressCallback& report_;
  std::stop_token stop_;
  const bool may_resume_;
  CURL* curl_ = nullptr;

  std::string link_;
  PartialFile partial_;
  std::optional<PartialOrigin> origin_;
  std::int64_t existing_ = 0;
  double limit_ = 0.0;
  std::string reason_phrase_;
  std::optional<std::string> content_length_;
  std::optional<std::string> content_range_;
  std::string etag_;
  std::string last_modified_;

  bool started_ = false;
  std::ofstream out_;
  double speed_start_ = 0.0;
  std::int64_t speed_bytes_ = 0;
  std::optional<double> last_report_;
  std::optional<Throttle> throttle_;

  Stop stop_reason_ = Stop::NONE;
  std::optional<KindedError> failure_;
};

bool LinkAttempt::run(const std::string& link, const LinkTimeouts& timeouts) {
  CurlHandle easy;
  if (!easy) throw std::runtime_error("无法创建下载连接");
  curl_ = easy.get();
  link_ = link;

  std::error_code ec;
  const auto size = std::filesystem::file_size(task_.dest(), ec);
  origin_ = partial_.origin();
  // Bytes this link cannot continue are not asked after, but they stay until it answers with a
  // body of its own: a link that fails leaves them for the link they came from.
  const ResumePlan plan = may_resume_
                              ? plan_resume(ec ? 0 : static_cast<std::int64_t>(size), origin_, link)
                              : ResumePlan{};
  existing_ = plan.from;
  limit_ = task_.speed_limit_bps();

  easy.add_header(std::string("User-Agent: ") + DOWNLOAD_USER_AGENT);
  if (existing_ > 0) {
    easy.add_header("Range: bytes=" + std::to_string(existing_) + "-");
    if (!plan.if_range.empty()) easy.add_header("If-Range: " + plan.if_range);
  }

  const long data_wait_s =
      static_cast<long>(std::max<std::int64_t>(1, (timeouts.data_wait.count() + 999) / 1000));
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl_, CURLOPT_URL, link.c_str());
  apply_transfer_policy(curl_);
  curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
  // No data for `data_wait`: the transfer has stalled. There is no limit on the whole transfer.
  curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, data_wait_s);
  curl_easy_setopt(curl_, CURLOPT_BUFFERSIZE, static_cast<long>(piece_size(limit_)));
  curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &LinkAttempt::on_header);
  curl_easy_setopt(curl_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &LinkAttempt::on_body);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &LinkAttempt::on_tick);
  curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);

  const CURLcode code = curl_easy_perform(curl_);
  if (stop_reason_ == Stop::NONE && code == CURLE_OK && !started_) begin_body();
  if (out_.is_open()) {
    out_.close();
    if (!out_ && stop_reason_ == Stop::NONE)
      fail_with(file_error({errno, std::generic_category()}, task_.dest()));
  }

  switch (stop_reason_) {
    case Stop::CANCELED:
      throw TaskCanceled{};
    case Stop::PAUSED:
      task_.set_speed_bps(0.0);
      throw TaskPaused{};
    case Stop::ABANDONED:
      throw TaskAbandoned{};
    case Stop::EARLY_END:
      return true;
    case Stop::RESTART:
      return false;
    case Stop::FAILED:
      throw *failure_;
    case Stop::NONE:
      break;
  }
  if (code != CURLE_OK)
    throw KindedError(failure_kind_of(code),
                      error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code));

  task_.set_speed_bps(0.0);
  report_(task_.task_id(), task_.downloaded(), task_.total_size());
  return true;
}

std::size_t LinkAttempt::on_header(char* data, std::size_t size, std::size_t count, void* self) {
  try {
    static_cast<LinkAttempt*>(self)->header_line(std::string_view(data, size * count));
    return size * count;
  } catch (...) {
    return 0;  // ends the transfer with a write error
  }
}

void LinkAttempt::header_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new answer (after a redirect, or the final one): forget the previous answer's headers.
    content_length_.reset();
    content_range_.reset();
    etag_.clear();
    last_modified_.clear();
    reason_phrase_.clear();
    const auto code_at = line.find(' ');
    const auto reason_at =
        code_at == std::string_view::npos ? code_at : line.find(' ', code_at + 1);
    if (reason_at != std::string_view::npos) reason_phrase_ = trim(line.substr(reason_at + 1));
    return;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const std::string name = ascii_lower(trim(line.substr(0, colon)));
  const std::string value(trim(line.substr(colon + 1)));
  // A header given twice reads as both values joined, as HTTP folds them.
  const auto keep = [&](std::optional<std::string>& slot) {
    slot = slot ? *slot + ", " + value : value;
  };
  if (name == "content-length") keep(content_length_);
  if (name == "content-range") keep(content_range_);
  if (name == "etag") etag_ = value;
  if (name == "last-modified") last_modified_ = value;
}

bool LinkAttempt::continues_partial(const ContentRange& range) const {
  if (range.first && *range.first != existing_) return false;
  if (origin_ && origin_->total > 0 && range.total && *range.total != origin_->total) return false;
  if (origin_ && !origin_->etag.empty() && !etag_.empty() && etag_ != origin_->etag) return false;
  return true;
}

void LinkAttempt::record_origin(std::int64_t total) {
  PartialOrigin origin{link_, etag_, last_modified_, total};
  // A piece of the same file may come without its validators; keep the ones known.
  if (existing_ > 0 && origin_) {
    if (origin.etag.empty()) origin.etag = origin_->etag;
    if (origin.last_modified.empty()) origin.last_modified = origin_->last_modified;
  }
  partial_.record(origin);
}

bool LinkAttempt::begin_body() {
  started_ = true;
  long status = 0;
  curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
  const char* effective = nullptr;
  curl_easy_getinfo(curl_, CURLINFO_EFFECTIVE_URL, &effective);
  task_.set_final_url(effective != nullptr ? effective : "");

  if (status == 416 && existing_ > 0) {
    // The file is complete already, unless the server's file has another size.
    const ContentRange range =
        content_range_ ? parse_content_range(*content_range_) : ContentRange{};
    if (existing_ > 0 && range.total && *range.total != existing_) {
      stop_with(Stop::RESTART);
      return false;
    }
    task_.set_total_size(existing_);
    task_.set_downloaded(existing_);
    try {
      report_(task_.task_id(), existing_, existing_);
      stop_with(Stop::EARLY_END);
    } catch (const std::exception& e) {
      fail_with(KindedError(platform::failure_kind_of(e), e.what()));
    } catch (...) {
      fail_with(KindedError(FailureKind::UNKNOWN, "未知错误"));
    }
    return false;
  }
  if (status >= 400) {
    std::string text = "HTTP " + std::to_string(status);
    if (!reason_phrase_.empty()) text += " " + reason_phrase_;
    fail_with(KindedError(failure_kind_of_status(status), text));
    return false;
  }

  // Only a piece that continues the partial file is appended; anything else replaces it.
  std::ios::openmode mode = std::ios::binary | std::ios::trunc;
  std::int64_t total = 0;
  try {
    if (status == 206) {
      const ContentRange range =
          content_range_ ? parse_content_range(*content_range_) : ContentRange{};
      if (existing_ > 0 && !continues_partial(range)) {
        stop_with(Stop::RESTART);
        return false;
      }
      if (range.total) task_.set_total_size(*range.total);
      task_.set_downloaded(existing_);
      total = range.total.value_or(0);
      if (existing_ > 0) mode = std::ios::binary | std::ios::app;
    } else {
      task_.set_total_size(content_length_ ? whole_number(json(*content_length_)).value_or(0) : 0);
      task_.set_downloaded(0);
      total = task_.total_size();
    }
  } catch (const std::exception& e) {
    fail_with(KindedError(platform::failure_kind_of(e), e.what()));
    return false;
  }
  // The file first: a note naming this link never stands beside bytes of another.
  out_.open(task_.dest(), mode);
  if (!out_) {
    fail_with(file_error({errno, std::generic_category()}, task_.dest()));
    return false;
  }
  try {
    record_origin(total);
  } catch (const std::exception& e) {
    fail_with(KindedError(platform::failure_kind_of(e), e.what()));
    return false;
  }
  const double now = seconds_now();
  speed_start_ = now;
  speed_bytes_ = 0;
  throttle_.emplace(limit_, now);
  return true;
}

std::size_t LinkAttempt::on_body(char* data, std::size_t size, std::size_t count, void* self) {
  auto& attempt = *static_cast<LinkAttempt*>(self);
  const std::size_t n = size * count;
  if (attempt.stop_reason_ != Stop::NONE) return CURL_WRITEFUNC_ERROR;
  // Nothing may leave this function: curl is C.
  try {
    if (!attempt.started_ && !attempt.begin_body()) return CURL_WRITEFUNC_ERROR;
    if (attempt.should_stop()) return CURL_WRITEFUNC_ERROR;
    if (n > 0) attempt.piece(data, n);
  } catch (const std::exception& e) {
    attempt.fail_with(KindedError(platform::failure_kind_of(e), e.what()));
  } catch (...) {
    attempt.fail_with(KindedError(FailureKind::UNKNOWN, "未知错误"));
  }
  return attempt.stop_reason_ == Stop::NONE ? n : CURL_WRITEFUNC_ERROR;
}

void LinkAttempt::piece(const char* data, std::size_t size) {
  if (!out_.write(data, static_cast<std::streamsize>(size)))
    throw file_error({errno, std::generic_category()}, task_.dest());
  task_.set_downloaded(task_.downloaded() + static_cast<std::int64_t>(size));
  speed_bytes_ += static_cast<std::int64_t>(size);
  double now = seconds_now();

  if (limit_ > 0) {
    if (const double wait = throttle_->after_piece(size, now); wait > 0) {
      task_.sleep(std::chrono::duration<double>(wait), stop_);
      now = seconds_now();
    }
    throttle_->settle(now);
  }

  if (!last_report_ || now - *last_report_ > PROGRESS_INTERVAL) {
    const double span = now - speed_start_;
    if (span > 0) task_.set_speed_bps(static_cast<double>(speed_bytes_) / span);
    speed_start_ = now;
    speed_bytes_ = 0;
    report_(task_.task_id(), task_.downloaded(), task_.total_size());
    last_report_ = now;
  }
}

int LinkAttempt::on_tick(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<LinkAttempt*>(self)->should_stop() ? 1 : 0;
}

bool LinkAttempt::should_stop() {
  if (stop_.stop_requested()) {
    stop_with(Stop::ABANDONED);
    return true;
  }
  if (task_.cancel_requested()) {
    stop_with(Stop::CANCELED);
    return true;
  }
  if (task_.pause_requested()) {
    stop_with(Stop::PAUSED);
    return true;
  }
  return stop_reason_ != Stop::NONE;
}

void LinkAttempt::stop_with(Stop reason) {
  if (stop_reason_ != Stop::NONE) return;
  stop_reason_ = reason;
}

void LinkAttempt::fail_with(KindedError failure) {
  if (stop_reason_ != Stop::NONE) return;
  stop_reason_ = Stop::FAILED;
  failure_ = std::move(failure);
}

}  // namespace

void download_link(DownloadTask& task, const std::string& link, const LinkTimeouts& timeouts,
                   const ProgressCallback& report, std::stop_token stop) {
  // A second run starts from nothing, so it cannot ask for another.
  if (!LinkAttempt(task, report, stop, true).run(link, timeouts))
    LinkAttempt(task, report, std::move(stop), false).run(link, timeouts);
}

}  // namespace hvk
