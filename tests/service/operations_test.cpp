/*
 * Checks how the service process starts, stops and answers unknown paths. The first two tests run
 * once per database through the shared fixture, while the last runs the binary directly and looks
 * only at its exit code.
 */
#include "tests/service/service_fixture.hpp"
#include "tests/support/run_command.hpp"

namespace hvk::test {
namespace {

using Operations = ServiceTest;

TEST_P(Operations, SigtermStopsCleanly) {
  sign_up("alice");
  EXPECT_EQ(service_->stop(), 0);
  service_.reset();
}

TEST_P(Operations, UnknownPathsAnswerJson) {
  const Reply r = get("/api/nothing-here");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body["ok"], false);
  EXPECT_FALSE(r.body["error"].get<std::string>().empty());
}

HVK_SERVICE_SUITE(Operations);

TEST(ServiceCommandLine, BadOptionsAndAnUnusableDatabaseFailToStart) {
  TempDir dir;
  // An invite mode without a code, a code without the mode and an empty code are separate cases.
  const std::vector<std::vector<std::string>> cases = {
      {"--listen", "nowhere"},
      {"--max-upload-mb", "0"},
      {"--frobnicate"},
      {"--registration", "sometimes"},
      {"--registration", "invite"},
      {"--invite-code", "abc"},
      {"--registration", "invite", "--invite-code", ""},
      {"--register-per-address", "0"},
      {"--uploads-per-day", "-1"},
      {"--upload-total-mb", "many"},
      {"--data", (dir / "d").string(), "--database", "mysql://x"},
      {"--data", (dir / "d").string(), "--database",
       "postgresql:///none?host=" + (dir / "no-socket").string()},
  };
  for (const auto& args : cases)
    EXPECT_NE(run_command(HALVIK_SERVICE_BINARY, args), 0) << args[0];
  // The control: the binary does run here and can exit with 0.
  EXPECT_EQ(run_command(HALVIK_SERVICE_BINARY, {"--help"}), 0);
}

}  // namespace
}  // namespace hvk::test
