// Runs every case of the outside single-step Z80 suite (one instruction each, from a
// given state to a recorded final state) and compares registers, flags, WZ, the
// interrupt internals, memory and port traffic.
//
// Exclusions: none. The suite carries no cycle counts (its bus logs were dropped), so
// instruction timing is checked by the table in z80_test.cpp instead.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cpu/z80.h"

namespace {

// A minimal JSON reader for the suite's lines: objects, arrays, numbers, strings.
struct Json {
    // Tells which member below holds the value. kNull marks a value not yet read, since the reader
    // accepts no null literal.
    enum Kind { kNull, kNum, kStr, kArr, kObj } kind = kNull;
    double num = 0;
    std::string str;
    std::vector<Json> items;                            // array elements
    std::vector<std::pair<std::string, Json>> fields;   // object members in order

    // Returns the first match, so a repeated key hides its later copies. Gives null for a missing
    // key or a value that is not an object. The pointer leads into this object and lasts only as
    // long as its fields stay unchanged.
    const Json* get(const char* key) const {
        for (const auto& [k, v] : fields)
            if (k == key) return &v;
        return nullptr;
    }
    int as_int() const { return int(num); }
};

// Recursive descent over one line with a single cursor. The text is borrowed, must end in a zero
// byte and must outlive the reader. After a failure the output is left partly filled, so callers
// drop it.
class JsonReader {
public:
    explicit JsonReader(const char* s) : s_(s) {}
    bool parse(Json& out) {
        if (!value(out)) return false;
        ws();
        // Only white space may follow the top-level value; anything else makes the whole line
        // invalid.
        return *s_ == 0 || *s_ == '\n' || *s_ == '\r';
    }

private:
    const char* s_;
    void ws() {
        while (*s_ == ' ' || *s_ == '\t' || *s_ == '\n' || *s_ == '\r') ++s_;
    }
    bool string(std::string& out) {
        if (*s_ != '"') return false;
        ++s_;
        while (*s_ && *s_ != '"') {
            // The backslash is dropped and the next character kept as it stands, so an escaped
            // quote does not end the string. Escapes are not translated.
            if (*s_ == '\\' && s_[1]) ++s_;
            out.push_back(*s_++);
        }
        if (*s_ != '"') return false;
        ++s_;
        return true;
    }
    bool value(Json& v) {
        ws();
        if (*s_ == '{') {
            v.kind = Json::kObj;
            ++s_;
            ws();
            // Handled apart because the loop below demands a key first, which is also why a
            // trailing comma is rejected.
            if (*s_ == '}') { ++s_; return true; }
            for (;;) {
                ws();
                std::string key;
                if (!string(key)) return false;
                ws();
                // The cursor moves on even when the character is wrong, but the false goes
                // straight up through each caller, so nothing is read from there.
                if (*s_++ != ':') return false;
                // The member is added first and then parsed in place. The recursion grows only the
                // new member's own vectors, so the reference from back() stays valid.
                v.fields.emplace_back(std::move(key), Json{});
                if (!value(v.fields.back().second)) return false;
                ws();
                if (*s_ == ',') { ++s_; continue; }
                if (*s_ == '}') { ++s_; return true; }
                return false;
            }
        }
        if (*s_ == '[') {
            v.kind = Json::kArr;
            ++s_;
            ws();
            if (*s_ == ']') { ++s_; return true; }
            for (;;) {
                v.items.emplace_back();
                if (!value(v.items.back())) return false;
                ws();
                if (*s_ == ',') { ++s_; continue; }
                if (*s_ == ']') { ++s_; return true; }
                return false;
            }
        }
        if (*s_ == '"') {
            v.kind = Json::kStr;
            return string(v.str);
        }
        char* end = nullptr;
        // strtod reports where it stopped. No progress means no number is there, which is also how
        // true, false, null and an early end of text are refused.
        v.num = std::strtod(s_, &end);
        if (end == s_) return false;
        v.kind = Json::kNum;
        s_ = end;
        return true;
    }
};

struct PortAccess {
    uint16_t port;
    uint8_t value;
    char dir;
    bool operator==(const PortAccess& o) const {
        return port == o.port && value == o.value && dir == o.dir;
    }
};

class TestBus : public m3::Z80Bus {
public:
    uint8_t mem[65536] = {};
    std::vector<PortAccess> inputs;   // values the suite gives to IN, in order
    size_t next_input = 0;
    std::vector<PortAccess> traffic;

    uint8_t mem_read(uint16_t a) override { return mem[a]; }
    void mem_write(uint16_t a, uint8_t v) override { mem[a] = v; }
    uint8_t port_in(uint16_t port) override {
        // Once the recorded inputs run out the port reads 0xFF. The access is still logged, so a
        // surplus IN shows up as a traffic difference.
        uint8_t v = 0xFF;
        if (next_input < inputs.size()) v = inputs[next_input++].value;
        traffic.push_back({port, v, 'r'});
        return v;
    }
    void port_out(uint16_t port, uint8_t v) override { traffic.push_back({port, v, 'w'}); }
};

// A missing key counts as 0, both when loading a state and when checking one.
int field(const Json& o, const char* k) {
    const Json* v = o.get(k);
    return v ? v->as_int() : 0;
}

// One core serves all cases, so the registers checked later must be set here. Memory gets only the
// listed cells, which relies on the test loop having zeroed those of the case before. The cycle
// counter is left running.
void load_state(m3::Z80& z, TestBus& bus, const Json& s) {
    z.pc = uint16_t(field(s, "pc"));
    z.sp = uint16_t(field(s, "sp"));
    z.a = uint8_t(field(s, "a"));
    z.b = uint8_t(field(s, "b"));
    z.c = uint8_t(field(s, "c"));
    z.d = uint8_t(field(s, "d"));
    z.e = uint8_t(field(s, "e"));
    z.f = uint8_t(field(s, "f"));
    z.h = uint8_t(field(s, "h"));
    z.l = uint8_t(field(s, "l"));
    z.i = uint8_t(field(s, "i"));
    z.r = uint8_t(field(s, "r"));
    z.ix = uint16_t(field(s, "ix"));
    z.iy = uint16_t(field(s, "iy"));
    z.af_ = uint16_t(field(s, "af_"));
    z.bc_ = uint16_t(field(s, "bc_"));
    z.de_ = uint16_t(field(s, "de_"));
    z.hl_ = uint16_t(field(s, "hl_"));
    z.wz = uint16_t(field(s, "wz"));
    z.im = uint8_t(field(s, "im"));
    z.iff1 = field(s, "iff1") != 0;
    z.iff2 = field(s, "iff2") != 0;
    z.ei = field(s, "ei") != 0;
    z.p = field(s, "p") != 0;
    z.q = uint8_t(field(s, "q"));
    // A HALT in an earlier case would otherwise leave the core idling instead of running this
    // case's instruction.
    z.halted = false;
    if (const Json* ram = s.get("ram"))
        for (const Json& cell : ram->items)
            bus.mem[cell.items[0].as_int() & 0xFFFF] = uint8_t(cell.items[1].as_int());
}

struct Mismatches {
    std::string documented;     // registers, documented flags, memory, ports
    std::string undocumented;   // flag bits 3/5, WZ, q
};

// Appends only on a difference, so an empty string means a match. For example, got 5 and want 7
// for "a" adds " a=5(want 7)".
void compare(const char* what, int got, int want, std::string& out) {
    if (got == want) return;
    char buf[80];
    std::snprintf(buf, sizeof buf, " %s=%d(want %d)", what, got, want);
    out += buf;
}

// Memory is compared only at the cells the final state lists.
Mismatches check_state(const m3::Z80& z, const TestBus& bus, const Json& s) {
    Mismatches m;
    std::string& doc = m.documented;
    compare("pc", z.pc, field(s, "pc"), doc);
    compare("sp", z.sp, field(s, "sp"), doc);
    compare("a", z.a, field(s, "a"), doc);
    compare("b", z.b, field(s, "b"), doc);
    compare("c", z.c, field(s, "c"), doc);
    compare("d", z.d, field(s, "d"), doc);
    compare("e", z.e, field(s, "e"), doc);
    // 0xD7 leaves out bits 3 and 5, which the 0x28 mask below picks up, so each flag bit is
    // compared exactly once.
    compare("f&d7", z.f & 0xD7, field(s, "f") & 0xD7, doc);
    compare("h", z.h, field(s, "h"), doc);
    compare("l", z.l, field(s, "l"), doc);
    compare("i", z.i, field(s, "i"), doc);
    compare("r", z.r, field(s, "r"), doc);
    compare("ix", z.ix, field(s, "ix"), doc);
    compare("iy", z.iy, field(s, "iy"), doc);
    compare("af_", z.af_, field(s, "af_"), doc);
    compare("bc_", z.bc_, field(s, "bc_"), doc);
    compare("de_", z.de_, field(s, "de_"), doc);
    compare("hl_", z.hl_, field(s, "hl_"), doc);
    compare("im", z.im, field(s, "im"), doc);
    compare("iff1", z.iff1, field(s, "iff1"), doc);
    compare("iff2", z.iff2, field(s, "iff2"), doc);
    compare("ei", z.ei, field(s, "ei"), doc);
    compare("p", z.p, field(s, "p"), doc);
    if (const Json* ram = s.get("ram"))
        for (const Json& cell : ram->items) {
            int addr = cell.items[0].as_int() & 0xFFFF;
            char name[16];
            std::snprintf(name, sizeof name, "[%04x]", addr);
            compare(name, bus.mem[addr], cell.items[1].as_int(), doc);
        }
    std::string& und = m.undocumented;
    compare("f&28", z.f & 0x28, field(s, "f") & 0x28, und);
    compare("wz", z.wz, field(s, "wz"), und);
    compare("q", z.q, field(s, "q"), und);
    return m;
}

// Each entry is port, value and direction, in the order the accesses must happen. Without a
// "ports" list the result is empty, and the case then passes only if the core touches no port.
std::vector<PortAccess> read_ports(const Json& test) {
    std::vector<PortAccess> out;
    if (const Json* ports = test.get("ports"))
        for (const Json& p : ports->items)
            out.push_back({uint16_t(p.items[0].as_int()), uint8_t(p.items[1].as_int()),
                           p.items[2].str.empty() ? '?' : p.items[2].str[0]});
    return out;
}

TEST(Z80SingleStep, EveryCase) {
    const std::string path = std::string(OSTREL_SOURCE_DIR) + "/tests/data/z80-tests.jsonl.gz";
    gzFile in = gzopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr) << "cannot open " << path;
    // zlib takes a new buffer size only before the first read.
    gzbuffer(in, 1 << 20);

    // gzgets stops at a newline or a full buffer. A line too long for this buffer would arrive in
    // pieces, and the first piece would fail to parse and end the loop.
    std::vector<char> line(1 << 20);
    int cases = 0;
    int bad_doc = 0, bad_undoc = 0, bad_ports = 0, reported = 0;
    // Failures by opcode group (the name without its index), for the summary.
    std::map<std::string, int> bad_groups;
    // Saved before each step for the failure text, because the step moves PC and may overwrite its
    // own code bytes.
    uint16_t start_pc = 0;
    uint8_t code[4] = {};
    auto report = [&](const std::string& name, const std::string& text) {
        // Only the first 40 messages are printed, while the counters below still take in every
        // failure.
        if (reported++ < 40)
            ADD_FAILURE() << name << " (" << m3::Z80::disassemble(code, start_pc) << "):" << text;
    };
    auto bus = std::make_unique<TestBus>();
    m3::Z80 z(*bus);

    while (gzgets(in, line.data(), int(line.size()))) {
        Json test;
        if (!JsonReader(line.data()).parse(test)) {
            ADD_FAILURE() << "unreadable line after case " << cases;
            break;
        }
        const Json* initial = test.get("initial");
        const Json* final_state = test.get("final");
        ASSERT_TRUE(initial && final_state);
        const std::string& name = test.get("name")->str;
        ++cases;

        std::vector<PortAccess> ports = read_ports(test);
        bus->inputs.clear();
        // Only reads are fed to the bus; writes are checked afterwards through the traffic log.
        for (const PortAccess& p : ports)
            if (p.dir == 'r') bus->inputs.push_back(p);
        bus->next_input = 0;
        bus->traffic.clear();
        load_state(z, *bus, *initial);
        start_pc = z.pc;
        // The cast wraps the address, so with PC at 0xFFFE the bytes come from 0xFFFE, 0xFFFF,
        // 0x0000 and 0x0001.
        for (int k = 0; k < 4; ++k) code[k] = bus->mem[uint16_t(z.pc + k)];
        const uint32_t before = z.cycles;
        const int t = z.step();

        Mismatches m = check_state(z, *bus, *final_state);
        // Drops the last five characters, so a name of seven keeps its first two. For a name under
        // five the unsigned length wraps to a huge value and substr keeps the whole name.
        std::string group = name.substr(0, name.size() - 5);
        bool bad = false;
        // The returned time must be positive and equal the counter's advance. The unsigned
        // difference stays right when the counter wraps.
        if (t <= 0 || z.cycles - before != uint32_t(t)) {
            report(name, " step returned " + std::to_string(t));
            bad = true;
        }
        if (!m.documented.empty()) {
            ++bad_doc;
            report(name, m.documented);
            bad = true;
        }
        if (!m.undocumented.empty()) {
            ++bad_undoc;
            report(name, " (undocumented)" + m.undocumented);
            bad = true;
        }
        // Order, port, value and direction must all agree. An input the core never read also fails
        // here, as the log is then shorter.
        if (!(bus->traffic == ports)) {
            ++bad_ports;
            report(name, " port traffic differs");
            bad = true;
        }
        // Counts a case once however many checks it failed, so the group totals can be lower than
        // the three counters added up.
        if (bad) ++bad_groups[group];
        // Clear the cells this case touched so the next starts from zeroed memory.
        for (const Json* s : {initial, final_state})
            if (const Json* ram = s->get("ram"))
                for (const Json& cell : ram->items) bus->mem[cell.items[0].as_int() & 0xFFFF] = 0;
    }
    gzclose(in);

    // Without this, an empty or shortened data file would pass with no failures at all.
    EXPECT_EQ(cases, 96240);
    EXPECT_EQ(bad_doc, 0) << "cases with wrong registers, documented flags or memory";
    EXPECT_EQ(bad_undoc, 0) << "cases with wrong flag bits 3/5, WZ or q";
    EXPECT_EQ(bad_ports, 0) << "cases with wrong port traffic";
    std::string groups;
    for (const auto& [g, n] : bad_groups) groups += " [" + g + "]x" + std::to_string(n);
    EXPECT_TRUE(bad_groups.empty()) << "failing groups:" << groups;
}

}  // namespace
