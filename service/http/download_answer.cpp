#include "service/http/download_answer.hpp"

#include <algorithm>
#include <memory>

#include "service/http/byte_range.hpp"

namespace hvk::service {
namespace {

// What one call of the content provider reads and sends at most. Kept small because PostgreSQL
// sends a piece as hexadecimal text, and each pooled connection keeps a buffer the size of the
// largest it received.
constexpr std::size_t PIECE = 256 << 10;

// The file name for Content-Disposition: an ASCII stand-in plus the UTF-8 name, percent-encoded.
std::string disposition(const std::string& name) {
  std::string ascii;
  std::string encoded;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '_';
    ascii += safe ? ch : '_';
    if (safe) {
      encoded += ch;
    } else {
      static constexpr char HEX[] = "0123456789ABCDEF";
      encoded += '%';
      encoded += HEX[c >> 4];
      encoded += HEX[c & 15];
    }
  }
  return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded;
}

// One answer's bytes on their way out, held by the response's content provider. Its calls come
// from the one thread that writes the answer.
class FileTransfer {
 public:
  FileTransfer(Mods& mods, Mods::Download found, ByteSpan span, std::string address, Logger log)
      : mods_(mods),
        mod_(std::move(found.mod)),
        file_(std::move(found.file)),
        span_(span),
        counts_(span.first == 0 && span.length == file_->size()),
        address_(std::move(address)),
        log_(std::move(log)) {}

  // Sends the next piece from `offset` (within the span); false ends the answer early.
  bool send(std::size_t offset, std::size_t length, httplib::DataSink& sink) {
    std::string piece;
    try {
      piece = file_->read(span_.first + offset, std::min(length, PIECE));
    } catch (const std::exception& e) {
      log_->error("event=download_failed id={} error={}", mod_.id, log_value(e.what()));
      return false;
    }
    if (piece.empty()) return false;
    if (!counts_ || offset + piece.size() != span_.length)
      return sink.write(piece.data(), piece.size());
    // Counted just before the last byte leaves: a client that holds the whole file finds it
    // counted, one that dropped out before never is.
    if (!sink.write(piece.data(), piece.size() - 1)) return false;
    count();
    return sink.write(piece.data() + piece.size() - 1, 1);
  }

 private:
  void count() {
    try {
      const bool counted = mods_.count_download(mod_, address_);
      log_->info("event=mod_downloaded id={} addr={} counted={}", mod_.id, log_value(address_),
                 counted);
    } catch (const std::exception& e) {
      // The file still goes out; only the count is lost.
      log_->error("event=download_count_failed id={} error={}", mod_.id, log_value(e.what()));
    }
  }

  Mods& mods_;
  ModRecord mod_;
  std::unique_ptr<BlobReader> file_;
  ByteSpan span_;
  bool counts_;
  std::string address_;
  Logger log_;
};

}  // namespace

bool answer_download(Mods& mods, Mods::Download found, const httplib::Request& req,
                     const std::string& address, const Logger& log, httplib::Response& res) {
  const std::uint64_t size = found.file->size();
  const std::string etag = "\"" + found.mod.sha256 + "\"";
  res.set_header("ETag", etag);
  res.set_header("Accept-Ranges", "bytes");
  res.set_header("Content-Disposition", disposition(found.mod.file_name));
  // A piece of another file than the one the client holds part of is no use: the whole file.
  const bool same_file = !req.has_header("If-Range") || req.get_header_value("If-Range") == etag;
  const RangeChoice choice = same_file ? choose_range(req.get_header_value("Range"), size)
                                       : RangeChoice{RangeChoice::Kind::WHOLE, {0, size}};
  if (choice.kind == RangeChoice::Kind::UNSATISFIABLE) {
    res.set_header("Content-Range", unsatisfied_range(size));
    return false;
  }
  constexpr const char* TYPE = "application/octet-stream";
  res.status = choice.kind == RangeChoice::Kind::PART ? 206 : 200;
  if (choice.kind == RangeChoice::Kind::PART)
    res.set_header("Content-Range", content_range(choice.span, size));
  if (choice.span.length == 0) {
    // The library frames a provider of no bytes without a length; an empty body has one.
    res.set_content("", TYPE);
    return true;
  }
  auto transfer = std::make_shared<FileTransfer>(mods, std::move(found), choice.span, address, log);
  res.set_content_provider(
      static_cast<std::size_t>(choice.span.length), TYPE,
      [transfer](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        return transfer->send(offset, length, sink);
      });
  return true;
}

}  // namespace hvk::service
