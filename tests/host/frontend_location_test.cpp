/*
 * Checks the choice between the built page and the development server, made by looking for an
 * index file under the resource folder.
 */
#include "host/entry/frontend_location.hpp"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace hvk {
namespace {

TEST(FrontendLocation, ThePageFolderWhenItHasAnIndexElseTheDevelopmentServer) {
  test::TempDir dir;
  AppPaths paths = AppPaths::under(dir / "app", dir / "home");
  // Set by hand, so the test shows that the lookup follows resource_dir.
  paths.resource_dir = dir / "resources";
  EXPECT_EQ(resolve_frontend_url(paths), "http://127.0.0.1:5173");
  std::filesystem::create_directories(dir / "resources" / "frontend" / "dist" / "index.html");
  EXPECT_EQ(resolve_frontend_url(paths), "http://127.0.0.1:5173");  // a folder is no page
  // The folder has to go first, since a file cannot be written at a path a folder occupies.
  std::filesystem::remove(dir / "resources" / "frontend" / "dist" / "index.html");
  test::write_file(dir / "resources" / "frontend" / "dist" / "index.html", "<html></html>");
  EXPECT_EQ(resolve_frontend_url(paths),
            (dir / "resources" / "frontend" / "dist" / "index.html").string());
}

}  // namespace
}  // namespace hvk
