#include "backend/account/account_operations.hpp"
#include "backend/bridge/bridge.hpp"
#include "backend/bridge/operations.hpp"

namespace hvk {

void register_account_operations(Bridge& bridge, OperationTable& table) {
  AccountOperations& ops = bridge.account_operations();
  table.add("get_account_status", {}, [&ops](const CallArgs&) { return ops.get_account_status(); });
  table.add("set_account_config", {},
            [&ops](const CallArgs& a) {
              return ops.set_account_config(a.named["base_url"], a.named["timeout"]);
            },
            {Param("base_url", nullptr), Param("timeout", nullptr)});
  table.add("account_health", {}, [&ops](const CallArgs&) { return ops.account_health(); });
  table.add("account_captcha", {}, [&ops](const CallArgs&) { return ops.account_captcha(); });
  table.add("account_register",
            {"username", "password", Param("captcha_id", ""), Param("captcha_answer", ""),
             Param("phone", ""), Param("email", "")},
            [&ops](const CallArgs& a) {
              return ops.account_register(a[0], a[1], a[2], a[3], a[4], a[5]);
            });
  table.add("account_login",
            {"username", "password", Param("captcha_id", ""), Param("captcha_answer", "")},
            [&ops](const CallArgs& a) { return ops.account_login(a[0], a[1], a[2], a[3]); });
  table.add("account_logout", {}, [&ops](const CallArgs&) { return ops.account_logout(); });
  table.add("account_me", {}, [&ops](const CallArgs&) { return ops.account_me(); });
  table.add("account_profile_upload", {Param("preferences_xml", ""), Param("mods", nullptr)},
            [&ops](const CallArgs& a) { return ops.account_profile_upload(a[0], a[1]); });
  table.add("account_profile_pull", {},
            [&ops](const CallArgs&) { return ops.account_profile_pull(); });
}

}  // namespace hvk
