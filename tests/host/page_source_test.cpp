/*
 * Checks where page content comes from and how it is prepared. The static helpers are tested
 * alone: placing the bridge script tag in HTML, turning a request path into a file inside the page
 * folder, and choosing a content type from the extension. A PageSource built on an address is then
 * tested against a small local server, which stands for the development server and is stopped
 * halfway to show the failure answer.
 */
#include "host/page_source.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include "backend/core/path_text.hpp"
#include "tests/support/local_http_server.hpp"
#include "tests/support/temp_dir.hpp"

namespace hvk {
namespace {

TEST(PageSource, BridgeTagGoesFirstInTheHead) {
  struct Case {
    const char* html;
    const char* expected;
  };
  // The tag goes right after the opening head tag, whatever its case or attributes. A <header>
  // element must not be taken for one; without a head the tag goes before the first script, and
  // without a script at the very front, so it still precedes the page's own scripts.
  const Case cases[] = {
      {"<html><head><title>x</title></head></html>",
       "<html><head><script src=\"/__hvk/bridge.js\"></script><title>x</title></head></html>"},
      {"<HTML><HEAD lang=\"zh\">\n<script src=a.js></script>",
       "<HTML><HEAD lang=\"zh\"><script src=\"/__hvk/bridge.js\"></script>\n<script src=a.js>"
       "</script>"},
      {"<header>x</header><script>go()</script>",
       "<header>x</header><script src=\"/__hvk/bridge.js\"></script><script>go()</script>"},
      {"<p>纯文本</p>", "<script src=\"/__hvk/bridge.js\"></script><p>纯文本</p>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PageSource::inject_bridge_tag(c.html), c.expected) << c.html;
}

TEST(PageSource, ResolvesOnlyPlainFilesInsideTheFolder) {
  test::TempDir dir;
  const std::filesystem::path tank = text_path("坦克.png");
  test::write_file(dir / "dist" / "index.html", "i");
  test::write_file(dir / "dist" / "img" / tank, "p");
  test::write_file(dir / "dist" / ".env", "secret");
  test::write_file(dir / "outside.txt", "o");
  test::write_file(dir / "outside" / "secret.txt", "s");
  // The chain stops at the first link that cannot be made, so later links may be missing too; the
  // link cases therefore run only when all four exist.
  const bool links_work =
      test::make_symlink(dir / "outside.txt", dir / "dist" / "leak.txt") &&
      test::make_symlink(dir / "outside", dir / "dist" / "leaks") &&
      test::make_symlink(std::filesystem::path("img") / tank, dir / "dist" / "alias.png") &&
      test::make_symlink("../dist/img", dir / "dist" / "pictures");
  // The expected paths are built on the canonical root, because the temporary folder may itself be
  // reached through a link and the comparison is of whole paths.
  const auto root = std::filesystem::canonical(dir / "dist");
  struct Case {
    const char* path;
    std::filesystem::path expected;
  };
  // An empty path means refused. Doubled slashes are tolerated, but steps upward, dot files,
  // folders, backslashes, drive letters and paths without a leading slash are not, even where the
  // named file exists.
  const Case cases[] = {
      {"/", root / "index.html"},
      {"/index.html", root / "index.html"},
      {"//img//坦克.png", root / "img" / tank},
      {"/img", {}},
      {"/../outside.txt", {}},
      {"/img/../../outside.txt", {}},
      {"/.env", {}},
      {"/img\\..\\..\\outside.txt", {}},
      {"/C:/outside.txt", {}},
      {"relative.html", {}},
      {"/missing.js", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PageSource::resolve(root, c.path), c.expected) << c.path;

  if (!links_work) GTEST_SKIP() << "this system makes no symbolic links to follow";
  // Links are followed only as far as the folder reaches.
  const Case links[] = {
      {"/leak.txt", {}},
      {"/leaks/secret.txt", {}},
      {"/alias.png", root / "img" / tank},
      {"/pictures/坦克.png", root / "img" / tank},
  };
  // A link that stays inside the folder resolves to its target, not to its own name: /alias.png
  // gives img/坦克.png.
  for (const Case& c : links)
    EXPECT_EQ(PageSource::resolve(root, c.path), c.expected) << c.path;
}

// The extension is matched without regard to case, and a name without one falls back to plain
// bytes.
TEST(PageSource, ContentTypesByExtension) {
  EXPECT_EQ(PageSource::content_type_for("a/B.MJS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(PageSource::content_type_for("app.css"), "text/css; charset=utf-8");
  EXPECT_EQ(PageSource::content_type_for("bg.webp"), "image/webp");
  EXPECT_EQ(PageSource::content_type_for("blob"), "application/octet-stream");
}

TEST(PageSource, ForwardsToADevelopmentServer) {
  test::LocalHttpServer dev;
  dev.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><head></head><body>开发</body></html>", "text/html; charset=utf-8");
  });
  // Echoes the query back, which shows whether it was forwarded.
  dev.server().Get("/src/main.js", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("// v=" + req.get_param_value("v"), "text/javascript");
  });
  dev.start();

  const PageSource source(dev.url("/"));
  EXPECT_TRUE(source.is_dev_server());
  const PageReply page = source.get("/", "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(
      page.body,
      "<html><head><script src=\"/__hvk/bridge.js\"></script></head><body>开发</body></html>");
  // The first argument is the bare path, the second the full request target with its query. The
  // body comes back unchanged, without a bridge tag, as it is not HTML.
  const PageReply script = source.get("/src/main.js", "/src/main.js?v=3");
  EXPECT_EQ(script.body, "// v=3");
  // The development server's own 404 is passed on, unlike the 502 for a server that cannot be
  // reached.
  EXPECT_EQ(source.get("/missing", "/missing").status, 404);

  // The same source is used after the stop, so a lost server has to give an answer the page can
  // show rather than an exception.
  dev.stop();
  const PageReply gone = source.get("/", "/");
  EXPECT_EQ(gone.status, 502);
  EXPECT_NE(gone.body.find("无法连接开发服务器"), std::string::npos);
}

}  // namespace
}  // namespace hvk
