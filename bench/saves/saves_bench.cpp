// The Halvik side of the saves benchmark, driven by run.py; one operation per process, as the page
// would call it and in the form the page receives, so both sides are timed the same way from
// outside:
//   halvik_saves_bench list GAME_ROOT HOME APP_DIR     prints list_saves' answer
//   halvik_saves_bench backup GAME_ROOT HOME APP_DIR   backs up every save, prints the answer

#include <cstdio>
#include <string>

#include "backend/bridge/result_record.hpp"
#include "backend/bridge/saves_records.hpp"
#include "backend/core/json.hpp"
#include "backend/saves/save_backup.hpp"
#include "backend/saves/save_listing.hpp"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s list|backup GAME_ROOT HOME APP_DIR\n", argv[0]);
    return 2;
  }
  const std::string what = argv[1];
  const hvk::SavePlaces places{.game_root = argv[2], .home = argv[3], .app_dir = argv[4]};
  std::string text;
  bool ok = true;
  if (what == "list") {
    text = hvk::save_listing_wire_text(hvk::list_saves(places));
  } else if (what == "backup") {
    const auto made = hvk::backup_saves(places, std::nullopt);
    ok = static_cast<bool>(made);
    text = hvk::dump_line(hvk::outcome_record(made, hvk::backup_made_record));
  } else {
    std::fprintf(stderr, "unknown operation %s\n", what.c_str());
    return 2;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  return ok ? 0 : 1;
}
