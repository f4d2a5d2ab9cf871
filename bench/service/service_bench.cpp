// The client side of the service benchmark, driven by run.py:
//   halvik_service_bench seed DATA_DIR|POSTGRES_URL COUNT    adds COUNT mods straight to the store
//   halvik_service_bench load PORT signin|profile|list SECONDS THREADS [QUERY]
// `load` runs THREADS clients on 127.0.0.1:PORT for SECONDS and prints one JSON line: operations,
// operations per second and the median and 99th percentile latency in milliseconds.
//   signin   one challenge + one sign-in (Argon2id verification) per operation
//   profile  one PUT and one GET of /api/profile (4 KiB identity file, 20 mods) per operation
//   list     one GET /api/modsList?QUERY per operation

#include <httplib.h>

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
#include "service/store/postgres_database.hpp"
#include "service/store/sql_storage.hpp"
#include "service/store/sqlite_database.hpp"

using hvk::json;
using namespace hvk::service;
using Clock = std::chrono::steady_clock;

namespace {

int seed(const std::string& where, long count) {
  std::shared_ptr<Database> db;
  if (where.starts_with("postgresql://"))
    db = std::make_shared<PostgresDatabase>(where, 1);
  else
    db = std::make_shared<SqliteDatabase>(std::filesystem::path(where) / "halvik.db");
  SqlStorage storage(db);
  const auto owner = storage.create_user({0, "seeder", "x", "", "", 1});
  const std::string digest = sha256_hex("bench");
  const char* words[] = {"tank", "air", "naval", "island", "desert", "snow", "mech", "laser"};
  db->query("BEGIN");
  for (long i = 0; i < count; ++i) {
    const std::string word = words[i % 8];
    storage.add_mod({0, word + " pack " + std::to_string(i), i % 5 == 0 ? "map" : "mod", "v1.0",
                     "A " + word + " collection number " + std::to_string(i), owner ? owner->id : 0,
                     "seeder", "f.rwmod", digest, 1234, i % 100, 1'700'000'000 + i});
  }
  db->query("COMMIT");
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
  std::sort(latencies.begin(), latencies.end());
  const auto at = [&](double q) {
    return latencies.empty() ? 0.0
                             : latencies[static_cast<std::size_t>(q * (latencies.size() - 1))];
  };
  const json out = {{"mode", mode},
                    {"threads", threads},
                    {"operations", latencies.size()},
                    {"failures", failures.load()},
                    {"per_second", static_cast<double>(latencies.size()) / seconds},
                    {"p50_ms", at(0.5)},
                    {"p99_ms", at(0.99)}};
  std::printf("%s\n", out.dump().c_str());
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 3 && args[0] == "seed") return seed(args[1], std::stol(args[2]));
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
