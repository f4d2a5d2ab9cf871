/*
 * Checks how a chosen picture is copied into the app's backgrounds folder and turned into a data
 * URI, and how the stored choice is read back from the settings. Each test works in its own
 * temporary directory, with real files standing for the user's pictures.
 */
#include "backend/settings/background_image.hpp"

#include <gtest/gtest.h>

#include "backend/core/path_text.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_cipher.hpp"

namespace hvk {
namespace {

class BackgroundImageTest : public ::testing::Test {
 protected:
  AppPaths paths() const { return AppPaths::under(dir_ / "app", dir_ / "home"); }

  test::TempDir dir_;
};

// The extension alone picks both the copy's name and the media type: Photo.JPG becomes bg.jpg with
// image/jpeg, and a name with no extension falls back to png. The content is never a real image
// here.
TEST_F(BackgroundImageTest, TheCopyIsNamedByTheLowerCasedExtension) {
  const struct {
    const char* chosen;
    const char* copy;
    const char* uri_start;
  } cases[] = {
      {"Photo.JPG", "bg.jpg", "data:image/jpeg;base64,"},
      {"plain", "bg.png", "data:image/png;base64,"},
      {"wide.webp", "bg.webp", "data:image/webp;base64,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    test::write_file(dir_ / "pictures" / c.chosen, "pixels");
    const auto set = set_background_image(paths(), dir_ / "pictures" / c.chosen);
    ASSERT_TRUE(set) << set.failure().error;
    EXPECT_EQ(set->path, paths().app_dir / "backgrounds" / c.copy);
    EXPECT_EQ(test::read_file(set->path), "pixels");
    EXPECT_TRUE(set->data_uri.starts_with(c.uri_start)) << set->data_uri;
  }
}

TEST_F(BackgroundImageTest, WhatIsNoFileIsRefused) {
  std::filesystem::create_directories(dir_ / "folder.png");
  // A directory is refused like a missing path, even when its name ends in .png.
  for (const auto& chosen : {dir_ / "missing.png", dir_ / "folder.png"}) {
    const auto set = set_background_image(paths(), chosen);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.failure().error, "所选文件不存在");
  }
  // The refusal comes before the backgrounds folder is created, so a bad choice leaves no trace.
  EXPECT_FALSE(std::filesystem::exists(paths().app_dir / "backgrounds"));
}

TEST_F(BackgroundImageTest, StoredPictureIsReadBackOrNothing) {
  Config config(paths().config_file(), test::test_cipher(dir_ / "home" / "secret.key"),
                paths().home);
  EXPECT_EQ(background_image_data(config), "");
  config.set("appearance", json{{"background_image", path_text(dir_ / "gone.png")}});
  // A stored path whose file has gone gives an empty string, the same answer as no picture at all.
  EXPECT_EQ(background_image_data(config), "");
  test::write_file(dir_ / "here.png", "abc");
  config.set("appearance", json{{"background_image", path_text(dir_ / "here.png")}});
  // The three bytes of abc make 24 bits, which is four Base64 characters, YWJj, with no padding.
  EXPECT_EQ(background_image_data(config), "data:image/png;base64,YWJj");
}

}  // namespace
}  // namespace hvk
