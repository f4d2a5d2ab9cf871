#pragma once

// An address handed to another program travels on that program's command line, which every
// local user can read. A forwarding page keeps the real address (with its one-time ticket) in a
// file that only this user can read, in a folder of its own, and hands out the file's address
// instead; opened, the file sends the browser on to the real address. The folder goes when the
// page is no longer needed.

#include <filesystem>
#include <string>
#include <string_view>

namespace hvk {

class ForwardingPage {
 public:
  // Makes the private folder under `parent` and the file in it. Throws
  // std::filesystem::filesystem_error when either cannot be made.
  ForwardingPage(const std::filesystem::path& parent, std::string_view target);
  ~ForwardingPage() { remove(); }
  ForwardingPage(const ForwardingPage&) = delete;
  ForwardingPage& operator=(const ForwardingPage&) = delete;

  // The file's file:// address: nothing secret in it.
  std::string address() const;
  const std::filesystem::path& file() const { return file_; }

  // Removes the file and its folder; later calls do nothing.
  void remove() noexcept;

  // The page that forwards to `target`.
  static std::string document(std::string_view target);

 private:
  std::filesystem::path folder_;
  std::filesystem::path file_;
};

}  // namespace hvk
