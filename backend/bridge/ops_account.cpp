/*
 * Registers the account and backup operations of the page, handing bound arguments to the account
 * service and shaping what comes back. Status and health structs are spelled out as records here,
 * several service answers pass through answer_record, and a few go back as the service returned
 * them. The backup operations sit in a helper of their own because they work on a different object
 * of the same service.
 */
#include "backend/account/account_service.hpp"
#include "backend/bridge/operation_table.hpp"
#include "backend/bridge/operations.hpp"
#include "backend/bridge/result_record.hpp"
#include "backend/core/path_text.hpp"

namespace hvk {
namespace {

json backup_status_record(const BackupStatus& status) {
  // One optional drives two fields: without a preferences file the path is "" and
  // "preferences_exists" is false.
  return json{{"ok", true},
              {"logged_in", status.logged_in},
              {"mode", status.mode},
              {"auto_enabled", status.auto_enabled},
              {"preferences_path", status.preferences ? path_text(*status.preferences) : ""},
              {"preferences_exists", status.preferences.has_value()},
              {"backup_mods", status.backup_mods},
              {"installed_mods", status.installed_mods},
              {"installed_maps", status.installed_maps},
              {"last_backup_at", status.last_backup_at}};
}

json health_record(const AccountHealth& health) {
  // The two shapes share only "ok" and "reachable": service details appear when the service
  // answered, the error text and its kind when it did not. An unreachable service is thus an
  // ordinary answer, not an exception.
  if (health.reachable)
    return json{{"ok", true},
                {"reachable", true},
                {"service", health.service},
                {"version", health.version},
                {"users_total", health.users_total}};
  return json{{"ok", false},
              {"reachable", false},
              {"error", health.error},
              {"kind", to_string(health.kind)}};
}

void register_backup_operations(OperationTable& table, PlayerDataBackup& backup) {
  table.add("account_backup_status", {}, [&backup](const CallArgs&) {
    return backup_status_record(backup.account_backup_status());
  });
  // The result is returned as it comes, whereas account_restore below needs answer_record to
  // become a page record.
  table.add("account_backup_now", {},
            [&backup](const CallArgs&) { return backup.account_backup_now(); });
  table.add("account_restore", {},
            [&backup](const CallArgs&) { return answer_record(backup.account_restore()); });
}

}  // namespace

// The sign-in fields and the profile travel to the service as the page gave them.
void register_account_operations(OperationTable& table, AccountService& account) {
  // Capturing this reference by reference binds the handlers to the object itself, not to the
  // local name, so they remain valid after this function returns as long as that object lives.
  AccountOperations& ops = account.accounts();
  table.add("get_account_status", {}, [&ops](const CallArgs&) { return ops.get_account_status(); });
  table.add("set_account_config", {},
            [&ops](const CallArgs& a) {
              // Both keys are present even when the page left them out, because binding fills in
              // the null fallbacks. With "kwargs" {"timeout": 5}, base_url arrives as null and
              // timeout as 5; a positional value is refused.
              return ops.set_account_config(a.named["base_url"], a.named["timeout"]);
            },
            {Param("base_url", nullptr), Param("timeout", nullptr)});
  table.add("account_health", {},
            [&ops](const CallArgs&) { return health_record(ops.account_health()); });
  table.add("account_captcha", {},
            [&ops](const CallArgs&) { return answer_record(ops.account_captcha()); });
  // A bare name is a required parameter, a Param with a value an optional one. The order here must
  // match the indexes a[0] to a[5] in the handler: ["u", "p"] leaves a[2] to a[5] as "".
  table.add("account_register",
            {"username", "password", Param("captcha_id", ""), Param("captcha_answer", ""),
             Param("phone", ""), Param("email", "")},
            [&ops](const CallArgs& a) {
              return answer_record(ops.account_register(a[0], a[1], a[2], a[3], a[4], a[5]));
            });
  table.add("account_login",
            {"username", "password", Param("captcha_id", ""), Param("captcha_answer", "")},
            [&ops](const CallArgs& a) {
              return answer_record(ops.account_login(a[0], a[1], a[2], a[3]));
            });
  table.add("account_logout", {}, [&ops](const CallArgs&) { return ops.account_logout(); });
  table.add("account_me", {}, [&ops](const CallArgs&) { return answer_record(ops.account_me()); });
  // Called without arguments, the upload receives "" and null, so the service sees which parts
  // were not sent.
  table.add(
      "account_profile_upload", {Param("preferences_xml", ""), Param("mods", nullptr)},
      [&ops](const CallArgs& a) { return answer_record(ops.account_profile_upload(a[0], a[1])); });
  table.add("account_profile_pull", {},
            [&ops](const CallArgs&) { return answer_record(ops.account_profile_pull()); });
  register_backup_operations(table, account.backup());
}

}  // namespace hvk
