// The client side of the service benchmark, driven by run.py:
//   halvik_service_bench seed DATA_DIR|POSTGRES_URL COUNT    adds COUNT mods straight to a schema
//       made by the service to be measured (plain SQL, so any version's tables and indexes fill)
//   halvik_service_bench load PORT signin|profile|list SECONDS THREADS [QUERY]
//   halvik_service_bench underload PORT SECONDS SEARCHERS SLOW QUERY...
// `load` runs THREADS clients on 127.0.0.1:PORT for SECONDS and prints one JSON line: operations,
// operations per second and the median and 99th percentile latency in milliseconds.
//   signin   one challenge + one sign-in (Argon2id verification) per operation
//   profile  one PUT and one GET of /api/profile (4 KiB identity file, 20 mods) per operation
//   list     one GET /api/modsList?QUERY per operation
// `underload` asks GET /api/health, one request per connection as a load balancer would, while
// SEARCHERS clients search (GET /api/modsList?QUERY, the queries in turn) and SLOW clients hold
// connections open, each sending one more header line every 3 s; it prints the health latency
// and the searches done meanwhile.

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backend/core/json.hpp"
#include "service/domain/tokens.hpp"
#include "service/store/blob_store.hpp"
#include "service/store/database.hpp"
#include "service/store/postgres_database.hpp"
#include "service/store/sqlite_database.hpp"

using hvk::json;
using namespace hvk::service;
using Clock = std::chrono::steady_clock;

namespace {

// The catalog every build is measured on: eight English words in turn (each in an eighth of
// the titles and descriptions), and in every fourth title one of ten Chinese names (each in 2,500
// titles; "坦克" only in "坦克大战").
constexpr const char* WORDS[] = {"tank",   "air",  "naval", "island",
                                 "desert", "snow", "mech",  "laser"};
constexpr const char* CHINESE[] = {"沙漠风暴", "钢铁洪流", "海上霸主", "空中支援", "坦克大战",
                                   "丛林行动", "极地冰原", "机甲突击", "激光防线", "钢铁雄心"};

int seed(const std::string& where, long count) {
  std::shared_ptr<Database> db;
  if (where.starts_with("postgresql://"))
    db = std::make_shared<PostgresDatabase>(where, 1);
  else  // one connection: the rows go in as one transaction
    db = std::make_shared<SqliteDatabase>(std::filesystem::path(where) / "halvik.db", 1);
  const std::int64_t owner = as_int(
      db->query("INSERT INTO users (username, password_hash, created_at) VALUES ('seeder', 'x', 1) "
                "RETURNING id")
          .at(0)
          .at(0));
  const std::string digest = sha256_hex("bench");
  constexpr long BATCH = 200;
  db->query("BEGIN");
  for (long first = 0; first < count; first += BATCH) {
    std::string sql =
        "INSERT INTO mods (title, kind, version, description, uploader_id, uploader, file_name, "
        "sha256, file_size, downloads, created_at) VALUES ";
    SqlParams params;
    for (long i = first; i < std::min(count, first + BATCH); ++i) {
      const std::string word = WORDS[i % 8];
      std::string title = word + " pack " + std::to_string(i);
      if (i % 4 == 0) title += std::string(" ") + CHINESE[(i / 4) % 10];
      const std::size_t n = params.size();
      sql += std::string(i == first ? "" : ", ") + "(";
      for (std::size_t k = 1; k <= 11; ++k)
        sql += (k == 1 ? "$" : ", $") + std::to_string(n + k);
      sql += ")";
      params.insert(
          params.end(),
          {title, std::string(i % 5 == 0 ? "map" : "mod"), std::string("v1.0"),
           "A " + word + " collection number " + std::to_string(i), owner, std::string("seeder"),
           std::string("f.rwmod"), digest, static_cast<std::int64_t>(1234),
           static_cast<std::int64_t>(i % 100), static_cast<std::int64_t>(1'700'000'000 + i)});
    }
    db->query(sql, params);
  }
  db->query("COMMIT");
  // As autovacuum would soon after: the planner's view of the new rows.
  if (db->dialect() == Dialect::POSTGRESQL) db->query("ANALYZE");
  std::printf("{\"seeded\": %ld}\n", count);
  return 0;
}

json captcha_answer(httplib::Client& c) {
  const json q = hvk::parse_json(c.Get("/api/auth/captcha")->body);
  int a = 0, b = 0;
  char op = 0;
  std::sscanf(q["question"].get<std::string>().c_str(), "%d %c %d", &a, &op, &b);
  return {{"captcha_id", q["captcha_id"]},
          {"captcha_answer", std::to_string(op == '+' ? a + b : a - b)}};
}

std::string sign_up(httplib::Client& c, const std::string& name) {
  json body = {{"username", name}, {"password", "bench password"}};
  body.update(captcha_answer(c));
  auto r = c.Post("/api/auth/register", body.dump(), "application/json");
  if (!r || r->status != 200) {
    body = {{"username", name}, {"password", "bench password"}};
    body.update(captcha_answer(c));
    r = c.Post("/api/auth/login", body.dump(), "application/json");
  }
  if (!r || r->status != 200) throw std::runtime_error("cannot sign up " + name);
  return hvk::parse_json(r->body)["token"];
}

// Count, rate, median and 99th percentile of `latencies` (milliseconds) over `seconds`.
json summary(std::vector<double> latencies, long failures, double seconds) {
  std::sort(latencies.begin(), latencies.end());
  const auto at = [&](double q) {
    return latencies.empty() ? 0.0
                             : latencies[static_cast<std::size_t>(q * (latencies.size() - 1))];
  };
  return {{"operations", latencies.size()},
          {"failures", failures},
          {"per_second", static_cast<double>(latencies.size()) / seconds},
          {"p50_ms", at(0.5)},
          {"p99_ms", at(0.99)}};
}

int load(int port, const std::string& mode, double seconds, int threads, const std::string& query) {
  const std::string run = hvk::service::random_hex(3);
  std::vector<std::string> tokens(static_cast<std::size_t>(threads));
  {
    httplib::Client c("127.0.0.1", port);
    for (int t = 0; t < threads; ++t)
      tokens[static_cast<std::size_t>(t)] = sign_up(c, "b" + run + "_" + std::to_string(t));
  }
  json mods = json::array();
  for (int i = 0; i < 20; ++i)
    mods.push_back({{"title", "mod " + std::to_string(i)},
                    {"url", "https://example.invalid/m" + std::to_string(i) + ".rwmod"},
                    {"kind", "mod"}});
  const std::string profile =
      json{{"preferences_xml", std::string(4096, 'p')}, {"mods", mods}}.dump();

  std::mutex merge;
  std::vector<double> latencies;
  std::atomic<long> failures{0};
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      httplib::Client c("127.0.0.1", port);
      c.set_keep_alive(true);
      c.set_tcp_nodelay(true);
      const std::string name = "b" + run + "_" + std::to_string(t);
      const httplib::Headers auth = {
          {"Authorization", "Bearer " + tokens[static_cast<std::size_t>(t)]}};
      std::vector<double> mine;
      while (Clock::now() < end) {
        const auto start = Clock::now();
        bool ok = false;
        if (mode == "signin") {
          json body = {{"username", name}, {"password", "bench password"}};
          body.update(captcha_answer(c));
          const auto r = c.Post("/api/auth/login", body.dump(), "application/json");
          ok = r && r->status == 200;
        } else if (mode == "profile") {
          const auto p = c.Put("/api/profile", auth, profile, "application/json");
          const auto g = c.Get("/api/profile", auth);
          ok = p && p->status == 200 && g && g->status == 200;
        } else {
          const auto r = c.Get(("/api/modsList?" + query).c_str());
          ok = r && r->status == 200;
        }
        if (!ok) ++failures;
        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
      std::lock_guard lock(merge);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
    });
  }
  for (auto& w : workers)
    w.join();
  json out = summary(latencies, failures, seconds);
  out["mode"] = mode;
  out["threads"] = threads;
  std::printf("%s\n", out.dump().c_str());
  return failures == 0 ? 0 : 1;
}

// A client that opens a request and never finishes it: one more header line every 3 s. When the
// service drops it, it comes back with a new connection.
class SlowClient {
 public:
  SlowClient(int port, int number) : port_(port), number_(number) {}
  ~SlowClient() { hang_up(); }
  SlowClient(const SlowClient&) = delete;
  SlowClient& operator=(const SlowClient&) = delete;

  // One step: connects when needed, else sends the next header line.
  void step() {
    if (socket_ < 0 && !connect_once()) return;
    const std::string line =
        "X-Slow-" + std::to_string(lines_++) + ": " + std::to_string(number_) + "\r\n";
    if (::send(socket_, line.data(), line.size(), MSG_NOSIGNAL) < 0) hang_up();
  }

 private:
  bool connect_once() {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (socket_ < 0 ||
        ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      hang_up();
      return false;
    }
    const std::string start = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (::send(socket_, start.data(), start.size(), MSG_NOSIGNAL) < 0) hang_up();
    return socket_ >= 0;
  }
  void hang_up() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
  }

  int port_;
  int number_;
  int socket_ = -1;
  long lines_ = 0;
};

int underload(int port, double seconds, int searchers, int slow,
              const std::vector<std::string>& queries) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> load;
  std::mutex merge;
  std::vector<double> search_latencies;
  std::atomic<long> search_failures{0};
  for (int t = 0; t < searchers; ++t) {
    load.emplace_back([&, t] {
      httplib::Client c("127.0.0.1", port);
      c.set_keep_alive(true);
      c.set_tcp_nodelay(true);
      c.set_read_timeout(120, 0);
      std::vector<double> mine;
      for (std::size_t i = static_cast<std::size_t>(t); !stop; ++i) {
        const auto start = Clock::now();
        const auto r = c.Get(("/api/modsList?" + queries[i % queries.size()]).c_str());
        if (!r || r->status != 200) ++search_failures;
        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
      std::lock_guard lock(merge);
      search_latencies.insert(search_latencies.end(), mine.begin(), mine.end());
    });
  }
  load.emplace_back([&] {
    std::vector<std::unique_ptr<SlowClient>> clients;
    for (int i = 0; i < slow; ++i)
      clients.push_back(std::make_unique<SlowClient>(port, i));
    auto next = Clock::now();
    while (!stop) {
      if (Clock::now() >= next) {
        for (auto& client : clients)
          client->step();
        next += std::chrono::seconds(3);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  // The load settles before the health checks start.
  std::this_thread::sleep_for(std::chrono::seconds(1));

  std::vector<double> health;
  long health_failures = 0;
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    httplib::Client c("127.0.0.1", port);  // a new connection each time
    c.set_read_timeout(10, 0);
    c.set_connection_timeout(10, 0);
    const auto start = Clock::now();
    const auto r = c.Get("/api/health");
    if (!r || r->status != 200) ++health_failures;
    health.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop = true;
  for (auto& t : load)
    t.join();

  json out = summary(health, health_failures, seconds);
  out["mode"] = "underload";
  out["searchers"] = searchers;
  out["slow"] = slow;
  out["max_ms"] = health.empty() ? 0.0 : *std::max_element(health.begin(), health.end());
  out["search"] = summary(search_latencies, search_failures, seconds + 1);
  std::printf("%s\n", out.dump().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 3 && args[0] == "seed") return seed(args[1], std::stol(args[2]));
    if (args.size() >= 6 && args[0] == "underload")
      return underload(std::stoi(args[1]), std::stod(args[2]), std::stoi(args[3]),
                       std::stoi(args[4]), {args.begin() + 5, args.end()});
    if (args.size() >= 5 && args[0] == "load")
      return load(std::stoi(args[1]), args[2], std::stod(args[3]), std::stoi(args[4]),
                  args.size() > 5 ? args[5] : "");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: see the top of service_bench.cpp\n");
  return 2;
}
