// A mod-platform download as Halvik makes it, from the real halvik-service into the mod folder.
#ifdef HALVIK_SERVICE_BINARY

#include "tests/download/download_fixture.hpp"
#include "tests/support/service_process.hpp"
#include "tests/support/zip_files.hpp"

namespace hvk {
namespace {

class FromServiceTest : public test::DownloadTest {
 protected:
  // dir_ belongs to the base fixture, so it exists before the service starts in it and outlives
  // the service on teardown.
  test::ServiceProcess service_{dir_ / "service"};
};

TEST_F(FromServiceTest, APlatformModIsStoredWithItsBytesAndCounted) {
  std::filesystem::create_directories(dir_ / "src");
  test::make_zip(dir_ / "src" / "tank.rwmod", {{"tank/", ""}, {"tank/unit.ini", "[core]\n"}});
  // Reading the archive back gives the exact bytes for both the upload and the final comparison,
  // so the test doesn't depend on how the zip was written.
  const std::string bytes = test::read_file(dir_ / "src" / "tank.rwmod");
  const long id = service_.upload(service_.sign_up("uploader"), "Tank", bytes);

  const std::string url = service_.url() + "/api/modsDownload?mod_id=" + std::to_string(id);
  const auto target = dir_ / "game" / "mods" / "units" / "Tank.rwmod";
  manager().submit("pl_mod_0123456789", url, dir_ / "_rw_tmp" / "Tank.tmp",
                   {.store_to = target, .accept_ext = ".rwmod"});
  // Waiting for the finished report comes first, because the download runs as a task and the
  // target can only be compared once it has ended.
  EXPECT_EQ(recorder_.wait_finished("pl_mod_0123456789").status, "completed");
  EXPECT_EQ(test::read_file(target), bytes);

  const auto detail =
      service_.client().Get(("/api/modsDetail?mod_id=" + std::to_string(id)).c_str());
  ASSERT_TRUE(detail);
  // The count is matched as raw text, so the space after the colon matters.
  EXPECT_NE(detail->body.find("\"downloads\": 1"), std::string::npos) << detail->body;

  // A mod the service does not have fails as a task; nothing is stored.
  const auto missing = dir_ / "game" / "mods" / "units" / "Gone.rwmod";
  // A separate task id keeps this result apart from the completed one in the recorder.
  manager().submit("pl_mod_9999999999", service_.url() + "/api/modsDownload?mod_id=424242",
                   dir_ / "_rw_tmp" / "Gone.tmp", {.store_to = missing, .accept_ext = ".rwmod"});
  EXPECT_EQ(recorder_.wait_finished("pl_mod_9999999999").status, "failed");
  EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
}  // namespace hvk

#endif  // HALVIK_SERVICE_BINARY
