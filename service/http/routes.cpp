/*
 * Binds the service's URLs to the domain objects held by ServiceApp and turns their results into
 * answers. A handler reads parameters, body and sign-in from the request, calls the domain and
 * writes JSON; the download hands its answer to answer_download instead. Apart from the health
 * check, the handlers run inside guarded, so domain code can simply throw and the status is chosen
 * in one place. install_routes adds the server-wide hooks: clearing parsed ranges, filling empty
 * error answers and logging requests.
 */
#include "service/http/routes.hpp"

#include <chrono>
#include <functional>

#include "backend/core/text.hpp"
#include "service/domain/input_rules.hpp"
#include "service/http/download_answer.hpp"
#include "service/http/json_answer.hpp"
#include "service/http/status_mapping.hpp"

namespace hvk::service {
namespace {

// A missing parameter and an empty one look the same to the domain; of a repeated one the first
// value is taken.
std::string param(const httplib::Request& req, const char* name) {
  return req.has_param(name) ? req.get_param_value(name) : "";
}

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

// The handlers keep a bare pointer to this object and the object a reference to the app, so both
// must outlive the server's last request.
class Routes {
 public:
  Routes(ServiceApp& app, const Logger& log) : app_(app), log_(log) {}

  // Runs `work`, turning its refusals and failures into JSON answers.
  Handler guarded(std::function<void(const httplib::Request&, httplib::Response&)> work) {
    // The specific catches come before std::exception, which would otherwise turn a refusal into a
    // 500. What the client sees of an unexpected failure is a fixed text; the details go to the
    // log.
    return [this, work = std::move(work)](const httplib::Request& req, httplib::Response& res) {
      try {
        work(req, res);
      } catch (const Refusal& e) {
        refuse(res, status_of(e.kind()), e.what());
      } catch (const StoreUnavailable& e) {
        log_->error("event=store_unavailable method={} path={} error={}", log_value(req.method),
                    log_value(req.path), log_value(e.what()));
        refuse(res, STORE_UNAVAILABLE_STATUS, "数据库不可用");
      } catch (const std::exception& e) {
        log_->error("event=failure method={} path={} error={}", log_value(req.method),
                    log_value(req.path), log_value(e.what()));
        refuse(res, 500, "服务内部错误");
      }
    };
  }

  // Throws a Refusal when the sign-in does not hold, so a handler that calls this needs no check
  // of its own, but must run within guarded.
  UserRecord user(const httplib::Request& req) {
    return app_.accounts().authenticate(req.get_header_value("Authorization"));
  }

  void install(httplib::Server& s) {
    // Not guarded, because here a failure of any kind should read as 503: counting the users
    // doubles as the test that the database answers.
    s.Get("/api/health", [this](const httplib::Request&, httplib::Response& res) {
      try {
        answer(res, 200,
               {{"ok", true},
                {"service", SERVICE_NAME},
                {"version", SERVICE_VERSION},
                {"users_total", app_.storage().count_users()},
                {"database", app_.database_kind()}});
      } catch (const std::exception& e) {
        log_->error("event=health_failed error={}", log_value(e.what()));
        refuse(res, 503, "数据库不可用");
      }
    });
    s.Get("/api/status", guarded([this](const httplib::Request&, httplib::Response& res) {
            SqlStorage& st = app_.storage();
            answer(res, 200,
                   {{"ok", true},
                    {"service", SERVICE_NAME},
                    {"version", SERVICE_VERSION},
                    {"message", app_.options().status_message},
                    {"users_total", st.count_users()},
                    {"mods_total", st.count_mods("mod")},
                    {"maps_total", st.count_mods("map")},
                    {"max_upload_mb", app_.options().max_upload_bytes / (1024 * 1024)}});
          }));

    s.Get("/api/auth/captcha", guarded([this](const httplib::Request& req, httplib::Response& res) {
            // Housekeeping has no timer in these routes; it runs when a captcha is asked for and
            // at each sign-in.
            app_.housekeeping();
            answer(res, 200, app_.captchas().issue(req.remote_addr));
          }));
    s.Post(
        "/api/auth/register", guarded([this](const httplib::Request& req, httplib::Response& res) {
          const json result = app_.accounts().register_user(body_object(req.body), req.remote_addr);
          // The name logged comes from the result, not from the request body, so this line is
          // written only for a registration that went through.
          log_->info("event=registered user={} addr={}",
                     log_value(result["username"].get<std::string>()), log_value(req.remote_addr));
          answer(res, 200, result);
        }));
    s.Post("/api/auth/login", guarded([this](const httplib::Request& req, httplib::Response& res) {
             app_.housekeeping();
             try {
               const json result = app_.accounts().login(body_object(req.body), req.remote_addr);
               log_->info("event=signed_in user={} addr={}",
                          log_value(result["username"].get<std::string>()),
                          log_value(req.remote_addr));
               answer(res, 200, result);
             } catch (const Refusal& e) {
               // Logged with the status and address but without the name tried, then thrown on so
               // that guarded writes the answer.
               log_->warn("event=sign_in_refused status={} addr={}", status_of(e.kind()),
                          log_value(req.remote_addr));
               throw;
             }
           }));
    s.Post("/api/auth/logout", guarded([this](const httplib::Request& req, httplib::Response& res) {
             app_.accounts().logout(req.get_header_value("Authorization"));
             answer(res, 200, {{"ok", true}});
           }));
    s.Get("/api/auth/me", guarded([this](const httplib::Request& req, httplib::Response& res) {
            answer(res, 200, app_.accounts().me(user(req)));
          }));

    s.Put("/api/profile", guarded([this](const httplib::Request& req, httplib::Response& res) {
            // The user is settled in a statement of its own, so a bad sign-in is refused before
            // the document is looked at. The body goes on as raw text, not through body_object.
            const UserRecord who = user(req);
            answer(res, 200, app_.profiles().put(who, req.body));
          }));
    s.Get("/api/profile", guarded([this](const httplib::Request& req, httplib::Response& res) {
            answer(res, 200, app_.profiles().get(user(req)));
          }));

    s.Get("/api/modsList", guarded([this](const httplib::Request& req, httplib::Response& res) {
            answer(res, 200,
                   app_.mods().list(param(req, "keyword"), param(req, "kind"), param(req, "page"),
                                    param(req, "page_size")));
          }));
    s.Get("/api/modsDetail", guarded([this](const httplib::Request& req, httplib::Response& res) {
            answer(res, 200, app_.mods().detail(param(req, "mod_id")));
          }));
    s.Get("/api/modsFeedbacks",
          guarded([this](const httplib::Request& req, httplib::Response& res) {
            answer(res, 200, app_.mods().feedbacks(param(req, "mod_id")));
          }));
    s.Post("/api/modsFeedback",
           guarded([this](const httplib::Request& req, httplib::Response& res) {
             // Kept apart from the call below: C++ does not fix the order in which arguments are
             // evaluated, and the sign-in should be refused before a malformed body is.
             const UserRecord who = user(req);
             answer(res, 200,
                    app_.mods().add_feedback(who, param(req, "mod_id"), body_object(req.body)));
           }));
    s.Post("/api/modsUpload", guarded([this](const httplib::Request& req, httplib::Response& res) {
             // Looked up here even if BodyGate has already checked the same header: the gate
             // passes no user record on, and a sign-in can end while the body is arriving.
             const UserRecord who = user(req);
             // The description of the file travels in parameters because the body is passed on
             // whole as the file's bytes.
             const UploadForm form{param(req, "title"), param(req, "kind"), param(req, "version"),
                                   param(req, "description"), param(req, "file_name")};
             const json result = app_.mods().upload(who, form, req.body);
             log_->info("event=mod_uploaded id={} user={} bytes={}",
                        result["id"].get<std::int64_t>(), log_value(who.username), req.body.size());
             answer(res, 200, result);
           }));
    s.Get("/api/modsDownload", guarded([this](const httplib::Request& req, httplib::Response& res) {
            download(req, res);
          }));
  }

 private:
  void download(const httplib::Request& req, httplib::Response& res) {
    // An unknown mod or a store failure throws out of here to guarded. `found` is moved into the
    // answer, which may go on reading the file after this handler has returned.
    Mods::Download found = app_.mods().download(param(req, "mod_id"));
    if (!answer_download(app_.mods(), std::move(found), req, req.remote_addr, log_, res))
      refuse(res, 416, "请求的范围无效");
  }

  ServiceApp& app_;
  Logger log_;
};

// Texts for errors that come without a body, such as a path no route matches. A status not listed
// is named by its number, 405 as "HTTP 405".
std::string error_text(int status) {
  switch (status) {
    case 404:
      return "接口不存在";
    case 413:
      return "请求内容太大";
    case 416:
      return "请求的范围无效";
    default:
      return "HTTP " + std::to_string(status);
  }
}

}  // namespace

void install_routes(HardenedServer& server, ServiceApp& app, const Logger& log) {
  auto routes = std::make_shared<Routes>(app, log);
  routes->install(server);
  // The library would answer a Range header by slicing any answer, or by building a body of many
  // parts in memory; the download reads the header itself and no other answer has ranges.
  server.add_request_setup([](httplib::Request& req) { req.ranges.clear(); });
  // Routes capture `routes` by pointer; the server keeps it alive through this handler.
  server.set_error_handler(httplib::Server::HandlerWithResponse(
      [routes](const httplib::Request& req, httplib::Response& res) {
        // Ranges are left only when the library refused the Range header (416) before the request
        // setup ran; it would cut any body written here to them, so the refusal stays empty.
        if (!res.body.empty() || !req.ranges.empty())
          return httplib::Server::HandlerResponse::Unhandled;
        // Reached only with an empty body, so a message already written by a handler is kept; the
        // status stays as it was.
        refuse(res, res.status, error_text(res.status));
        return httplib::Server::HandlerResponse::Handled;
      }));
  // The logger is captured by value, so the hook does not depend on the caller's reference.
  // `bytes` is the size of the body held in memory: a download sent through a content provider
  // shows 0 here, whatever its length.
  server.set_logger([log](const httplib::Request& req, const httplib::Response& res) {
    log->info("event=request method={} path={} status={} bytes={} addr={}", log_value(req.method),
              log_value(req.path), res.status, res.body.size(), log_value(req.remote_addr));
  });
}

}  // namespace hvk::service
