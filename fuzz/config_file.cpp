// config.json as found on disk: any bytes either load or are moved aside for the defaults, what is
// kept is never deep, and what the store saves loads back to the same settings.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backend/platform/secret_cipher.hpp"
#include "backend/settings/config.hpp"
#include "fuzz/support/fuzz_support.hpp"

namespace {

// Reversible without a key file, and failing for stored values that were not made by it, so both
// ways of reading a protected secret are reached.
class MarkedCipher : public hvk::platform::SecretCipher {
 public:
  std::string protect(std::string_view plain) const override {
    return std::string(PREFIX) + "plain:" + std::string(plain);
  }
  std::optional<std::string> unprotect(std::string_view stored) const override {
    if (!is_protected(stored)) return std::nullopt;
    stored.remove_prefix(PREFIX.size());
    if (!stored.starts_with("plain:")) return std::nullopt;
    stored.remove_prefix(6);
    return std::string(stored);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace hvk::fuzz;
  static const auto cipher = std::make_shared<const MarkedCipher>();
  const std::string_view bytes = bytes_text(data, size);
  const auto app = Sandbox::get().fresh("app");
  const auto file = app / "config.json";
  write_file(file, bytes);

  hvk::Config first(file, cipher, app);
  const hvk::json loaded = first.all();
  require(json_depth(loaded) <= hvk::MAX_JSON_DEPTH, "kept settings are never deep", bytes);
  if (!std::filesystem::exists(file)) {
    require(loaded == first.defaults(), "a file moved aside leaves the defaults", bytes);
    require(std::filesystem::exists(app / "config.json.bak"), "an unreadable file is kept aside",
            bytes);
    return 0;
  }

  first.save();
  require(!std::filesystem::exists(app / "config.json.tmp"), "a save leaves no temporary file",
          bytes);
  hvk::Config second(file, cipher, app);
  require(std::filesystem::exists(file), "a saved file loads without being moved aside", bytes);
  require(hvk::dump_file(second.all()) == hvk::dump_file(loaded),
          "saved settings load back the same", bytes);
  return 0;
}
