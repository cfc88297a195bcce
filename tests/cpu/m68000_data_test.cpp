// Runs the outside single-instruction 68000 test data (SingleStepTests, MIT licence) through
// the core: registers, status register, memory and cycle count after each instruction.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cpu/m68000_test_bus.h"

namespace {

// Just enough JSON for the test records: objects, arrays, integers and strings.
struct Json {
    // The default kind matters: a Json nobody filled in reads as the number 0 with an empty
    // string, array and object.
    enum Kind { kNum, kStr, kArr, kObj } kind = kNum;
    int64_t num = 0;
    std::string str;
    std::vector<Json> arr;
    std::vector<std::pair<std::string, Json>> obj;

    // Linear search in file order, so the first of two equal keys wins. A missing key gives a
    // shared empty Json instead of failing: a chained lookup then reads 0 or loops over nothing,
    // and a misspelt key shows up as wrong values, not as an error.
    const Json& operator[](const std::string& k) const {
        static const Json none;
        for (auto& [key, v] : obj)
            if (key == k) return v;
        return none;
    }
    bool has(const std::string& k) const {
        for (auto& kv : obj)
            if (kv.first == k) return true;
        return false;
    }
};

// Recursive descent over one string: value() reads the value at p_ and leaves p_ just after it,
// calling itself for members and elements. The first error clears ok_, which ends every enclosing
// loop. The text is held by reference, so it must outlive the parser.
class Parser {
public:
    explicit Parser(const std::string& s) : s_(s) {}
    bool parse(Json& out) {
        ok_ = true;
        value(out);
        return ok_;
    }

private:
    void ws() {
        while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\n' || s_[p_] == '\r' || s_[p_] == '\t')) ++p_;
    }
    void value(Json& v) {
        ws();
        if (p_ >= s_.size()) {
            ok_ = false;
            return;
        }
        char ch = s_[p_];
        if (ch == '{') {
            v.kind = Json::kObj;
            ++p_;
            ws();
            // With p_ at the end, s_[p_] is the terminating zero, so text that stops after the
            // brace falls into the loop and fails there.
            if (s_[p_] == '}') {
                ++p_;
                return;
            }
            while (ok_) {
                ws();
                Json key;
                value(key);
                ws();
                if (p_ >= s_.size() || s_[p_] != ':') {
                    ok_ = false;
                    return;
                }
                ++p_;
                // The member is appended first and parsed in place, which saves copying whole
                // subtrees. The reference stays good because the nested call grows only the
                // child's own vectors, never v.obj.
                v.obj.emplace_back(key.str, Json{});
                value(v.obj.back().second);
                ws();
                if (p_ < s_.size() && s_[p_] == ',') {
                    ++p_;
                    continue;
                }
                if (p_ < s_.size() && s_[p_] == '}') {
                    ++p_;
                    return;
                }
                ok_ = false;
            }
        } else if (ch == '[') {
            v.kind = Json::kArr;
            ++p_;
            ws();
            if (s_[p_] == ']') {
                ++p_;
                return;
            }
            while (ok_) {
                v.arr.emplace_back();
                value(v.arr.back());
                ws();
                if (p_ < s_.size() && s_[p_] == ',') {
                    ++p_;
                    continue;
                }
                if (p_ < s_.size() && s_[p_] == ']') {
                    ++p_;
                    return;
                }
                ok_ = false;
            }
        } else if (ch == '"') {
            v.kind = Json::kStr;
            ++p_;
            while (p_ < s_.size() && s_[p_] != '"') {
                // An escape only loses its backslash and the next character is kept as it stands:
                // \" gives a quote, \n the letter n.
                if (s_[p_] == '\\') ++p_;
                v.str += s_[p_++];
            }
            ++p_;
        } else {
            v.kind = Json::kNum;
            char* end = nullptr;
            // strtoll stops at the first character that is not a digit, so "12," gives 12 with p_
            // on the comma. If nothing was consumed the text is no number; words such as true or
            // null fail here too.
            v.num = std::strtoll(s_.c_str() + p_, &end, 10);
            if (end == s_.c_str() + p_) ok_ = false;
            p_ = static_cast<size_t>(end - s_.c_str());
        }
    }
    const std::string& s_;
    size_t p_ = 0;
    bool ok_ = true;
};

// Gives the non-empty lines of a gzip file, or no lines if it cannot be opened. cur lives outside
// the read loop because a line may straddle two buffers.
std::vector<std::string> read_lines(const std::string& path) {
    std::vector<std::string> lines;
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return lines;
    std::string cur;
    char buf[1 << 16];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) {
        for (int i = 0; i < n; ++i) {
            if (buf[i] == '\n') {
                if (!cur.empty()) lines.push_back(std::move(cur));
                // A moved-from string has unspecified contents, so it is cleared before the next
                // line is gathered.
                cur.clear();
            } else {
                cur += buf[i];
            }
        }
    }
    // The last line may lack its newline.
    if (!cur.empty()) lines.push_back(std::move(cur));
    gzclose(f);
    return lines;
}

uint32_t u32(const Json& j) { return static_cast<uint32_t>(j.num); }

// Indices 0 to 7 are the data registers, 8 to 14 are a0 to a6. There is no a7: both stack pointers
// are set and compared separately.
const char* kRegs[] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7",
                       "a0", "a1", "a2", "a3", "a4", "a5", "a6"};

// One test record: runs it, returns "" on a match or a description of the differences.
// Sets excluded when the case ends in an address error, which this core does not emulate.
std::string run_case(m3::test::FlatBus& bus, const Json& t, bool& excluded) {
    const Json& in = t["initial"];
    const Json& fin = t["final"];
    excluded = false;
    // Each cell is an address and byte pair; the mask keeps the 24 address bits of a 68000.
    for (auto& cell : in["ram"].arr) bus.mem[u32(cell.arr[0]) & 0xFFFFFF] = static_cast<uint8_t>(cell.arr[1].num);
    // An address-error case reads vector 3 (0x0C) and ends at its handler.
    {
        bool reads_vec3 = false;
        for (auto& cell : in["ram"].arr)
            if (u32(cell.arr[0]) == 0x0C) reads_vec3 = true;
        // The + 4 is there because a record's pc is the prefetch address: a handler at 0x1400
        // shows as 0x1404. An excluded case still runs to the end, so its memory is cleaned up
        // too.
        if (reads_vec3 && u32(fin["pc"]) == bus.peek32(0x0C) + 4) excluded = true;
    }

    m3::M68000 cpu(bus);
    m3::M68000::State s{};
    for (int i = 0; i < 8; ++i) s.d[i] = u32(in[kRegs[i]]);
    for (int i = 0; i < 7; ++i) s.a[i] = u32(in[kRegs[8 + i]]);
    s.usp = u32(in["usp"]);
    s.ssp = u32(in["ssp"]);
    s.sr = static_cast<uint16_t>(in["sr"].num);
    // The record's pc is 4 past the instruction to run: 0x0C04 means it sits at 0x0C00.
    s.pc = u32(in["pc"]) - 4;
    cpu.set_state(s);
    // The list must hold this instruction's writes only, since it is checked against the record
    // below.
    bus.written.clear();
    int cycles = cpu.execute(1);

    std::string diff;
    char line[160];
    m3::M68000::State e = cpu.state();
    for (int i = 0; i < 8; ++i)
        if (e.d[i] != u32(fin[kRegs[i]])) {
            std::snprintf(line, sizeof line, " d%d=%08x want %08x", i, e.d[i], u32(fin[kRegs[i]]));
            diff += line;
        }
    for (int i = 0; i < 7; ++i)
        if (e.a[i] != u32(fin[kRegs[8 + i]])) {
            std::snprintf(line, sizeof line, " a%d=%08x want %08x", i, e.a[i], u32(fin[kRegs[8 + i]]));
            diff += line;
        }
    if (e.usp != u32(fin["usp"])) {
        std::snprintf(line, sizeof line, " usp=%08x want %08x", e.usp, u32(fin["usp"]));
        diff += line;
    }
    if (e.ssp != u32(fin["ssp"])) {
        std::snprintf(line, sizeof line, " ssp=%08x want %08x", e.ssp, u32(fin["ssp"]));
        diff += line;
    }
    if (e.sr != u32(fin["sr"])) {
        std::snprintf(line, sizeof line, " sr=%04x want %04x", e.sr, u32(fin["sr"]));
        diff += line;
    }
    // The records' pc is the next prefetch address (ours + 4), except after STOP, which
    // does not prefetch.
    uint32_t pc_seen = cpu.stopped() ? e.pc : e.pc + 4;
    if (pc_seen != u32(fin["pc"])) {
        std::snprintf(line, sizeof line, " pc=%08x want %08x", pc_seen, u32(fin["pc"]));
        diff += line;
    }
    std::map<uint32_t, uint8_t> want;
    for (auto& cell : fin["ram"].arr) want[u32(cell.arr[0]) & 0xFFFFFF] = static_cast<uint8_t>(cell.arr[1].num);
    for (auto& [a, v] : want)
        if (bus.mem[a] != v) {
            std::snprintf(line, sizeof line, " [%06x]=%02x want %02x", a, bus.mem[a], v);
            diff += line;
        }
    // The loop above catches wrong values at listed addresses; this one catches writes to
    // addresses the record does not list.
    for (uint32_t a : bus.written)
        if (!want.count(a)) {
            std::snprintf(line, sizeof line, " wrote [%06x] outside the record", a);
            diff += line;
        }
    if (cycles != t["length"].num) {
        std::snprintf(line, sizeof line, " cycles=%d want %lld", cycles, static_cast<long long>(t["length"].num));
        diff += line;
    }
    // Leave memory clean for the next case.
    for (auto& cell : in["ram"].arr) bus.mem[u32(cell.arr[0]) & 0xFFFFFF] = 0;
    // The instruction may have written outside the initial cells, and a leftover byte would leak
    // into later cases on the same bus.
    for (uint32_t a : bus.written) bus.mem[a] = 0;
    return diff;
}

TEST(M68000Data, EveryRecordMatches) {
    std::string path = std::string(OSTREL_SOURCE_DIR) + "/tests/data/m68000-tests.jsonl.gz";
    std::vector<std::string> lines = read_lines(path);
    // Without this an unreadable file would give no lines and the test would pass having checked
    // nothing.
    ASSERT_GT(lines.size(), 20000u) << "cannot read " << path;
    m3::test::FlatBus bus;
    std::map<std::string, std::pair<int, int>> groups;  // group -> (failed, run)
    int failed = 0, excluded_n = 0, shown = 0;
    for (const std::string& l : lines) {
        Json t;
        ASSERT_TRUE(Parser(l).parse(t)) << "bad record: " << l.substr(0, 80);
        bool excluded = false;
        std::string diff = run_case(bus, t, excluded);
        std::string name = t["name"].str;
        // Skips a four-character prefix and takes the text up to the next space: "001 NOP x" gives
        // "NOP". With no further space the rest of the name is taken; a name under four characters
        // makes substr throw.
        std::string group = name.substr(4, name.find(' ', 4) - 4);
        if (excluded) {
            ++excluded_n;
            continue;
        }
        auto& g = groups[group];
        ++g.second;
        if (!diff.empty()) {
            ++failed;
            ++g.first;
            // Only the first 40 mismatches are printed in full; later ones still count in failed
            // and in their group.
            if (shown < 40) {
                ++shown;
                ADD_FAILURE() << name << ":" << diff;
            }
        }
    }
    std::string summary;
    for (auto& [g, fr] : groups)
        if (fr.first) summary += " " + g + " " + std::to_string(fr.first) + "/" + std::to_string(fr.second);
    EXPECT_EQ(failed, 0) << "failing groups:" << summary;
    std::printf("%zu records, %d excluded (address error), %d failed\n", lines.size(), excluded_n, failed);
}

}  // namespace
