// The system C compiler behind the compiler interface: each batch is written into a private
// scratch folder, compiled by `cc` (found on PATH, started with posix_spawn and an argument
// vector) into a position-independent relocatable object, and that object is laid into one
// region of ours: its allocated sections in order, relocations applied, then read+execute.
// Loading the object ourselves (rather than linking and dlopen-ing a shared object) keeps the
// code in one region that the code cache can store and place again like the other compiler's.
#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "plat/exec_memory.h"
#include "plat/rom_file.h"
#include "rec/compiler.h"

extern char** environ;

namespace rec {

namespace {

// Wrapping arithmetic and no type-based aliasing: the generated C relies on both. No contraction
// and the default rounding kept, as the other compiler does; nothing outside the object. No
// vectorising: gcc 12's straight-line vectoriser drops a double-to-float rounding of a pair of
// single-precision results (a fadds beside a fdivs).
const char* const kFlags[] = {"-O2",
                              "-fPIC",
                              "-ffreestanding",
                              "-fno-stack-protector",
                              "-fno-asynchronous-unwind-tables",
                              "-fno-unwind-tables",
                              "-fcf-protection=none",
                              "-fno-plt",
                              "-fwrapv",
                              "-fno-tree-vectorize",
                              "-fno-strict-aliasing",
                              "-ffp-contract=off",
                              "-frounding-math",
                              "-nostdinc",
                              "-w"};

bool read_file(const std::string& path, std::vector<uint8_t>& out) {
  plat::RomFile f;
  if (!f.open_between(path, 0, 1 << 28)) return false;
  out.assign(f.data, f.data + f.size);
  return true;
}

bool write_text(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t put = 0;
  while (put < text.size()) {
    ssize_t n = write(fd, text.data() + put, text.size() - put);
    if (n <= 0) break;
    put += size_t(n);
  }
  return close(fd) == 0 && put == text.size();
}

// The first line of the compiler's messages, for the one-line error.
std::string first_line(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!read_file(path, bytes) || bytes.empty()) return "";
  std::string s(bytes.begin(), bytes.end());
  s = s.substr(0, s.find('\n'));
  if (s.size() > 200) s.resize(200);
  return s;
}

using ObjectBatch = RegionBatch;

}  // namespace

// Lays an x86-64 relocatable object into one region. Only relocations inside the object are
// accepted: a symbol the object does not define makes it fail (the generated C names none).
std::unique_ptr<CompiledBatch> load_object(const std::vector<uint8_t>& f, std::string& error) {
  auto bad = [&](const char* why) {
    error = std::string("the compiler's output is not a usable object (") + why + ")";
    return nullptr;
  };
  if (f.size() < sizeof(Elf64_Ehdr)) return bad("too short");
  Elf64_Ehdr eh;
  std::memcpy(&eh, f.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
      eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_type != ET_REL || eh.e_machine != EM_X86_64)
    return bad("not an x86-64 relocatable ELF file");
  if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shoff > f.size() ||
      uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr) > f.size() - eh.e_shoff)
    return bad("section table out of the file");
  std::vector<Elf64_Shdr> sh(eh.e_shnum);
  std::memcpy(sh.data(), f.data() + eh.e_shoff, sh.size() * sizeof(Elf64_Shdr));
  auto in_file = [&](const Elf64_Shdr& s) {
    return s.sh_type == SHT_NOBITS || (s.sh_offset <= f.size() && s.sh_size <= f.size() - s.sh_offset);
  };
  // Placement of the allocated sections.
  std::vector<int64_t> at(sh.size(), -1);
  uint64_t total = 0;
  for (size_t i = 0; i < sh.size(); ++i) {
    const Elf64_Shdr& s = sh[i];
    if (!(s.sh_flags & SHF_ALLOC) || !in_file(s)) {
      if (s.sh_flags & SHF_ALLOC) return bad("section out of the file");
      continue;
    }
    uint64_t align = s.sh_addralign ? s.sh_addralign : 1;
    if (align > 4096 || (align & (align - 1))) return bad("section alignment");
    total = (total + align - 1) & ~(align - 1);
    at[i] = int64_t(total);
    total += s.sh_size;
    if (total > (1u << 30)) return bad("too large");
  }
  if (!total) return bad("no code");
  auto batch = std::make_unique<ObjectBatch>();
  batch->size = size_t(total);
  batch->base = static_cast<uint8_t*>(plat::exec_alloc(batch->size));
  if (!batch->base) {
    error = "cannot map code memory";
    return nullptr;
  }
  for (size_t i = 0; i < sh.size(); ++i)
    if (at[i] >= 0 && sh[i].sh_type != SHT_NOBITS)
      std::memcpy(batch->base + at[i], f.data() + sh[i].sh_offset, sh[i].sh_size);

  // The symbol table and its names.
  const Elf64_Shdr* symtab = nullptr;
  for (auto& s : sh)
    if (s.sh_type == SHT_SYMTAB) symtab = &s;
  if (!symtab || !in_file(*symtab) || symtab->sh_entsize != sizeof(Elf64_Sym) || symtab->sh_link >= sh.size() ||
      !in_file(sh[symtab->sh_link]))
    return bad("symbol table");
  const size_t nsyms = symtab->sh_size / sizeof(Elf64_Sym);
  const Elf64_Shdr& strs = sh[symtab->sh_link];
  auto sym = [&](size_t k) {
    Elf64_Sym s;
    std::memcpy(&s, f.data() + symtab->sh_offset + k * sizeof(Elf64_Sym), sizeof s);
    return s;
  };
  auto name_of = [&](const Elf64_Sym& s) -> std::string {
    if (s.st_name >= strs.sh_size) return "";
    const char* p = reinterpret_cast<const char*>(f.data() + strs.sh_offset + s.st_name);
    return std::string(p, strnlen(p, strs.sh_size - s.st_name));
  };
  // A symbol's address in the region; false for one outside the object.
  auto address_of = [&](const Elf64_Sym& s, uint64_t& a) {
    if (s.st_shndx == SHN_UNDEF || s.st_shndx >= sh.size() || at[s.st_shndx] < 0) return false;
    a = uint64_t(reinterpret_cast<uintptr_t>(batch->base)) + uint64_t(at[s.st_shndx]) + s.st_value;
    return true;
  };

  for (auto& rs : sh) {
    if (rs.sh_type == SHT_REL) return bad("REL relocations");
    if (rs.sh_type != SHT_RELA) continue;
    if (rs.sh_info >= sh.size() || !in_file(rs) || rs.sh_entsize != sizeof(Elf64_Rela)) return bad("relocation table");
    if (at[rs.sh_info] < 0) continue;  // relocations of a section that is not loaded
    const Elf64_Shdr& target = sh[rs.sh_info];
    for (size_t k = 0; k < rs.sh_size / sizeof(Elf64_Rela); ++k) {
      Elf64_Rela r;
      std::memcpy(&r, f.data() + rs.sh_offset + k * sizeof r, sizeof r);
      uint32_t type = ELF64_R_TYPE(r.r_info);
      size_t si = ELF64_R_SYM(r.r_info);
      if (type == R_X86_64_NONE) continue;
      if (si >= nsyms) return bad("relocation symbol");
      uint64_t s = 0;
      Elf64_Sym es = sym(si);
      if (!address_of(es, s)) {
        error = "the compiled batch needs a symbol from outside: " + name_of(es);
        return nullptr;
      }
      size_t width = type == R_X86_64_64 || type == R_X86_64_PC64 ? 8 : 4;
      if (r.r_offset > target.sh_size || width > target.sh_size - r.r_offset) return bad("relocation place");
      uint8_t* place = batch->base + at[rs.sh_info] + r.r_offset;
      int64_t p = int64_t(reinterpret_cast<uintptr_t>(place));
      int64_t v = int64_t(s) + r.r_addend;
      switch (type) {
        case R_X86_64_PC32:
        case R_X86_64_PLT32: {
          int64_t d = v - p;
          if (d < INT32_MIN || d > INT32_MAX) return bad("relocation out of range");
          int32_t d32 = int32_t(d);
          std::memcpy(place, &d32, 4);
          break;
        }
        case R_X86_64_PC64: {
          int64_t d = v - p;
          std::memcpy(place, &d, 8);
          break;
        }
        case R_X86_64_64:
          // An absolute address: right only where the region was made.
          std::memcpy(place, &v, 8);
          batch->move_ok = false;
          break;
        default: return bad("unsupported relocation");
      }
    }
  }
  for (size_t k = 1; k < nsyms; ++k) {
    Elf64_Sym es = sym(k);
    uint64_t a = 0;
    if (ELF64_ST_TYPE(es.st_info) != STT_FUNC || !address_of(es, a)) continue;
    batch->symbols.emplace_back(name_of(es), reinterpret_cast<void*>(uintptr_t(a)));
  }
  if (!plat::exec_seal(batch->base, batch->size)) {
    error = "cannot protect code memory";
    return nullptr;
  }
  return batch;
}

namespace {

class CcCompiler : public Compiler {
 public:
  CcCompiler(std::string path, std::string scratch, std::string tag)
      : path_(std::move(path)), scratch_(std::move(scratch)), tag_(std::move(tag)) {}

  std::unique_ptr<CompiledBatch> compile(const std::string& text, ImportResolver, std::string& error) override {
    std::string dir_template = scratch_ + "/ostrel-cc-XXXXXX";
    std::vector<char> dir_buf(dir_template.begin(), dir_template.end());
    dir_buf.push_back('\0');
    if (!mkdtemp(dir_buf.data())) {
      error = "cannot make a scratch folder under " + scratch_ + ": " + std::strerror(errno);
      return nullptr;
    }
    const std::string dir = dir_buf.data();
    const std::string src = dir + "/batch.c", obj = dir + "/batch.o", log = dir + "/cc.log";
    struct Cleanup {
      const std::string *src, *obj, *log, *dir;
      ~Cleanup() {
        unlink(src->c_str());
        unlink(obj->c_str());
        unlink(log->c_str());
        rmdir(dir->c_str());
      }
    } cleanup{&src, &obj, &log, &dir};
    if (!write_text(src, text)) {
      error = "cannot write " + src;
      return nullptr;
    }
    std::vector<std::string> args = {path_};
    for (const char* f : kFlags) args.emplace_back(f);
    for (const char* a : {"-c", "-x", "c", "-o"}) args.emplace_back(a);
    args.push_back(obj);
    args.push_back(src);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    int rc;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (cancelled_) {
        posix_spawn_file_actions_destroy(&fa);
        error = "stopped";
        return nullptr;
      }
      rc = posix_spawn(&pid, path_.c_str(), &fa, nullptr, argv.data(), environ);
      if (rc == 0) child_ = pid;
    }
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
      error = "cannot run " + path_ + ": " + std::strerror(rc);
      return nullptr;
    }
    int status = 0;
    pid_t w;
    do w = waitpid(pid, &status, 0);
    while (w < 0 && errno == EINTR);
    bool stopped;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      child_ = -1;
      stopped = cancelled_;
    }
    if (stopped) {
      error = "stopped";
      return nullptr;
    }
    if (w != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::string said = first_line(log);
      if (w == pid && WIFSIGNALED(status)) error = path_ + " ended by signal " + std::to_string(WTERMSIG(status));
      else error = path_ + " failed" + (said.empty() ? std::string() : ": " + said);
      return nullptr;
    }
    std::vector<uint8_t> bytes;
    if (!read_file(obj, bytes)) {
      error = path_ + " wrote no object";
      return nullptr;
    }
    return load_object(bytes, error);
  }

  std::string tag() const override { return tag_; }

  void cancel() override {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    if (child_ > 0) kill(child_, SIGKILL);
  }

 private:
  std::string path_, scratch_, tag_;
  std::mutex mutex_;
  pid_t child_ = -1;
  bool cancelled_ = false;
};

}  // namespace

std::string find_on_path(const char* name) {
  const char* path = std::getenv("PATH");
  if (!path || !*path) return "";
  std::string all = path;
  for (size_t start = 0; start <= all.size();) {
    size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    std::string dir = all.substr(start, end - start);
    start = end + 1;
    if (dir.empty()) continue;  // the working folder is never searched
    std::string full = dir + "/" + name;
    struct stat st {};
    if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0) return full;
  }
  return "";
}

std::unique_ptr<Compiler> make_cc_compiler(const std::string& scratch_dir, std::string& error) {
  std::string cc = find_on_path("cc");
  if (cc.empty()) {
    error = "no cc on PATH";
    return nullptr;
  }
  // The compiler's build, named by the file it resolves to, its size and time, and the flags.
  std::string tag = "linux-x86_64|cc";
  char real[PATH_MAX];
  if (realpath(cc.c_str(), real)) {
    struct stat st {};
    if (stat(real, &st) == 0)
      tag += std::string(" ") + real + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtime);
  }
  for (const char* f : kFlags) tag += std::string(" ") + f;
  tag += "|tier2";
  return std::make_unique<CcCompiler>(cc, scratch_dir, tag);
}

}  // namespace rec
