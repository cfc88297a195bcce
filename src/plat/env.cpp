/*
 * Reads environment variables through a cache that keeps the first answer for each name, even that
 * it is unset. `env_put` drops the cached entry and raises a counter, so the next lookup reads
 * anew and a holder of derived values can notice the change. A setenv made elsewhere is not seen
 * for a name already looked up.
 */
#include "plat/env.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace plat {
namespace {

struct Cache {
  std::mutex lock;
  // Held by pointer, so an old value can move to `replaced` while its text keeps its address.
  std::map<std::string, std::unique_ptr<std::optional<std::string>>> values;
  std::vector<std::unique_ptr<std::optional<std::string>>> replaced;  // texts handed out stay valid
};

std::atomic<uint64_t> generation{0};

Cache& cache() {
  static Cache c;
  return c;
}

const std::optional<std::string>& lookup(const char* name) {
  Cache& c = cache();
  std::lock_guard<std::mutex> g(c.lock);
  auto it = c.values.find(name);
  if (it == c.values.end()) {
    auto v = std::make_unique<std::optional<std::string>>();
    if (const char* s = std::getenv(name)) *v = s;
    it = c.values.emplace(name, std::move(v)).first;
  }
  return *it->second;
}

}  // namespace

const char* env(const char* name) {
  const auto& v = lookup(name);
  return v ? v->c_str() : nullptr;
}

bool env_set(const char* name) { return lookup(name).has_value(); }

int64_t env_int(const char* name, int64_t fallback) {
  const char* s = env(name);
  if (!s || !*s) return fallback;
  char* end = nullptr;
  // Base 0 reads 0x10 as 16 and 010 as 8. Text after the number is ignored, so 12ms gives 12.
  long long v = std::strtoll(s, &end, 0);
  return end == s ? fallback : v;
}

double env_double(const char* name, double fallback) {
  const char* s = env(name);
  if (!s || !*s) return fallback;
  char* end = nullptr;
  double v = std::strtod(s, &end);
  return end == s ? fallback : v;
}

void env_put(const char* name, const char* value) {
  Cache& c = cache();
  std::lock_guard<std::mutex> g(c.lock);  // setenv beside a lookup's getenv would race
  setenv(name, value, 1);
  auto it = c.values.find(name);
  if (it != c.values.end()) {
    c.replaced.push_back(std::move(it->second));
    c.values.erase(it);
  }
  // Raised after the old entry is gone, so whoever sees the new count also reads the new value.
  generation.fetch_add(1, std::memory_order_acq_rel);
}

uint64_t env_generation() { return generation.load(std::memory_order_acquire); }

}  // namespace plat
