#pragma once
// Switches: the M3_ environment variables that tune, trace or test a component. Each component
// lists its own in one table (name, type, default, what it does) and reads them once per process,
// on first use, into one struct of its own; docs/switches.md is made from the same tables.
#include <cstddef>
#include <cstdint>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "plat/env.h"

namespace plat {

// One switch as documented: how its text is read and what holds when it is unset.
struct Switch {
  const char* name;      // the variable, M3_...
  const char* type;      // "flag" (set to anything), "int", "real", "text", or a shape like "hex"
  const char* fallback;  // what holds when it is unset
  const char* what;      // one line
};

// A table row: the switch and how its text lands in the component's struct S. The text is the
// variable's value, null when it is unset.
template <class S>
struct SwitchField {
  Switch info;
  void (*read)(S& s, const char* text);
};

// The struct with every row of the table read (plat::env, so each variable is looked up once).
template <class S, size_t N>
S read_switches(const SwitchField<S> (&table)[N]) {
  S s{};
  for (const SwitchField<S>& f : table) f.read(s, env(f.info.name));
  return s;
}

// A component's struct, read on first use and again after an env_put (the --env option, tests).
// A struct once handed out is never changed or freed, so a running subsystem's values hold; the
// accessor keeps the cache in a static pointer that is never deleted, for threads still running
// at exit.
template <class S>
class SwitchCache {
 public:
  template <size_t N>
  const S& get(const SwitchField<S> (&table)[N]) {
    const uint64_t g = env_generation();
    if (generation_.load(std::memory_order_acquire) != g) {
      std::lock_guard<std::mutex> hold(lock_);
      if (generation_.load(std::memory_order_relaxed) != g) {
        all_.push_back(std::make_unique<const S>(read_switches(table)));
        current_.store(all_.back().get(), std::memory_order_release);
        generation_.store(g, std::memory_order_release);
      }
    }
    return *current_.load(std::memory_order_acquire);
  }

 private:
  std::mutex lock_;
  std::vector<std::unique_ptr<const S>> all_;
  std::atomic<const S*> current_{nullptr};
  std::atomic<uint64_t> generation_{~uint64_t(0)};
};

// The struct read from the environment as it is now, for the few switches a caller reads at
// every call (std::getenv: no cache, so a variable changed since is seen).
template <class S, size_t N>
S read_switches_now(const SwitchField<S> (&table)[N]) {
  S s{};
  for (const SwitchField<S>& f : table) f.read(s, std::getenv(f.info.name));
  return s;
}

template <class S, size_t N>
std::vector<Switch> switch_list(const SwitchField<S> (&table)[N]) {
  std::vector<Switch> out;
  for (const SwitchField<S>& f : table) out.push_back(f.info);
  return out;
}

// A switch's text as a number: strtoll with base 0 or strtod; none when unset, empty or not a
// number.
inline std::optional<int64_t> parse_switch_int(const char* text) {
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 0);
  if (end == text) return std::nullopt;
  return int64_t(v);
}
inline std::optional<double> parse_switch_real(const char* text) {
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text) return std::nullopt;
  return v;
}

// The readers of the common shapes, for a field given as a member pointer.
template <class M>
struct MemberOf;
template <class S, class T>
struct MemberOf<T S::*> {
  using Owner = S;
  using Type = T;
};
template <auto M>
using OwnerOf = typename MemberOf<decltype(M)>::Owner;
template <auto M>
using FieldOf = typename MemberOf<decltype(M)>::Type;

// Set to anything, an empty text included.
template <auto M>
void read_flag(OwnerOf<M>& s, const char* text) {
  s.*M = text != nullptr;
}
// strtoll with base 0; unset, empty or not a number keeps the struct's default.
template <auto M>
void read_int(OwnerOf<M>& s, const char* text) {
  if (std::optional<int64_t> v = parse_switch_int(text)) s.*M = FieldOf<M>(*v);
}
// strtod; unset, empty or not a number keeps the struct's default.
template <auto M>
void read_real(OwnerOf<M>& s, const char* text) {
  if (std::optional<double> v = parse_switch_real(text)) s.*M = FieldOf<M>(*v);
}
// The number as read_int reads it, or none (a field whose default is known only at its use).
template <auto M>
void read_optional_int(OwnerOf<M>& s, const char* text) {
  s.*M = parse_switch_int(text);
}
template <auto M>
void read_optional_real(OwnerOf<M>& s, const char* text) {
  s.*M = parse_switch_real(text);
}
// The text itself (valid for the process), null when unset.
template <auto M>
void read_text(OwnerOf<M>& s, const char* text) {
  s.*M = text;
}

}  // namespace plat
