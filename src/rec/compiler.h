#pragma once
// The C compiler library behind a small interface: compile one C text into one executable
// region, look functions up in it, tell whether the region may be moved, and name the
// library build for the code cache's build hash.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace rec {

// One compiled batch: an executable region (read+execute) owned by the caller afterwards.
class CompiledBatch {
 public:
  virtual ~CompiledBatch() = default;
  // The function's address, or null when the batch has no such name.
  virtual void* lookup(const char* name) = 0;
  // The region holding the code and its data.
  virtual void* region() const = 0;
  virtual size_t region_size() const = 0;
  // True when the region refers to nothing outside itself, so a copy runs at any address.
  virtual bool movable() const = 0;
  // Hands the region to the caller: the batch no longer frees it.
  virtual void release_region() = 0;
};

// A batch whose code sits in one region of executable memory it frees unless released, with
// its functions by name: what both compilers hand back.
class RegionBatch : public CompiledBatch {
 public:
  uint8_t* base = nullptr;
  size_t size = 0;
  bool move_ok = true;
  bool owned = true;
  std::vector<std::pair<std::string, void*>> symbols;

  ~RegionBatch() override;
  void* lookup(const char* name) override;
  void* region() const override { return base; }
  size_t region_size() const override { return size; }
  bool movable() const override { return move_ok; }
  void release_region() override { owned = false; }
};

// Resolves an import (a name the C text uses but does not define): null when unknown.
using ImportResolver = void* (*)(const char* name);

class Compiler {
 public:
  virtual ~Compiler() = default;
  // Compiles the text; null with a one-line message on failure.
  virtual std::unique_ptr<CompiledBatch> compile(const std::string& text, ImportResolver resolve,
                                                 std::string& error) = 0;
  // Text naming this platform, library and build, for the build hash.
  virtual std::string tag() const = 0;
  // Ends a compile running on another thread (it then fails) and every later one.
  virtual void cancel() {}
};

// The libtcc compiler (one compile at a time per process: the library locks globally).
std::unique_ptr<Compiler> make_tcc_compiler();
// Compiles and runs a small function: false with a message when the library does not fit.
bool compiler_works(Compiler& cc, std::string& error);

// The system's C compiler ("cc" on PATH) run as a separate process per batch, its output in a
// private folder made under scratch_dir: null with a message when there is no cc.
std::unique_ptr<Compiler> make_cc_compiler(const std::string& scratch_dir, std::string& error);
// The full path of an executable file of that name in a PATH folder, or empty.
std::string find_on_path(const char* name);
// Lays an x86-64 relocatable object's bytes into one executable region.
std::unique_ptr<CompiledBatch> load_object(const std::vector<uint8_t>& object, std::string& error);

}  // namespace rec
