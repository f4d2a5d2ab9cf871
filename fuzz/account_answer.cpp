// The account service's answers, sent by a server on 127.0.0.1 with any status: every operation
// answers the page with something it can show, and a sign-in keeps only what the settings file
// can hold and load again.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backend/account/account_client.hpp"
#include "backend/account/account_operations.hpp"
#include "backend/platform/secret_cipher.hpp"
#include "backend/settings/config.hpp"
#include "fuzz/support/answer_server.hpp"
#include "fuzz/support/fuzz_support.hpp"

namespace {

using hvk::json;
using hvk::fuzz::require;

// Reversible without a key file, so that a reload sees what was saved.
class MarkedCipher : public hvk::platform::SecretCipher {
 public:
  std::string protect(std::string_view plain) const override {
    // PREFIX marks the text as protected, and the rest stays readable. What protect returns,
    // unprotect turns back into the same text.
    return std::string(PREFIX) + std::string(plain);
  }
  std::optional<std::string> unprotect(std::string_view stored) const override {
    // Text that is not marked gives nullopt. The check comes before the cut because substr throws
    // when the text is shorter than PREFIX.
    if (!is_protected(stored)) return std::nullopt;
    return std::string(stored.substr(PREFIX.size()));
  }
};

// Built once and shared by all inputs, so the server and the folder outlive each run. The answer
// and the settings file must therefore be set afresh for every input.
struct Service {
  hvk::fuzz::AnswerServer server;
  std::shared_ptr<const MarkedCipher> cipher = std::make_shared<const MarkedCipher>();
  std::filesystem::path file = hvk::fuzz::Sandbox::get().fresh("account") / "config.json";
};

constexpr int STATUSES[] = {200, 201, 400, 401, 403, 404, 429, 500, 502, 503};

// What the page would be shown: the service's document, or the reason there is none.
json shown_of(const hvk::Outcome<json>& answer) {
  return answer ? *answer : json{{"error", answer.failure().error}};
}

// The overloads give every result type one form, so each entry of OPERATIONS can return plain
// json.
json shown_of(const hvk::AccountHealth& health) {
  return json{{"reachable", health.reachable},
              {"service", health.service},
              {"version", health.version},
              {"users_total", health.users_total},
              {"error", health.error}};
}

json shown_of(const json& answer) {
  return answer;
}

using Operation = std::function<json(hvk::AccountOperations&)>;
// The second input byte modulo the table's size picks the entry: with eight entries, 10 gives
// index 2, account_me. Adding or moving entries changes what stored inputs run.
const Operation OPERATIONS[] = {
    [](hvk::AccountOperations& ops) {
      return shown_of(ops.account_login("player", "secret", "c1", "42"));
    },
    [](hvk::AccountOperations& ops) {
      return shown_of(ops.account_register("player", "secret", "c1", "42", "", ""));
    },
    [](hvk::AccountOperations& ops) { return shown_of(ops.account_me()); },
    [](hvk::AccountOperations& ops) { return shown_of(ops.account_health()); },
    [](hvk::AccountOperations& ops) { return shown_of(ops.account_captcha()); },
    [](hvk::AccountOperations& ops) { return shown_of(ops.account_profile_pull()); },
    [](hvk::AccountOperations& ops) {
      return shown_of(ops.account_profile_upload("<xml/>", json::array()));
    },
    [](hvk::AccountOperations& ops) { return shown_of(ops.account_logout()); },
};

}  // namespace

// Byte 0 picks the status, byte 1 the operation, and the rest is the response body. With byte 0 at
// 13, 13 % 10 = 3 gives status 401. An input of exactly two bytes sends an empty body.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Service service;
  if (size < 2) return 0;
  const int status = STATUSES[data[0] % std::size(STATUSES)];
  const Operation& operation = OPERATIONS[data[1] % std::size(OPERATIONS)];
  const std::string_view body = hvk::fuzz::bytes_text(data + 2, size - 2);
  // Set before the operation runs, since its request is what fetches this answer.
  service.server.answer(status, std::string(body));

  // A file left by an earlier input would otherwise be loaded by the new Config and be mistaken
  // below for one this input saved.
  std::filesystem::remove(service.file);
  hvk::Config config(service.file, service.cipher, service.file.parent_path());
  config.set("account", json{{"base_url", service.server.url()}, {"timeout", 5}, {"token", ""}});
  hvk::AccountClient client(config);
  hvk::AccountOperations operations(client);

  json shown;
  try {
    shown = operation(operations);
  } catch (const std::exception& e) {
    // An exception counts as an answer too, so its text passes through the same depth check and
    // dump_line as a result.
    shown = json{{"error", e.what()}};
  }
  // A body nested to MAX_JSON_DEPTH may gain two levels by being wrapped. The two calls after this
  // check stand outside the try, so an exception from them ends the run as a failure.
  require(hvk::fuzz::json_depth(shown) <= hvk::MAX_JSON_DEPTH + 2, "an answer kept is never deep",
          body);
  (void)hvk::dump_line(shown);
  (void)operations.get_account_status();

  // What a sign-in stored survives a restart unchanged.
  if (std::filesystem::exists(service.file)) {
    // A second Config on the same file and cipher plays the restart. Loading may move the file
    // aside, so its existence is tested again afterwards.
    hvk::Config reloaded(service.file, service.cipher, service.file.parent_path());
    require(std::filesystem::exists(service.file),
            "a saved sign-in loads without being moved aside", body);
    // Compares the section read from disk with the one still in memory, both as dumped text.
    require(hvk::dump_line(reloaded.get("account")) == hvk::dump_line(config.get("account")),
            "a saved sign-in loads back the same", body);
  }
  return 0;
}
