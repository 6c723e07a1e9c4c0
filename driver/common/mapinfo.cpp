// The linker map file reader and the summary reports made from the memory
// model it fills: Psect Usage Map, Memory Class Usage, Memory Summary, the
// HEX File Usage Map copied from the hex tool's log, and the HEX digest lines.
#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alert.h"
#include "memclass.h"
#include "reports.h"
#include "shahash.h"
#include "strcache.h"

namespace {
struct MapinfoState {
    bool quiet = false;  // the report-output switch: on, report lines are dropped
};
MapinfoState mapinfo;

struct UnitRow {
    const char* word;
    uint32_t divisor;
};
// Amounts are kept in the unit of their space or class: a word-addressed
// program memory counts its words, and the linker's map gives the lengths of
// its psects in words, so a word amount is shown as it is (halving it would
// show a one-word configuration class as 0 of 0).
constexpr UnitRow kUnits[] = {{"unit", 1}, {"bit", 1}, {"byte", 1}, {"word", 1}, {"nibble", 1}};

const UnitRow& unit_row(uint32_t code) { return kUnits[code < 5 ? code : 0]; }

bool is_sep(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// One whole line of any length, line end kept; false at the end of the file.
bool next_line(FILE* in, std::string& line) {
    line.clear();
    int c;
    while ((c = std::fgetc(in)) != EOF) {
        line.push_back(char(c));
        if (c == '\n') break;
    }
    return !line.empty();
}

std::string without_line_end(const std::string& s) {
    size_t n = s.size();
    while (n && (s[n - 1] == '\n' || s[n - 1] == '\r')) n--;
    return s.substr(0, n);
}


std::vector<std::string> words_of(const char* line);

// A line of white space only (a NUL byte ends a line's text, as it ends its
// words).
bool white_only(const std::string& s) { return words_of(s.c_str()).empty(); }

std::vector<std::string> words_of(const char* line) {
    std::vector<std::string> w;
    for (const char* p = line; *p;) {
        while (*p && is_sep(*p)) p++;
        const char* b = p;
        while (*p && !is_sep(*p)) p++;
        if (p > b) w.emplace_back(b, p);
    }
    return w;
}

// A hexadecimal word with an optional "0x"; false when it is not wholly one.
bool parse_hex(const std::string& w, uint64_t* v) {
    size_t i = (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) ? 2 : 0;
    if (i >= w.size()) return false;
    uint64_t r = 0;
    for (; i < w.size(); i++) {
        if (!std::isxdigit(static_cast<unsigned char>(w[i]))) return false;
        int d = std::isdigit(static_cast<unsigned char>(w[i])) ? w[i] - '0' : std::tolower(w[i]) - 'a' + 10;
        r = (r << 4) | uint64_t(d);
    }
    *v = r;
    return true;
}

void warn_line(const std::string& line, unsigned number, unsigned column) {
    alert_raise(162 /* "#warning: %s" */, without_line_end(line).c_str());
    alert_raise(number, column);
}

// Which header column each field is read from.
struct MapColumns {
    unsigned name, link, load, length, space;
};

// What one psect line did to its class block.
enum class LineResult { next, end_block };

LineResult map_psect_line(const std::string& line, const MapColumns& col, const char* class_name,
                          MemorySpace** list) {
    MemorySpace* spaces = *list;
    char* space = map_field(line.c_str(), col.space);
    if (!space) {
        warn_line(line, 1520 /* "malformed mapfile while generating summary: no space at position %u" */, col.space);
        return LineResult::next;
    }
    unsigned long space_no = std::strtoul(space, nullptr, 10);
    std::free(space);
    if (space_no == 6) return LineResult::next;
    char* name = map_field(line.c_str(), col.name);
    if (!name) {
        warn_line(line, 1285 /* "malformed mapfile while generating summary: no name at position %u" */, col.name);
        return LineResult::next;
    }
    std::string psect_name(name);
    std::free(name);
    char* link = map_field(line.c_str(), col.link);
    if (!link) {
        warn_line(line, 1286 /* "malformed mapfile while generating summary: no link address at position %u" */, col.link);
        return LineResult::next;
    }
    uint64_t link_addr = 0, load_addr = 0, length = 0;
    parse_hex(link, &link_addr);
    std::free(link);
    char* load = map_field(line.c_str(), col.load);
    if (!load) {
        warn_line(line, 1287 /* "malformed mapfile while generating summary: no load address at position %u" */, col.load);
        return LineResult::end_block;
    }
    parse_hex(load, &load_addr);
    std::free(load);
    char* len = map_field(line.c_str(), col.length);
    if (!len) {
        warn_line(line, 1288 /* "malformed mapfile while generating summary: no length at position %u" */, col.length);
        return LineResult::end_block;
    }
    parse_hex(len, &length);
    std::free(len);

    MemClass* cls = find_class_any(spaces, class_name);
    if (!cls) {
        MemorySpace* other = find_memory_space(spaces, "OTHER");
        if (!other) {
            MemorySpace rec{};
            rec.ms_name = "OTHER";
            rec.ms_number = uint32_t(-1);
            rec.ms_description = "";
            rec.ms_unit = 0;
            other = add_memory_space(list, &rec);
            spaces = *list;
        }
        if (other) {
            MemClass* made = add_class(other, class_name, 0, 0, 0, 0);
            if (made && !made->mc_ranges) add_class_range(made, MC_RANGES, 0, 0, 0);
        }
        cls = find_class_any(spaces, class_name);
        if (!cls) return LineResult::next;
    }
    uint32_t unit = psect_unit_by_prefix(cls, psect_name.c_str());
    uint64_t l = convert_units(link_addr, unit, cls->mc_unit);
    uint64_t ld = convert_units(load_addr, unit, cls->mc_unit);
    uint64_t sz = convert_units(length, unit, cls->mc_unit);
    add_psect(cls, cache_string(psect_name.c_str()), cls->mc_unit, nullptr, uint32_t(l), uint32_t(ld), uint32_t(sz));
    return LineResult::next;
}

unsigned hex_digits(uint64_t v) {
    unsigned n = 1;
    while (v >>= 4) n++;
    return n;
}

unsigned dec_digits(uint64_t v) {
    unsigned n = 1;
    while (v /= 10) n++;
    return n;
}

unsigned clamp(unsigned v, unsigned lo, unsigned hi) { return v < lo ? lo : v > hi ? hi : v; }

const char* text_or_empty(const char* s) { return s ? s : ""; }
}  // namespace

void mapinfo_reset() { mapinfo = MapinfoState{}; }

const char* report_unit_word(uint32_t unit) { return unit_row(unit).word; }
uint32_t report_unit_divisor(uint32_t unit) { return unit_row(unit).divisor; }

void report_printf(FILE* out, const char* format, ...) {
    if (mapinfo.quiet) return;
    va_list ap;
    va_start(ap, format);
    if (out) {
        std::vfprintf(out, format, ap);
        std::fputc('\n', out);
    } else {
        alert_vprintf(format, ap);
    }
    va_end(ap);
}

void report_rule(FILE* out, int fill, ...) {
    constexpr size_t kMax = 8188;
    std::string line;
    va_list ap;
    va_start(ap, fill);
    bool first = true;
    for (int w; (w = va_arg(ap, int)) != 0;) {
        if (!first) line.push_back('|');
        first = false;
        if (w > 0) line.append(size_t(w), char(fill));
        if (line.size() > kMax) break;
    }
    va_end(ap);
    if (line.size() > kMax) line.resize(kMax);
    report_printf(out, "%s", line.c_str());
}

char* map_find_line(FILE* map, const char* prefix, const char* word) {
    std::rewind(map);
    std::string line;
    size_t plen = std::strlen(prefix);
    while (next_line(map, line)) {
        const char* p = line.c_str();
        while (is_blank(*p)) p++;
        if (std::strncmp(p, prefix, plen) != 0) continue;
        if (word && !std::strstr(p, word)) continue;
        return strdup(line.c_str());
    }
    return nullptr;
}

// Columns are counted in full, so that a header of more than 255 words
// still names the word each field is read from.
unsigned map_header_column(const char* header, const char* title) {
    std::vector<std::string> w = words_of(header);
    size_t n = std::strlen(title);
    for (size_t i = 0; i < w.size(); i++)
        if (w[i].compare(0, n, title) == 0) return unsigned(i);
    return 0;
}

char* map_field(const char* line, unsigned column) {
    std::vector<std::string> w = words_of(line);
    size_t index = column == 0 ? 0 : column - 1;
    if (index >= w.size()) return nullptr;
    return strdup(w[index].c_str());
}

void read_map_file(FILE* map, MemorySpace* spaces) {
    MemorySpace* list = spaces;
    read_map_file(map, &list);
}

void read_map_file(FILE* map, MemorySpace** spaces) {
    if (!map || !spaces) return;
    // 1. The columns, from the header line (each title looks for it afresh).
    MapColumns col{};
    unsigned* slots[] = {&col.name, &col.link, &col.load, &col.length, &col.space};
    const char* titles[] = {"Name", "Link", "Load", "Length", "Space"};
    for (int i = 0; i < 5; i++) {
        char* header = map_find_line(map, "TOTAL", "Name");
        if (!header) return;
        *slots[i] = map_header_column(header, titles[i]);
        std::free(header);
    }
    // 2. Class blocks, from the line after the header on.
    std::string line;
    bool have = next_line(map, line);
    while (have) {
        if (line.compare(0, 8, "SEGMENTS") == 0) break;
        if (white_only(line)) break;
        std::vector<std::string> w = words_of(line.c_str());
        if (w[0].compare(0, 5, "CLASS") != 0) {
            alert_raise(162 /* "#warning: %s" */, without_line_end(line).c_str());
            alert_raise(1284 /* "malformed mapfile while generating summary: CLASS expected but not found" */);
            have = next_line(map, line);
            continue;
        }
        const char* class_name = cache_string(w.size() > 1 ? w[1].c_str() : "");
        // 3. The class's psect lines, up to an empty line or a faulty one.
        while (next_line(map, line)) {
            if (white_only(line)) break;
            if (map_psect_line(line, col, class_name, spaces) == LineResult::end_block) break;
        }
        have = next_line(map, line);
    }
}

void psect_usage_map(FILE* out, MemorySpace* spaces) {
    // 1. Title.
    report_printf(out, "\nPsect Usage Map:\n");
    // 2. Widths over every psect of non-zero size.
    unsigned name_w = 0, text_w = 0, addr_w = 0, size_w = 0;
    for (MemorySpace* s = spaces; s; s = s->ms_next)
        for (MemClass* c = s->ms_classes; c; c = c->mc_next)
            for (Psect* p = c->mc_psects; p; p = p->ps_next) {
                if (!p->ps_size) continue;
                name_w = std::max<unsigned>(name_w, unsigned(std::strlen(text_or_empty(p->ps_name))));
                text_w = std::max<unsigned>(text_w, unsigned(std::strlen(text_or_empty(p->ps_text))));
                addr_w = std::max(addr_w, hex_digits(uint32_t(p->ps_link + p->ps_size - 1)));
                size_w = std::max(size_w, dec_digits(p->ps_size));
            }
    name_w = clamp(name_w, 5, 10);
    text_w = clamp(text_w, 8, 34);
    addr_w = clamp(addr_w, 4, 8);
    size_w = clamp(size_w, 1, 5);
    int iw = int(name_w), tw = int(text_w), aw = int(addr_w), sw = int(size_w);
    // 3. Header and its rule.
    report_printf(out, " %-*.*s | %-*.*s | %-*.*s | Size", iw, iw, "Psect", tw, tw, "Contents", 2 * aw + 5,
                  2 * aw + 5, "Memory Range");
    report_rule(out, '-', iw + 2, tw + 2, 2 * aw + 7, sw + 10, 0);
    // 4. The rows, space by space and class by class.
    for (MemorySpace* s = spaces; s; s = s->ms_next) {
        bool space_rows = false;
        for (MemClass* c = s->ms_classes; c; c = c->mc_next) {
            sort_psects(c, 1);
            bool class_rows = false;
            for (Psect* p = c->mc_psects; p; p = p->ps_next) {
                if (!p->ps_size) continue;
                if (!class_rows && c != s->ms_classes) report_rule(out, ' ', iw + 2, tw + 2, 2 * aw + 7, sw + 10, 0);
                class_rows = space_rows = true;
                uint32_t top = uint32_t(p->ps_link + p->ps_size - 1);
                const UnitRow& u = unit_row(c->mc_unit);
                std::string unit = std::string(u.word) + (p->ps_size == 1 ? "" : "s");
                report_printf(out, " %-*.*s | %-*.*s | %*.*Xh - %*.*Xh | %*X %-7.7s", iw, iw,
                              text_or_empty(p->ps_name), tw, tw, text_or_empty(p->ps_text), aw, aw, p->ps_link, aw,
                              aw, top, sw, p->ps_size, unit.c_str());
            }
        }
        if (space_rows) report_rule(out, '-', iw + 2, tw + 2, 2 * aw + 7, sw + 10, 0);
    }
    // 5. Closing empty line.
    report_printf(out, "%s", "");
}

void memory_summary(FILE* out, MemorySpace* spaces, int summary_only) {
    // 1. Title, or silence for the per-class lines.
    report_printf(out, "%s", "");
    if (summary_only)
        mapinfo.quiet = true;
    else
        report_printf(out, "Memory Class Usage:\n");
    // The Memory Summary's lines, kept until the end.
    std::vector<std::string> summary;
    PsectUnitEntry table[] = {{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {0, 0}};
    // 2. Every space that takes part.
    for (MemorySpace* s = spaces; s; s = s->ms_next) {
        const char* desc = text_or_empty(s->ms_description);
        if (std::strcmp(desc, "OTHER") == 0 || s->ms_cleared) continue;
        report_printf(out, "%s:", *desc ? desc : "Extra space");
        uint64_t used_total = 0;
        AddrRange* scratch = nullptr;
        if (!s->ms_classes) {
            report_printf(out, "                         None available");
        } else {
            for (MemClass* c = s->ms_classes; c; c = c->mc_next) {
                for (AddrRange* r = c->mc_ranges; r; r = r->next) add_banked_range(&scratch, r->lo, r->hi, 0, 1);
                uint64_t used = sum_psect_sizes(c, table);
                uint64_t capacity = class_free_size(c);
                if (capacity != 0 && !c->mc_hidden) {
                    const UnitRow& u = unit_row(c->mc_unit);
                    uint64_t du = used / u.divisor, dc = capacity / u.divisor;
                    if (*desc) {
                        std::string word = std::string(u.word) + (capacity == 1 ? "" : "s");
                        report_printf(out, "    %-20.20s used %5lXh (%6ld) of %5lXh %-7.7s (%5.1f%%)", c->mc_name,
                                      (unsigned long)du, (long)du, (unsigned long)dc, word.c_str(), percent_of(du, dc));
                    } else {
                        report_printf(out, "    %-20.20s used %5lXh (%6ld)", c->mc_name, (unsigned long)du, (long)du);
                    }
                }
                used_total += used;
            }
        }
        // 2.3 - 2.5: the space's line of the summary.
        report_printf(out, "%s", "");
        uint64_t extent = sum_range_list(scratch);
        const UnitRow& u = unit_row(s->ms_unit);
        uint64_t du = used_total / u.divisor, de = extent / u.divisor;
        if (extent == 0) {
            summary.push_back(cache_sprintf("    %-20.20s None available", desc));
        } else if (*desc) {
            std::string word = std::string(u.word) + (extent == 1 ? "" : "s");
            summary.push_back(cache_sprintf("    %-20.20s used %5lXh (%6ld) of %5lXh %-7.7s (%5.1f%%)", desc,
                                            (unsigned long)du, (long)du, (unsigned long)de, word.c_str(),
                                            percent_of(du, de)));
        } else {
            summary.push_back(
                cache_sprintf("    %-20.20s used %5lXh (%6ld)", "Extra sections", (unsigned long)du, (long)du));
        }
        s->ms_used = used_total;
    }
    // 3. - 4.
    mapinfo.quiet = false;
    if (summary_only) {
        report_printf(out, "Memory Summary:");
        for (const std::string& line : summary) report_printf(out, "%s", line.c_str());
        report_printf(out, "%s", "");
    }
}

void memory_class_usage(FILE* out, MemorySpace* spaces) { memory_summary(out, spaces, 0); }
void memory_overall_summary(FILE* out, MemorySpace* spaces) { memory_summary(out, spaces, 1); }

void hex_usage_map(FILE* out, FILE* log) {
    if (!log) return;
    FILE* to = out ? out : stdout;
    std::string line;
    bool copying = false;
    while (next_line(log, line)) {
        if (line.compare(0, 8, " Legend:") == 0) {
            std::fputs("HEX File Usage Map:\n\n", to);
            copying = true;
        }
        if (copying) std::fputs(line.c_str(), to);
    }
    report_printf(out, "\n");
}

void hex_sha1_line(FILE* out, FILE* hex) {
    uint8_t* digest = sha1_file(hex);
    if (!digest) return;
    report_printf(out, "HEX SHA1: %s", sha1_toHex(digest));
    std::free(digest);
}

void hex_sha256_line(FILE* out, FILE* hex) {
    uint8_t* digest = sha256_file(hex);
    if (!digest) return;
    report_printf(out, "HEX SHA256: %s", sha256_toHex(digest));
    std::free(digest);
}
