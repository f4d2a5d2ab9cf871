// The resource site's search answer, sent by a server on 127.0.0.1: any body ends in a list of
// items or the site's error text, and a deep search marks whatever items come back without
// failing on their shape.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "backend/catalog/installed_index.hpp"
#include "backend/catalog/resource_search.hpp"
#include "backend/catalog/rtsbox_api.hpp"
#include "fuzz/support/answer_server.hpp"
#include "fuzz/support/fuzz_support.hpp"

namespace {

using hvk::json;
using hvk::fuzz::require;

struct Site {
  hvk::fuzz::AnswerServer server;
  hvk::RtsboxAPI api{server.url("/api/search_bbs.php"), std::chrono::seconds(5)};
  // A game folder without mods: nothing is installed.
  std::filesystem::path game = hvk::fuzz::Sandbox::get().fresh("game");
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Site site;
  if (size == 0) return 0;
  // The first byte picks the content type the site claims; the page count follows from it.
  const bool claims_json = data[0] % 2 == 0;
  const std::string_view body = hvk::fuzz::bytes_text(data + 1, size - 1);
  site.server.answer(200, std::string(body), claims_json ? "application/json" : "text/html");

  try {
    const json items = site.api.search_mods("tank");
    require(items.is_array(), "a search page is a list", body);
    require(hvk::fuzz::json_depth(items) <= hvk::MAX_JSON_DEPTH, "kept items are never deep", body);
  } catch (const hvk::RtsboxAPIError& e) {
    (void)hvk::dump_line(json{{"error", e.what()}});
  }

  // The deep search asks several pages; with one answer for all it must stop at repeats.
  hvk::InstalledIndex installed([&] {
    return hvk::GameLocation{.install_dir = site.game, .root = site.game, .executable = {}};
  });
  const json found = hvk::search_resources(site.api, installed, "mod", "tank", 1, 1 + data[0] % 3);
  require(found["items"].is_array(), "a deep search answers a list", body);
  (void)hvk::dump_line(found);
  return 0;
}
