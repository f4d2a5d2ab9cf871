// The data folder is the service user's alone: made so when new, tightened when found open.
#include <sys/stat.h>

#include "tests/service/service_fixture.hpp"

namespace hvk::test {
namespace {

namespace fs = std::filesystem;

fs::perms mode_of(const fs::path& path) {
  return fs::symlink_status(path).permissions() & fs::perms::mask;
}

// What under `root` (itself included) is not a 0700 folder or a 0600 file; links are skipped.
std::vector<std::string> open_entries(const fs::path& root) {
  std::vector<std::string> found;
  const auto check = [&](const fs::path& path) {
    const fs::file_status st = fs::symlink_status(path);
    if (fs::is_symlink(st)) return;
    const fs::perms wanted = fs::is_directory(st) ? fs::perms::owner_all
                                                  : fs::perms::owner_read | fs::perms::owner_write;
    if (mode_of(path) != wanted) found.push_back(fs::relative(path, root.parent_path()).string());
  };
  check(root);
  for (const auto& entry : fs::recursive_directory_iterator(root))
    check(entry.path());
  return found;
}

// The test's own umask, the usual 022, for as long as it runs: a service that relied on the
// caller's umask would leave its files readable to everyone.
class DataAtRest : public testing::Test {
 protected:
  void SetUp() override { old_umask_ = ::umask(022); }
  void TearDown() override { ::umask(old_umask_); }

  // Runs a service on `data`, with an account, a mod and its database journal on disk, and
  // returns what is not private while it runs.
  std::vector<std::string> run_service(const fs::path& data) {
    ServiceProcess service(data);
    const std::string token = service.sign_up("user" + std::to_string(++runs_));
    make_zip(dir_ / "m.rwmod", {{"unit.ini", "[core]\n"}});
    service.upload(token, "m", read_file(dir_ / "m.rwmod"));
    for (const char* file : {"halvik.db", "halvik.db-wal", "halvik.db-shm"})
      EXPECT_TRUE(fs::exists(data / file)) << file;
    std::vector<std::string> open = open_entries(data);
    EXPECT_EQ(service.stop(), 0);
    return open;
  }

  TempDir dir_;
  mode_t old_umask_ = 0;
  int runs_ = 0;
};

TEST_F(DataAtRest, ANewDataFolderIsPrivate) {
  EXPECT_THAT(run_service(dir_ / "data"), testing::IsEmpty());
}

TEST_F(DataAtRest, AnOpenDataFolderIsTightenedAtStart) {
  const fs::path data = dir_ / "data";
  run_service(data);
  // As an older release, a copy or a careless hand left it: everything open to everyone.
  fs::create_directories(data / "mods" / "zz");
  std::ofstream(data / "notes.txt") << "kept";
  std::ofstream(dir_ / "outside.txt") << "not the service's";
  fs::create_symlink(dir_ / "outside.txt", data / "link-out");
  const auto loosen = [](const fs::path& p) {
    fs::permissions(p,
                    fs::is_directory(p)
                        ? fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write)
                        : fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read,
                    fs::perm_options::replace);
  };
  loosen(data);
  for (const auto& entry : fs::recursive_directory_iterator(data))
    if (!entry.is_symlink()) loosen(entry.path());
  loosen(dir_ / "outside.txt");
  ASSERT_THAT(open_entries(data), testing::Not(testing::IsEmpty()));

  EXPECT_THAT(run_service(data), testing::IsEmpty());
  // A link is not followed: what it points to keeps its mode.
  EXPECT_EQ(mode_of(dir_ / "outside.txt"), fs::perms::owner_read | fs::perms::owner_write |
                                               fs::perms::group_read | fs::perms::others_read);
}

}  // namespace
}  // namespace hvk::test
