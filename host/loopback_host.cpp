/*
 * Serves the page and its calls from one HTTP server whose pre-routing handler checks Host, token
 * and body before a route runs. configure() sets up the routes at construction; start() then
 * binds, records the Host to expect and listens on a thread. The page, script and operation-list
 * handlers move the page signals along, while event streams drain the hub until it closes.
 * Handlers use the shared Impl from server threads, so stop() must join the listener before Impl
 * goes away.
 */
#include "host/loopback_host.hpp"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <thread>

#include "backend/bridge/operation_table.hpp"
#include "backend/core/failure_kind.hpp"
#include "backend/core/json.hpp"
#include "backend/core/logger_names.hpp"
#include "backend/core/logging.hpp"
#include "backend/platform/failure_kinds.hpp"
#include "backend/platform/thread_name.hpp"
#include "host/bridge_script.hpp"
#include "host/launch_ticket.hpp"
#include "host/page_source.hpp"
#include "http/body_rules.hpp"

namespace hvk {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view PREFIX = "/__hvk/";
constexpr std::string_view EVENTS_PATH = "/__hvk/events";
constexpr const char* TOKEN_HEADER = "X-Hvk-Token";
// The page trades the ticket of its address for the token here, once.
constexpr std::string_view CLAIM_PATH = "/__hvk/claim";
constexpr const char* TICKET_HEADER = "X-Hvk-Ticket";
constexpr const char* JSON_TYPE = "application/json; charset=utf-8";
// stop() cannot interrupt an event stream, so each one looks up this often.
constexpr auto STREAM_POLL = 500ms;
// A gone page is noticed only when something is written to it.
constexpr auto HEARTBEAT = 5s;
constexpr std::string_view CALL_PREFIX = "/__hvk/call/";

void reply_json(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(dump_line(body), JSON_TYPE);
}

// A call that failed as a whole: its text, and its kind for the page to choose words from.
json failure_answer(FailureKind kind, std::string_view text) {
  // The same shape serves both refused input and failed operations, so the page can read `error`
  // and `kind` alike.
  return json{{"error", text}, {"kind", to_string(kind)}};
}

// Refusals end the connection: whatever else the peer sends is not read.
void refuse(httplib::Response& res, int status, const char* text) {
  reply_json(res, status, json{{"error", text}});
  res.set_header("Connection", "close");
}

void forbid(httplib::Response& res) {
  refuse(res, 403, "拒绝访问");
}

// One event-stream message; a line break inside would end it early, so each part is a data line.
std::string stream_message(const std::string& line) {
  std::string out;
  std::size_t start = 0;
  // "a\nb" becomes "data: a\ndata: b\n\n", which the page receives as one message with its line
  // break restored. An empty line still gives one empty data line.
  for (;;) {
    const std::size_t end = line.find('\n', start);
    out += "data: ";
    out.append(line, start, end == std::string::npos ? std::string::npos : end - start);
    out += '\n';
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // The blank line is what makes the browser deliver the message.
  out += '\n';
  return out;
}

}  // namespace

struct LoopbackHost::Impl {
  // `opts` has been moved from once `options` is built, so the later initialisers read `options`.
  // It must stay declared before `token`, `page` and `server`. The operation table is held by
  // reference and must outlive the host.
  Impl(const OperationTable& table, LoopbackHostOptions opts)
      : operations(table),
        options(std::move(opts)),
        token(options.token ? AccessToken(*options.token) : AccessToken::generate()),
        page(options.page_location),
        log(get_logger(logger_names::HOST)) {}

  void configure();
  // The match is exact: "localhost:<port>" is refused although it reaches the same server.
  bool allowed_host(const httplib::Request& req) const {
    return req.get_header_value("Host") == expected_host;
  }
  bool carries_token(const httplib::Request& req) const;
  // Refuses, before anything of it is read, a body that is not a call's or not plainly sized.
  bool refuse_body(const httplib::Request& req, httplib::Response& res) const;

  void serve_page(const httplib::Request& req, httplib::Response& res);
  void serve_bridge_script(httplib::Response& res);
  void serve_operation_list(httplib::Response& res);
  void serve_call(const httplib::Request& req, httplib::Response& res);
  void serve_events(httplib::Response& res);
  void serve_claim(const httplib::Request& req, httplib::Response& res);

  const OperationTable& operations;
  LoopbackHostOptions options;
  AccessToken token;
  LaunchTicket ticket;
  PageSource page;
  EventHub hub;
  PageSignals signals;
  HardenedServer server{options.limits};
  std::thread listener;
  std::atomic<int> port{0};
  std::atomic<bool> stopping{false};
  // Lets start() stop waiting if listening ends before the server was ever seen running.
  std::atomic<bool> listen_ended{false};
  // Written before the listener thread starts and only read afterwards, so it needs no lock.
  std::string expected_host;
  Logger log;
};

bool LoopbackHost::Impl::carries_token(const httplib::Request& req) const {
  // A header that is present decides alone; a wrong one is not made good by a token in the query.
  if (req.has_header(TOKEN_HEADER)) return token.matches(req.get_header_value(TOKEN_HEADER));
  // EventSource cannot set headers, so the event stream takes the token from its query.
  if (req.path == EVENTS_PATH && req.has_param("token"))
    return token.matches(req.get_param_value("token"));
  return false;
}

bool LoopbackHost::Impl::refuse_body(const httplib::Request& req, httplib::Response& res) const {
  // Paths outside the call prefix get a limit of 0 bytes.
  const std::uint64_t most = req.path.starts_with(CALL_PREFIX) ? MAX_CALL_BODY : 0;
  const std::optional<BodyRefusal> refusal = body_refusal(req, most);
  if (refusal) refuse(res, refusal->status, refusal->message);
  return refusal.has_value();
}

void LoopbackHost::Impl::configure() {
  // The library gets the same ceiling, 16 << 20 = 16,777,216 bytes.
  server.set_payload_max_length(MAX_CALL_BODY);
  // These go out with every answer; no-store also keeps the claim answer, which carries the token,
  // out of the browser's cache.
  server.set_default_headers({{"Cache-Control", "no-store"},
                              {"X-Content-Type-Options", "nosniff"},
                              {"Referrer-Policy", "no-referrer"}});

  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // A page elsewhere that rebinds a name to 127.0.0.1 still sends its own Host.
    if (!allowed_host(req)) {
      forbid(res);
      return httplib::Server::HandlerResponse::Handled;
    }
    // A script tag cannot send the token header, and a claim comes from a page that has no token
    // yet, so these two paths pass without it. Page files lie outside the prefix and need none.
    if (req.path.starts_with(PREFIX) && req.path != BRIDGE_SCRIPT_PATH && req.path != CLAIM_PATH &&
        !carries_token(req)) {
      forbid(res);
      return httplib::Server::HandlerResponse::Handled;
    }
    // Handled ends the request here with the refusal already written; Unhandled lets the library
    // go on to the body and the routes.
    return refuse_body(req, res) ? httplib::Server::HandlerResponse::Handled
                                 : httplib::Server::HandlerResponse::Unhandled;
  });
  // Catches what a handler lets out, and answers with a general text instead of the exception's
  // own.
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        reply_json(res, 500, json{{"error", "内部错误"}});
      });

  server.Get(std::string(BRIDGE_SCRIPT_PATH),
             [this](const httplib::Request&, httplib::Response& res) { serve_bridge_script(res); });
  server.Get("/__hvk/ops", [this](const httplib::Request&, httplib::Response& res) {
    serve_operation_list(res);
  });
  // The group takes one path segment: a POST to /__hvk/call/save calls "save", while
  // /__hvk/call/a/b matches no route.
  server.Post(R"(/__hvk/call/([^/]+))", [this](const httplib::Request& req,
                                               httplib::Response& res) { serve_call(req, res); });
  server.Post(std::string(CLAIM_PATH), [this](const httplib::Request& req, httplib::Response& res) {
    serve_claim(req, res);
  });
  server.Get(std::string(EVENTS_PATH),
             [this](const httplib::Request&, httplib::Response& res) { serve_events(res); });
  // Must stay the last GET route: the library tries them in order of registration, and this
  // pattern matches every path.
  server.Get(".*",
             [this](const httplib::Request& req, httplib::Response& res) { serve_page(req, res); });
}

void LoopbackHost::Impl::serve_page(const httplib::Request& req, httplib::Response& res) {
  // An unknown GET path under the prefix ends here and is not looked up in the page's folder or
  // forwarded to the development server.
  if (req.path.starts_with(PREFIX)) {
    reply_json(res, 404, json{{"error", "未找到"}});
    return;
  }
  if (PageSource::is_page_document(req.path)) {
    // A (re)load starts the page's sequence again.
    signals.ready.clear();
    // Both later signals are cleared before `before_load` is set, so a waiter it wakes does not
    // take the previous load's state for this one's.
    signals.loaded.clear();
    signals.before_load.set();
    log->debug("页面开始加载，注入桥接脚本");
  }
  PageReply reply = page.get(req.path, req.target);
  res.status = reply.status;
  res.set_content(std::move(reply.body), reply.content_type);
}

void LoopbackHost::Impl::serve_bridge_script(httplib::Response& res) {
  const std::string_view script = bridge_script();
  res.set_content(script.data(), script.size(), "text/javascript; charset=utf-8");
  signals.ready.set();
  log->debug("桥接脚本已送达页面");
}

void LoopbackHost::Impl::serve_operation_list(httplib::Response& res) {
  std::lock_guard lock(signals.expose_lock);
  try {
    const json list = operations.operation_list();
    res.set_content(dump_line(list, true), JSON_TYPE);
    signals.loaded.set();
    log->debug("已向页面提供 {} 个操作", list.size());
  } catch (const std::exception& e) {
    log->error("向页面提供操作列表失败：{}", e.what());
    // Set on failure too, so that a wait for `loaded` ends instead of running to its timeout.
    signals.loaded.set();
    reply_json(res, 500, json{{"error", e.what()}});
  }
}

void LoopbackHost::Impl::serve_call(const httplib::Request& req, httplib::Response& res) {
  const std::string name = req.matches[1];
  // An empty body counts as a call without arguments, the same as [].
  json args = json::array();
  if (!req.body.empty()) {
    args = parse_json_or_discarded(req.body);
    if (args.is_discarded()) {
      reply_json(res, 400, failure_answer(FailureKind::BAD_INPUT, "请求内容不是有效的 JSON"));
      return;
    }
  }
  try {
    // The result is passed on as it comes, without dump_line(). An unknown name below answers 404
    // and is not logged; other failures are logged and answer 500.
    res.set_content(operations.call_wire(name, args), JSON_TYPE);
  } catch (const UnknownOperation& e) {
    reply_json(res, 404, failure_answer(FailureKind::NOT_FOUND, e.what()));
  } catch (const std::exception& e) {
    // Bad arguments (OperationError) answer "bad_input" here like any other kinded fault.
    log->error("页面调用 {} 失败：{}", name, e.what());
    reply_json(res, 500, failure_answer(platform::failure_kind_of(e), e.what()));
  } catch (...) {
    // Without this branch, something thrown that is no std::exception would reach the server's
    // general handler, which neither logs nor gives a kind.
    log->error("页面调用 {} 失败：未知错误", name);
    reply_json(res, 500, failure_answer(FailureKind::UNKNOWN, "未知错误"));
  }
}

void LoopbackHost::Impl::serve_claim(const httplib::Request& req, httplib::Response& res) {
  // A missing header is tried as an empty candidate. Once a ticket is redeemed, further claims get
  // 403 until it is renewed.
  if (!ticket.redeem(req.get_header_value(TICKET_HEADER))) {
    forbid(res);
    return;
  }
  reply_json(res, 200, json{{"token", token.reveal()}});
}

// The library calls the provider again and again after this handler has returned. The lambdas
// therefore share ownership of the subscription and of the time of the last write.
void LoopbackHost::Impl::serve_events(httplib::Response& res) {
  auto subscription = hub.subscribe();
  auto last_write = std::make_shared<std::chrono::steady_clock::time_point>();
  res.set_chunked_content_provider(
      "text/event-stream",
      [this, subscription, last_write](std::size_t offset, httplib::DataSink& sink) {
        const auto now = std::chrono::steady_clock::now();
        // Offset 0 means nothing has been sent yet. The greeting goes out without waiting for a
        // line, and its retry value asks the browser to reconnect after 1000 ms.
        if (offset == 0) {
          *last_write = now;
          static constexpr std::string_view GREETING = "retry: 1000\n\n";
          return sink.write(GREETING.data(), GREETING.size());
        }
        if (stopping) return false;
        const auto lines =
            subscription->next(std::chrono::duration_cast<std::chrono::milliseconds>(STREAM_POLL));
        // No value means the hub has closed and ends the stream; an empty list only means a quiet
        // poll.
        if (!lines) return false;
        std::string chunk;
        for (const std::string& line : *lines)
          chunk += stream_message(line);
        if (chunk.empty()) {
          // Returning true with nothing written asks for another call. `now` was taken before the
          // wait, so in a quiet stream the poll that begins 5 s after the last write sends its
          // keep-alive at about 5.5 s.
          if (now - *last_write < HEARTBEAT) return true;
          // A line starting with a colon is a comment to EventSource, so page code does not see
          // it.
          chunk = ": keep-alive\n\n";
        }
        *last_write = std::chrono::steady_clock::now();
        // A failed write returns false, which ends the stream and leads to the release callback
        // below.
        return sink.write(chunk.data(), chunk.size());
      },
      [this, subscription](bool) { hub.unsubscribe(subscription); });
}

LoopbackHost::LoopbackHost(const OperationTable& operations, LoopbackHostOptions options)
    : impl_(std::make_unique<Impl>(operations, std::move(options))) {
  impl_->configure();
}

LoopbackHost::~LoopbackHost() {
  stop();
}

void LoopbackHost::start() {
  Impl& s = *impl_;
  // A second call while the listener exists does nothing.
  if (s.listener.joinable()) return;
  const int bound = s.server.bind_loopback(s.options.port);
  if (bound <= 0)
    throw std::runtime_error("无法在 127.0.0.1 上监听端口 " + std::to_string(s.options.port));
  // With port 0 in the options the real port is known only after binding, and it must be in place
  // before the first request is checked.
  s.expected_host = "127.0.0.1:" + std::to_string(bound);
  s.port = bound;
  s.listener = std::thread([&s] {
    platform::set_current_thread_name("hvk-host");
    s.server.listen_after_bind();
    s.listen_ended = true;
  });
  // stop() is lost on a server that has not begun listening yet.
  while (!s.server.is_running() && !s.listen_ended)
    std::this_thread::sleep_for(1ms);
  s.log->info("本地页面服务已启动：{}", base_url());
}

void LoopbackHost::stop() {
  Impl& s = *impl_;
  // The flag and the hub come first: closing the hub wakes streams waiting in next(), so their
  // workers can finish while the server stops. Calling this again is harmless, as the destructor
  // does after an explicit stop().
  s.stopping = true;
  s.hub.close();
  s.server.stop();
  s.server.drop_connections();
  if (s.listener.joinable()) s.listener.join();
}

int LoopbackHost::port() const {
  return impl_->port;
}

std::string LoopbackHost::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port()) + "/";
}

std::string LoopbackHost::page_url() const {
  // Browsers do not send the fragment to the server, so the ticket stays out of the page request
  // itself.
  return base_url() + "#ticket=" + httplib::detail::encode_query_param(impl_->ticket.reveal());
}

std::string LoopbackHost::renewed_page_url() {
  impl_->ticket.renew();
  return page_url();
}

EventHub& LoopbackHost::events() {
  return impl_->hub;
}

PageSignals& LoopbackHost::signals() {
  return impl_->signals;
}

}  // namespace hvk
