/*
 * Checks how system errors and caught exceptions turn into a FailureKind. The look-up is tried
 * from several ends: raw errno values, Windows error codes where that platform is built,
 * std::error_code objects, and exceptions passed by their base class. The last test provokes real
 * file system errors, so that the look-up is also tried with what the library actually throws.
 */
#include "backend/platform/failure_kinds.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

#include "backend/core/json.hpp"
#include "backend/core/operation_error.hpp"
#include "tests/support/temp_dir.hpp"

namespace hvk {
namespace {

namespace fs = std::filesystem;

TEST(FailureKinds, ErrnoValues) {
  const struct {
    int value;
    FailureKind kind;
  } cases[] = {
      {ENOSPC, FailureKind::DISK_FULL},       {EACCES, FailureKind::NO_PERMISSION},
      {EPERM, FailureKind::NO_PERMISSION},    {EROFS, FailureKind::NO_PERMISSION},
      {ENOENT, FailureKind::NOT_FOUND},       {ENOTDIR, FailureKind::NOT_FOUND},
      {ECONNREFUSED, FailureKind::NETWORK},   {ENETUNREACH, FailureKind::NETWORK},
      {EHOSTUNREACH, FailureKind::NETWORK},   {ECONNRESET, FailureKind::NETWORK},
      {ETIMEDOUT, FailureKind::TIMEOUT},      {ECANCELED, FailureKind::CANCELED},
      {ENAMETOOLONG, FailureKind::BAD_INPUT}, {EEXIST, FailureKind::UNKNOWN},
      {EBUSY, FailureKind::UNKNOWN},          {0, FailureKind::UNKNOWN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::failure_kind_of_errno(c.value), c.kind) << c.value;
    // The same number wrapped in an error_code must give the same kind, so the two ways in cannot
    // drift apart.
    EXPECT_EQ(platform::failure_kind_of(std::error_code(c.value, std::generic_category())), c.kind)
        << c.value;
  }
}

#ifdef _WIN32
// These numbers overlap with errno values: 5 is ERROR_ACCESS_DENIED here but EIO as an errno. The
// category inside the error_code therefore has to decide which meaning applies, which is why
// system_category is used below.
TEST(FailureKinds, WindowsErrorCodes) {
  const struct {
    DWORD value;
    FailureKind kind;
  } cases[] = {
      {ERROR_DISK_FULL, FailureKind::DISK_FULL},
      {ERROR_HANDLE_DISK_FULL, FailureKind::DISK_FULL},
      {ERROR_ACCESS_DENIED, FailureKind::NO_PERMISSION},
      {ERROR_SHARING_VIOLATION, FailureKind::NO_PERMISSION},
      {ERROR_FILE_NOT_FOUND, FailureKind::NOT_FOUND},
      {ERROR_PATH_NOT_FOUND, FailureKind::NOT_FOUND},
      {ERROR_TIMEOUT, FailureKind::TIMEOUT},
      {ERROR_CANCELLED, FailureKind::CANCELED},
      {ERROR_INVALID_NAME, FailureKind::BAD_INPUT},
      {ERROR_FILE_CORRUPT, FailureKind::CORRUPT},
      {ERROR_ALREADY_EXISTS, FailureKind::UNKNOWN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::failure_kind_of_windows_error(c.value), c.kind) << c.value;
    EXPECT_EQ(platform::failure_kind_of(
                  std::error_code(static_cast<int>(c.value), std::system_category())),
              c.kind)
        << c.value;
  }
}
#endif

TEST(FailureKinds, CaughtExceptions) {
  json parsed;
  try {
    // The text breaks off after the key, so the parser throws before anything is assigned.
    parsed = parse_json("{\"half\": ");
  } catch (const json::parse_error& e) {
    EXPECT_EQ(platform::failure_kind_of(e), FailureKind::CORRUPT);
  }
  // Still null, as the assignment did not happen. If parse_json returned a partly read object
  // instead, the catch would be skipped and this line would fail.
  EXPECT_EQ(parsed, json());
  const KindedError kinded(FailureKind::TLS, "x");
  const OperationError bad_arguments("页码无效");
  const std::system_error system(std::make_error_code(std::errc::no_space_on_device));
  const std::runtime_error plain("something");
  const struct {
    // A pointer to the base keeps the real type, where a copy would cut it down to std::exception.
    // The kind has to be found from that real type at run time.
    const std::exception* error;
    FailureKind kind;
  } cases[] = {
      {&kinded, FailureKind::TLS},
      {&bad_arguments, FailureKind::BAD_INPUT},
      {&system, FailureKind::DISK_FULL},
      {&plain, FailureKind::UNKNOWN},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::failure_kind_of(*c.error), c.kind) << c.error->what();
}

// What the file system really reports reaches the same kinds.
TEST(FailureKinds, RealFileSystemFaults) {
  const test::TempDir dir;
  // On POSIX, a path that goes through a regular file gives ENOTDIR, not the ENOENT of a missing
  // folder; both must end as NOT_FOUND.
  test::write_file(dir.path() / "a file", "x");
  const struct {
    const char* what;
    fs::path path;
    FailureKind kind;
  } cases[] = {
      {"a missing folder", dir.path() / "missing", FailureKind::NOT_FOUND},
      {"a folder below a file", dir.path() / "a file" / "below", FailureKind::NOT_FOUND},
  };
  for (const auto& c : cases) {
    try {
      // The constructor already opens the folder and throws, so no step through the entries is
      // needed.
      fs::directory_iterator listing(c.path);
      ADD_FAILURE() << c.what << " was listed";
    } catch (const fs::filesystem_error& e) {
      // Asked once with the exception and once with the bare code, since a caller may hold either.
      EXPECT_EQ(platform::failure_kind_of(e), c.kind) << c.what << ": " << e.what();
      EXPECT_EQ(platform::failure_kind_of(e.code()), c.kind) << c.what;
    }
  }
}

}  // namespace
}  // namespace hvk
