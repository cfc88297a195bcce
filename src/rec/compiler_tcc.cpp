// libtcc behind the compiler interface. Each batch: a fresh state with -nostdlib -nostdinc,
// one relocation into a read-write region of ours, look-ups, then the region is made
// read+execute and the state is deleted.
#include <libtcc.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "plat/exec_memory.h"
#include "rec/compiler.h"

#ifndef REC_TCC_BUILD
#define REC_TCC_BUILD "unknown"
#endif

namespace rec {

namespace {

// The library keeps global state between tcc_new and tcc_delete.
std::mutex g_tcc_lock;
bool g_poisoned = false;  // a compile error: the library's state can no longer be trusted

struct Messages {
  std::vector<std::string> lines;
  static void sink(void* opaque, const char* msg) { static_cast<Messages*>(opaque)->lines.emplace_back(msg); }
};

using TccBatch = RegionBatch;

// Names the text uses as identifiers, among the resolver's known imports.
bool mentions(const std::string& text, const char* name) {
  size_t n = std::strlen(name);
  for (size_t p = text.find(name); p != std::string::npos; p = text.find(name, p + 1)) {
    auto ident = [](char c) {
      return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    };
    bool left = p == 0 || !ident(text[p - 1]);
    bool right = p + n >= text.size() || !ident(text[p + n]);
    if (left && right) return true;
  }
  return false;
}

std::string first_error(const Messages& m) {
  for (auto& l : m.lines)
    if (l.find("error") != std::string::npos) return l;
  return m.lines.empty() ? std::string("unknown error") : m.lines.front();
}

class TccCompiler : public Compiler {
 public:
  std::unique_ptr<CompiledBatch> compile(const std::string& text, ImportResolver resolve, std::string& error) override {
    // An error inside a function whose gotos are pending leaves the library's global state
    // broken (a later compile crashes), so the generator's own refusal never reaches it.
    size_t refusal = text.find("#error");
    if (refusal != std::string::npos) {
      error = text.substr(refusal, text.find('\n', refusal) - refusal);
      return nullptr;
    }
    std::lock_guard<std::mutex> lock(g_tcc_lock);
    if (g_poisoned) {
      error = "the compiler library failed earlier and is not used again";
      return nullptr;
    }
    Messages msgs;
    TCCState* s = tcc_new();
    if (!s) {
      error = "tcc_new failed";
      return nullptr;
    }
    tcc_set_error_func(s, &msgs, &Messages::sink);
    tcc_set_options(s, "-nostdlib -nostdinc");
    tcc_set_output_type(s, TCC_OUTPUT_MEMORY);
    auto batch = std::make_unique<TccBatch>();
    if (tcc_compile_string(s, text.c_str()) < 0) {
      error = first_error(msgs);
      g_poisoned = true;
      tcc_delete(s);
      return nullptr;
    }
    // Imports the text names: linked to host functions, which pins the region to this process.
    static const char* const kImports[] = {"d2_fctiw"};
    for (const char* name : kImports) {
      if (!mentions(text, name)) continue;
      void* fn = resolve ? resolve(name) : nullptr;
      if (!fn) continue;
      tcc_add_symbol(s, name, fn);
      batch->move_ok = false;
    }
    int size = tcc_relocate(s, nullptr);
    if (size <= 0) {
      // An undefined symbol is an import nobody resolves: report it through the resolver.
      error = first_error(msgs);
      for (auto& l : msgs.lines) {
        size_t p = l.find("undefined symbol '");
        if (p == std::string::npos) continue;
        std::string name = l.substr(p + 18);
        name = name.substr(0, name.find('\''));
        if (resolve) resolve(name.c_str());
        error = "unknown import " + name;
        break;
      }
      tcc_delete(s);
      return nullptr;
    }
    batch->size = size_t(size);
    batch->base = static_cast<uint8_t*>(plat::exec_alloc(batch->size));
    if (!batch->base) {
      error = "cannot map code memory";
      tcc_delete(s);
      return nullptr;
    }
    if (tcc_relocate(s, batch->base) < 0) {
      error = first_error(msgs);
      tcc_delete(s);
      return nullptr;
    }
    tcc_list_symbols(s, batch.get(), [](void* ctx, const char* name, const void* val) {
      auto* b = static_cast<TccBatch*>(ctx);
      auto* p = static_cast<const uint8_t*>(val);
      auto* lo = static_cast<const uint8_t*>(b->base);
      if (p >= lo && p < lo + b->size) b->symbols.emplace_back(name, const_cast<void*>(val));
    });
    tcc_delete(s);
    // The library may have left the pages writable and executable: make them read+execute.
    if (!plat::exec_seal(batch->base, batch->size)) {
      error = "cannot protect code memory";
      return nullptr;
    }
    return batch;
  }

  std::string tag() const override {
#ifdef __x86_64__
    return std::string("linux-x86_64|libtcc ") + REC_TCC_BUILD;
#else
    return std::string("linux-other|libtcc ") + REC_TCC_BUILD;
#endif
  }
};

}  // namespace

std::unique_ptr<Compiler> make_tcc_compiler() { return std::make_unique<TccCompiler>(); }

bool compiler_works(Compiler& cc, std::string& error) {
  static const char kProbe[] =
      "typedef unsigned int u32; typedef unsigned long long u64;\n"
      "#define bs32(v) ({ u32 h_x = (u32)(v); __asm__(\"bswapl %0\" : \"+r\"(h_x)); h_x; })\n"
      "struct probe { u32 a; double d; };\n"
      "u32 probe_fn(struct probe* p) { u32 v = ({ u32 t = p->a; t + 1; }); p->d = p->d * 2.5;\n"
      "  return bs32(v) + (u32)(((union { u64 u; double d; }){ .d = p->d }).u >> 63); }\n";
  auto batch = cc.compile(kProbe, nullptr, error);
  if (!batch) return false;
  auto fn = reinterpret_cast<uint32_t (*)(void*)>(batch->lookup("probe_fn"));
  if (!fn) {
    error = "probe function missing";
    return false;
  }
  struct {
    uint32_t a;
    double d;
  } p{0x12345677, -2.0};
  uint32_t r = fn(&p);
  if (r != 0x78563413u || p.d != -5.0) {
    error = "probe function computed a wrong value";
    return false;
  }
  return true;
}

}  // namespace rec
