/*
 * Builds a ModPlatform from a config, an account client, an index of installed mods and a fake
 * window, then checks what it sends to a fake service and what it hands back. Searches return
 * plain JSON, the other operations return an Outcome with a value or a failure, and an unusable
 * mod id is thrown. Tests plant the service's answer and the dialog's choice first, make the call,
 * and then read the recorded request. Feedback and upload get past their first check only after
 * sign_in().
 */
#include "backend/account/mod_platform.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>

#include "backend/bridge/result_record.hpp"
#include "backend/bridge/window_file_picker.hpp"
#include "backend/core/operation_error.hpp"
#include "backend/core/path_text.hpp"
#include "tests/support/fake_account_service.hpp"
#include "tests/support/fake_window.hpp"
#include "tests/support/game_location.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_cipher.hpp"

namespace hvk {
namespace {

// A service answer in the page's form, which these expectations read best in.
json page(const Outcome<json>& answer) {
  return answer_record(answer);
}

namespace fs = std::filesystem;

class PlatformTest : public ::testing::Test {
 protected:
  // The members below are already built when this body runs, so the service's address can be read
  // and stored. Only the address is set; the token waits for sign_in().
  PlatformTest() {
    json account = config_.get("account");
    account["base_url"] = service_.url();
    config_.set("account", account);
  }
  void sign_in() {
    json account = config_.get("account");
    account["token"] = "tok";
    config_.set("account", account);
  }

  // The order of these members matters: config_ needs dir_, client_ needs config_, and ops_ needs
  // client_ and installed_. They are destroyed in reverse, so ops_ goes before what it was built
  // from.
  test::TempDir dir_;
  test::FakeAccountService service_;
  Config config_{dir_ / "config.json", test::test_cipher(dir_ / "key"), dir_.path()};
  AccountClient client_{config_};
  InstalledIndex installed_{[this] { return test::game_at(dir_.path()); }};
  std::shared_ptr<test::FakeWindow> window_ = std::make_shared<test::FakeWindow>();
  // The picker gets a function rather than the window itself, so the window is looked up when a
  // file is asked for.
  ModPlatform ops_{client_, installed_, window_file_picker([this] { return window_; })};
};

TEST_F(PlatformTest, SearchEncodesTheQueryAndFillsEntries) {
  test::write_file(dir_ / "mods" / "units" / "Tank v1.2.rwmod", "");
  test::write_file(dir_ / "mods" / "maps" / "Desert.rwmod", "");
  service_.answer("GET /api/modsList",
                  {{"ok", true},
                   {"items", json::array({json{{"id", 7}, {"title", "Tank v1.2"}, {"downloads", 3}},
                                          json{{"id", 0},
                                               {"title", "Desert"},
                                               {"kind", "map"},
                                               {"version", "2.0"},
                                               {"description", "d"}},
                                          json::object()})}});
  // The keyword loses its outer spaces but keeps the inner one, and page 0 is sent as page 1.
  const json mods = ops_.search_platform_mods("  坦克 a/b ", "", 0);
  EXPECT_EQ(service_.last().query, "keyword=坦克 a/b&kind=&page=1&page_size=20");
  // The answer has no total, so the number of items stands in for it: three, counting the empty
  // object.
  EXPECT_EQ(mods["total"], 3);
  EXPECT_TRUE(mods["error"].is_null());
  // Members missing from the item are filled in, here with "" or 0. The version comes from the
  // title: "Tank v1.2" gives "v1.2", and the whole title is the folder name matched against Tank
  // v1.2.rwmod.
  EXPECT_EQ(mods["items"][0], (json{{"mod_id", 7},
                                    {"title", "Tank v1.2"},
                                    {"kind", ""},
                                    {"version", "v1.2"},
                                    {"description", ""},
                                    {"uploader", ""},
                                    {"file_size", 0},
                                    {"downloads", 3},
                                    {"folder", "Tank v1.2"},
                                    {"installed", true},
                                    {"created_at", ""}}));
  // An id of 0 is no usable id and becomes null.
  EXPECT_TRUE(mods["items"][1]["mod_id"].is_null());
  EXPECT_EQ(mods["items"][1]["installed"], true);  // a map, found among the maps
  EXPECT_EQ(mods["items"][2]["title"], "untitled");

  EXPECT_EQ(ops_.search_platform_mods("", "map", 2)["items"][1]["installed"], true);
  EXPECT_EQ(service_.last().query, "keyword=&kind=map&page=2&page_size=20");
}

TEST_F(PlatformTest, EachEntryIsMarkedInstalledByItsOwnKind) {
  test::write_file(dir_ / "mods" / "units" / "Tank.rwmod", "");
  test::write_file(dir_ / "mods" / "maps" / "Desert.rwmod", "");
  struct Case {
    const char* search_kind;
    json item_kind;  // null: the item names none
    const char* title;
    bool installed;
  };
  // The item's own kind decides where to look, so searching "map" still finds the mod Tank.
  // Without one, or with an unknown one such as "other", the search kind is used: "map" finds
  // Desert. When neither names a kind, the entry is looked up as a mod, so Desert is not found.
  const Case cases[] = {
      {"", "map", "Desert", true},      {"", "map", "Tank", false},
      {"", "mod", "Tank", true},        {"", "mod", "Desert", false},
      {"", nullptr, "Tank", true},      {"", nullptr, "Desert", false},
      {"map", nullptr, "Desert", true}, {"map", "mod", "Tank", true},
      {"mod", "map", "Desert", true},   {"map", "other", "Desert", true},
  };
  for (const Case& c : cases) {
    json item{{"id", 1}, {"title", c.title}};
    // A null kind leaves the member out of the item altogether instead of sending null.
    if (!c.item_kind.is_null()) item["kind"] = c.item_kind;
    service_.answer("GET /api/modsList", {{"ok", true}, {"items", json::array({item})}});
    EXPECT_EQ(ops_.search_platform_mods("", c.search_kind, 1)["items"][0]["installed"], c.installed)
        << "search " << c.search_kind << ", item " << c.item_kind.dump() << " " << c.title;
  }
}

TEST_F(PlatformTest, SearchKeywordIsPercentEncodedAndKindCannotAddFields) {
  service_.answer("GET /api/modsList", {{"ok", true}, {"items", json::array()}, {"total", 0}});
  ops_.search_platform_mods("a b+c", "mod&page_size=999", 1);
  const auto params = service_.last().params;
  EXPECT_EQ(params.find("keyword")->second, "a b+c");
  // The whole text arrives as the value of kind. Had the "&" gone out as it is, the query would
  // hold page_size twice, and the count below would be 2.
  EXPECT_EQ(params.find("kind")->second, "mod&page_size=999");
  EXPECT_EQ(params.count("page_size"), 1u);
  // The second argument lists characters to leave alone. The space becomes %20, the Chinese
  // character its three UTF-8 bytes, "/" stays, and "+" becomes %2B.
  EXPECT_EQ(percent_encode(" 坦/+", "/"), "%20%E5%9D%A6/%2B");
  service_.answer("GET /api/modsList", {{"ok", false}, {"error", "维护中"}});
  // A failed search still has the form of a page, with an empty list and a total of 0, and the
  // reason beside them.
  EXPECT_EQ(
      ops_.search_platform_mods("", "mod", 1),
      (json{{"items", json::array()}, {"total", 0}, {"error", "维护中"}, {"kind", "refused"}}));
}

TEST_F(PlatformTest, ReadingOperationsPassFailuresOn) {
  service_.answer("GET /api/modsDetail", {{"ok", false}, {"error", "不存在"}});
  // A ModId pairs the number with the text it was given as. Only the number reaches the query, so
  // "3.9" is sent as 3.
  EXPECT_EQ(page(ops_.platform_mod_detail(ModId{3, "3.9"})),
            (json{{"ok", false}, {"error", "不存在"}, {"kind", "refused"}}));
  EXPECT_EQ(service_.last().query, "mod_id=3");
  service_.answer("GET /api/modsFeedbacks", {{"ok", false}, {"items", json::array()}});
  // Unlike the details above, this answer's ok of false is not taken as a failure: the whole
  // answer is handed on under "data", and the outer ok is true.
  EXPECT_EQ(page(ops_.platform_mod_feedbacks(ModId{4, "\"4\""})),
            (json{{"ok", true}, {"data", {{"ok", false}, {"items", json::array()}}}}));
  service_.answer("GET /api/status", {{"ok", 0}, {"error", "x"}});
  EXPECT_EQ(page(ops_.get_platform_status())["ok"], true);
  // A missing id is thrown as an OperationError instead of being returned as a failure. The
  // message quotes the text part of the ModId, which is why that text is kept beside the number.
  try {
    ops_.platform_mod_detail(ModId{std::nullopt, "\"abc\""});
    ADD_FAILURE() << "a missing mod id is a failed call";
  } catch (const OperationError& e) {
    EXPECT_STREQ(e.what(), "模组 ID 无效：\"abc\"");
  }
}

TEST_F(PlatformTest, FeedbackNeedsASignInAndText) {
  // Refusals come before the mod id is looked at.
  const ModId missing{std::nullopt, "null"};
  EXPECT_EQ(ops_.platform_mod_feedback(missing, "好").failure().error, "请先登录账号后再反馈");
  sign_in();
  // U+3000 is the wide space used in Chinese text; it counts as blank just like the ordinary ones.
  EXPECT_EQ(ops_.platform_mod_feedback(missing, " \u3000 ").failure().error, "反馈内容不能为空");
  EXPECT_TRUE(service_.seen().empty());
  service_.answer("POST /api/modsFeedback", {{"ok", true}});
  std::string long_text;
  for (int i = 0; i < 600; ++i)
    long_text += "评";
  EXPECT_EQ(ops_.platform_mod_feedback(ModId{5, "5"}, long_text).value(), (json{{"ok", true}}));
  EXPECT_EQ(service_.last().query, "mod_id=5");
  // The text is cut by characters, not bytes: each character takes three bytes in UTF-8, so 600
  // characters are 1800 bytes and the 500 that are kept are 1500.
  EXPECT_EQ(json::parse(service_.last().body)["content"].get<std::string>(),
            long_text.substr(0, 1500));
}

// Each step removes the cause of the refusal before it, so the next check in line gives the
// answer. Moving a check in the upload changes which message comes first.
TEST_F(PlatformTest, UploadChecksInOrder) {
  const auto error_of = [&](const std::string& title, const std::string& kind) {
    return ops_.platform_mod_upload(ModUpload{title, kind, "", ""}).failure().error;
  };
  EXPECT_EQ(error_of("t", "mod"), "请先登录账号后再上传");
  // The file dialog must not open for someone who is not signed in.
  EXPECT_TRUE(window_->actions().empty());
  sign_in();
  EXPECT_EQ(error_of("", "mod"), "请填写模组标题");
  EXPECT_EQ(error_of("t", "Mod"), "类型必须是 mod 或 map");
  // No dialog result has been set yet, which counts as a cancelled choice.
  EXPECT_EQ(error_of("t", "mod"), "已取消选择");
  window_->dialog_result = {(dir_ / "missing.rwmod").string()};
  EXPECT_EQ(error_of("t", "mod"), "文件不存在");
  test::write_file(dir_ / "a.zip", "zip");
  window_->dialog_result = {(dir_ / "a.zip").string()};
  EXPECT_EQ(error_of("t", "mod"), "仅支持 .rwmod 格式的模组文件");
  test::write_file(dir_ / "empty.RWMOD", "");
  // The capital extension is accepted, as the refusal is now about the empty content and no longer
  // about the format.
  window_->dialog_result = {(dir_ / "empty.RWMOD").string()};
  EXPECT_EQ(error_of("t", "mod"), "文件内容为空");
  EXPECT_EQ(window_->last_filters, std::vector<std::string>{"模组文件 (*.rwmod)"});

  ModPlatform windowless(client_, installed_,
                         window_file_picker([] { return std::shared_ptr<PageWindow>(); }));
  EXPECT_EQ(windowless.platform_mod_upload(ModUpload{"t", "mod", "", ""}).failure().error,
            "窗口未就绪");
  // A page without a native window (the development server) cannot ask for a file either.
  window_->file_dialog = false;
  // The dialogs opened above are already recorded, so the count is compared before and after
  // instead of being expected to be zero.
  const std::size_t asked = window_->actions().size();
  EXPECT_EQ(error_of("t", "mod"), "窗口未就绪");
  EXPECT_EQ(window_->actions().size(), asked);
  EXPECT_TRUE(service_.seen().empty());
}

#ifndef _WIN32
// Rests on file modes and on becoming another user.
TEST_F(PlatformTest, UploadNamesTheReadFailure) {
  sign_in();
  const fs::path file = dir_ / "locked.rwmod";
  test::write_file(file, "bytes");
  // Takes the read permission from the owner as well, so the read fails even when the tests do not
  // run as root.
  fs::permissions(file, fs::perms::none);
  // Reachable, but not readable by whoever is not its owner.
  fs::permissions(dir_.path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  window_->dialog_result = {file.string()};
  // The message gives the system's reason and the quoted path. The child below exits with 0 only
  // when it gets exactly this text, with 1 for any other, and with 2 when it could not change its
  // user.
  const std::string expected = "读取文件失败: Permission denied: '" + file.string() + "'";

  // Root reads every file, so the call runs in a child that is somebody else. The child ends with
  // _exit: a leak check at exit cannot trace a process that changed its user, and waits forever.
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 &&
            (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
          ::_exit(2);
        const json error = ops_.platform_mod_upload(ModUpload{"t", "mod", "", ""}).failure().error;
        std::fprintf(stderr, "%s\n", error.dump().c_str());
        ::_exit(error == expected ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(service_.seen().empty());
}
#endif

TEST_F(PlatformTest, UploadSendsTheFile) {
  sign_in();
  // The length is given because of the zero byte: built from the literal alone, the string would
  // end after "PK". All 14 bytes have to arrive.
  const std::string bytes("PK\0\x01 mod bytes", 14);
  test::write_file(dir_ / "My Tank.RWMOD", bytes);
  window_->dialog_result = {(dir_ / "My Tank.RWMOD").string()};
  service_.answer("POST /api/modsUpload", {{"ok", true}, {"id", 9}});
  EXPECT_EQ(ops_.platform_mod_upload(ModUpload{"坦克 & 炮", "map", "1.0", ""}).value(),
            (json{{"ok", true}, {"id", 9}}));
  const auto seen = service_.last();
  // The body is the file and nothing else; the title and the other details travel as query
  // parameters.
  EXPECT_EQ(seen.body, bytes);
  EXPECT_EQ(seen.content_type, "application/octet-stream");
  EXPECT_EQ(seen.authorization, "Bearer tok");
  EXPECT_EQ(seen.params.find("title")->second, "坦克 & 炮");
  EXPECT_EQ(seen.params.size(), 5u);
  // Form encoding writes a space as "+", where percent_encode() writes %20. The "&" in the title
  // becomes %26, so it cannot end the field.
  EXPECT_EQ(form_encode({{"title", "坦克 & 炮"}, {"file_name", "My Tank.RWMOD"}}),
            "title=%E5%9D%A6%E5%85%8B+%26+%E7%82%AE&file_name=My+Tank.RWMOD");

  service_.answer_raw("POST /api/modsUpload", {500, "<html/>", "text/html"});
  const ModUpload upload{"t", "mod", "", ""};
  EXPECT_EQ(ops_.platform_mod_upload(upload).failure().error, "服务返回 HTTP 500");
  // An unreadable answer with status 200 is a failed upload, with the same prefix as a service
  // that is gone; only an error status is reported by number.
  service_.answer_raw("POST /api/modsUpload", {200, "fine", "text/plain"});
  EXPECT_TRUE(ops_.platform_mod_upload(upload).failure().error.starts_with("上传失败: "));
  service_.stop();
  EXPECT_TRUE(ops_.platform_mod_upload(upload).failure().error.starts_with("上传失败: "));
}

// The chosen file's name is UTF-8 text: it must name the same file on every system, and reach the
// service as it is.
TEST_F(PlatformTest, UploadTakesAFileWithANonAsciiName) {
  sign_in();
  // On Windows a path made directly from a narrow string is read in the system's code page, so the
  // UTF-8 name goes through text_path() and comes back through path_text().
  const fs::path file = dir_ / text_path("坦克 模组 ü.rwmod");
  test::write_file(file, "bytes");
  window_->dialog_result = {path_text(file)};
  service_.answer("POST /api/modsUpload", {{"ok", true}});
  EXPECT_EQ(ops_.platform_mod_upload(ModUpload{"t", "mod", "", ""}).value(), (json{{"ok", true}}));
  EXPECT_EQ(service_.last().params.find("file_name")->second, "坦克 模组 ü.rwmod");
  EXPECT_EQ(service_.last().body, "bytes");
}

}  // namespace
}  // namespace hvk
