// Device INI database: locating a device's INI file, the preamble and section
// reader with suffix matching, the table of known keys, ARCH/ALIAS/MAKE, the
// numeric and range key conversion with the drivers' callbacks, and the
// count checks the chip model's post-processing relies on.
#include "chipinfo.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alert.h"
#include "alloc.h"
#include "matrix.h"
#include "osdep_path.h"
#include "qvdebug.h"
#include "reg.h"
#include "strcache.h"
#include "vector.h"

const char* const chipinfo_keyNames[CHIP_KEY_COUNT] = {
    "SFRFILE",
    "MODULE",
    "JARS",
    "MANUFACTURER",
    "COMPILER",
    "DEBUGGER",
    "DEFAULTMEM",
    "DEFAULTREG",
    "ARCHCLASS",
    "MAKE",
    "ALIAS",
    // numeric keys, in index order
    "RAMSIZE",
    "ROMSIZE",
    "BANKS",
    "DATABANK",
    "SPAREBIT",
    "OSCCAL",
    "OSCCON",
    "FLASH_READ",
    "FLASH_WRITE",
    "FLASH_ERASE",
    "STACKDEPTH",
    "PAGESIZE",
    "BANKSIZE",
    "LINEARBASE",
    "PCBITS",
    "EEADRBITS",
    "BANKSELBITS",
    "BSRBITS",
    // range keys, in index order
    "RAMBANK",
    "COMMON",
    "INDEL1RAM",
    "INDEL1ROM",
    "INDEL2RAM",
    "INDEL2ROM",
    "INDEL3RAM",
    "INDEL3ROM",
    "FULVORROM",
    "FULVORRAM",
    "FLASHDATA",
    "VOLSFRS",
    "EEPROM",
    "CONFIG",
    "IDLOC",
    "GPRBANKS",
    "SFRBANKS",
    "EXTMEM",
    "CFGMEM",
    "USERIDMEM",
    "DEVIDMEM",
    "SFRCOMMON",
    // structured and text keys
    "PROCID",
    "START",
    "LIB",
    "ERRATA",
    "FAMILY",
    "FLASH_EW",
    "PLIB",
    "IVTBASE",
    "INTSTAT",
    "INTSRC",
    "IVTENABLE",
    "SFR",
    "SFRFLD",
    "PROGMEM",
    "FLASHTYPE",
    "OSCHOW",
    "EEPROMINT",
};

const ArchEntry chipinfo_archTable[] = {
    {ARCH_ZOR12, "ZOR12"},   {ARCH_ZOR12E, "ZOR12E"},   {ARCH_ZOR12IE, "ZOR12IE"}, {ARCH_ZOR14, "ZOR14"},
    {ARCH_ZOR14E, "ZOR14E"}, {ARCH_ZOR14EX, "ZOR14EX"}, {ARCH_ZOR18, "ZOR18"},     {ARCH_ZOR18X, "ZOR18X"},
    {ARCH_ZOR18V, "ZOR18V"}, {ARCH_ZOR18XV, "ZOR18XV"}, {ARCH_ANY, "ANY"},
};
const unsigned chipinfo_archCount = sizeof chipinfo_archTable / sizeof chipinfo_archTable[0];

namespace {

// The reader's state: where it is, what it has reported, and the hooks a
// driver fills before reading.
struct ReaderState {
    const char* file = nullptr;                 // current INI file, for messages
    uint32_t line = 0;                          // its current line
    Matrix* unknown = nullptr;                  // (interned key, line) pairs already reported
    chipinfo_value_fn valueCallback = nullptr;  // told of each value key read
    chipinfo_range_fn rangeCallback = nullptr;  // told of each range key read
};
ReaderState rs;

const int kLineBuffer = 3072;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

int find_key(const char* key) {
    for (int i = 0; i < CHIP_KEY_COUNT; ++i)
        if (strcasecmp(chipinfo_keyNames[i], key) == 0) return i;
    return -1;
}

bool file_exists(const char* path) {
    struct stat st;
    return path && ::stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

bool dir_exists(const char* path) {
    struct stat st;
    return path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool path_exists(const char* path) {
    struct stat st;
    return path && ::stat(path, &st) == 0;
}

const char* join(const char* dir, const char* name) { return cache_take(osdep_pathJoin(dir, name)); }

// A name that holds a path separator is never a device: it must not steer
// which file is opened.
bool bad_device_name(const char* name) { return std::strchr(name, '/') || std::strchr(name, '\\'); }

HashTable* new_key_table() { return hash_new(13, chipinfo_hashNoCase, hash_strcasecmp); }

// Appends a value (or only creates the key's vector) in a key table.
void table_add(HashTable* t, const char* key, const char* value) {
    auto* v = static_cast<Vector*>(hash_lookup(t, key));
    if (!v) {
        char* k = checked_strdup(key);
        v = vec_newSized(4);
        hash_insert(t, k, v);
    }
    if (value) vec_add(v, checked_strdup(value));
}

int free_entry(void*, const void* key, void* value) {
    auto* v = static_cast<Vector*>(value);
    for (uint32_t i = 0; i < vec_size(v); ++i) std::free(vec_elementAt(v, i));
    vec_destroy(v);
    std::free(const_cast<void*>(key));
    return 0;
}

void empty_table(HashTable* t) {
    if (!t) return;
    hash_forEach(t, nullptr, free_entry);
    hash_removeAll(t);
}

struct ReparseContext {
    ChipInfo* chip;
};

int reparse_entry(void* ctx, const void* key, void* value) {
    chipinfo_parseKeyList(static_cast<ReparseContext*>(ctx)->chip, static_cast<const char*>(key),
                          static_cast<Vector*>(value));
    return 0;
}

// The next line (or piece of an over-long line) into buf; counts it.
bool next_line(FILE* f, char* buf) {
    if (!std::fgets(buf, kLineBuffer, f)) return false;
    ++rs.line;
    return true;
}

// Position of the first non-blank character of a line, and whether the line
// is a comment (empty or '#').
const char* skip_blanks(const char* s) {
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f' || *s == '\v') {
        if (*s == '\n') return s;  // an empty line ends here
        ++s;
    }
    return s;
}

bool is_comment(const char* s) { return *s == '\0' || *s == '\n' || *s == '#'; }
bool is_header(const char* s) { return *s == '['; }

// The section name of a header line, or "" when it has none.
std::string header_name(const char* s) {
    while (*s == '[') ++s;
    const char* e = s;
    while (*e && *e != '[' && *e != ']' && *e != '\n' && *e != '\r') ++e;
    return std::string(s, e);
}

// Splits a key line: the key ends at one of `key_ends`; the value is the next
// token after a run of ':', '=', blanks and tabs.
void split_key(const char* s, const char* key_ends, std::string& key, std::string& value, bool& has_value) {
    const char* e = s;
    while (*e && !std::strchr(key_ends, *e)) ++e;
    key.assign(s, e);
    while (*e == ':' || *e == '=' || is_blank(*e)) ++e;
    const char* v = e;
    while (*v && !std::strchr(":= \t\n", *v)) ++v;
    value.assign(e, v);
    has_value = v > e;
}

// Reads one hexadecimal number ("%lx": optional 0x, digits up to the first
// other character) at s, advancing it; false when there is none or it does
// not fit 64 bits.
bool read_hex(const char*& s, uint64_t& out) {
    const char* p = s;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2]))) p += 2;
    if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
    uint64_t v = 0;
    for (; std::isxdigit(static_cast<unsigned char>(*p)); ++p) {
        if (v >> 60) return false;
        int d = std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : (std::tolower(*p) - 'a' + 10);
        v = v * 16 + unsigned(d);
    }
    out = v;
    s = p;
    return true;
}

bool is_range_sep(char c) { return c == '=' || c == ' ' || c == '\t' || c == '\n' || c == ',' || c == '-'; }

// -1 failure, 0 no token (cursor cleared), 1 a range read.
int parse_range_token(const char** cursor, uint32_t* lo, uint32_t* hi) {
    if (!*cursor) return 0;
    const char* s = *cursor;
    while (*s && is_range_sep(*s)) ++s;
    if (!*s) {
        *cursor = nullptr;
        return 0;
    }
    auto token = [&](uint64_t& v) {
        const char* start = s;
        while (*s && !is_range_sep(*s)) ++s;
        std::string t(start, s);
        const char* p = t.c_str();
        while (is_blank(*p)) ++p;
        return read_hex(p, v) && v <= 0xFFFFFFFFu;
    };
    uint64_t l = 0, h = 0;
    if (!token(l)) return -1;
    while (*s && is_range_sep(*s)) ++s;
    if (!*s || !token(h)) return -1;
    if (l > h) return -1;
    *lo = uint32_t(l);
    *hi = uint32_t(h);
    while (*s && is_range_sep(*s)) ++s;
    *cursor = *s ? s : nullptr;
    return 1;
}

ChipInfo* new_record(const char* path) {
    auto* c = static_cast<ChipInfo*>(checked_calloc(sizeof(ChipInfo)));
    c->c_file = cache_string(path);
    c->c_defaults = new_key_table();
    c->c_keys = new_key_table();
    return c;
}

void set_owned(char*& field, const char* value) {
    std::free(field);
    field = value ? checked_strdup(value) : nullptr;
}

// The INI file a device's request resolves to (steps of chipinfo_scanDir for
// a non-empty name), or null when there is none.
const char* resolve_device_file(const char* path, const char* name) {
    if (!path_exists(path)) {
        const char* ini = chip_iniPath(name);
        if (!ini) return nullptr;
        path = cache_dirname(ini);
    }
    if (dir_exists(path)) {
        const char* file = join(path, cache_sprintf("%s.ini", cache_toLower(name)));
        if (!file_exists(file)) file = chip_iniPath(name);
        return file;
    }
    return cache_string(path);
}

// ---- reading one INI file ----------------------------------------------------------
// One pass over an INI file: the stream, the line in hand and what the
// preamble set for every section.
struct IniRead {
    explicit IniRead(FILE* stream) : f(stream) {}

    FILE* f;
    char buf[kLineBuffer];                // the line in hand
    bool have = true;                     // buf holds a line not yet taken
    int pre_arch_set = 0;                 // the preamble named the architecture
    const ArchEntry* pre_arch = nullptr;  // and this is it
};

// A section whose name ends with the name asked for, kept in case no section
// has the name itself.
struct Remembered {
    bool set = false;
    long pos = 0;        // the stream just after its header
    uint32_t line = 0;   // the header's line
    std::string name;
};

// File-wide keys up to the first header: the defaults of every section.
void read_preamble(IniRead& r, ChipInfo* chip) {
    std::string key, value;
    bool has_value;
    for (; r.have; r.have = next_line(r.f, r.buf)) {
        const char* s = skip_blanks(r.buf);
        if (is_comment(s)) continue;
        if (is_header(s)) break;
        split_key(s, "=: \t", key, value, has_value);
        const char* v = has_value ? value.c_str() : nullptr;
        if (strcasecmp(key.c_str(), "ARCH") == 0) {
            chipinfo_setArch(chip, &r.pre_arch_set, v);
            r.pre_arch = chip->c_arch;
        } else if (chipinfo_parseKeys(chip, key.c_str(), v)) {
            table_add(chip->c_defaults, key.c_str(), v);
        }
    }
}

// Each section starts from the file's defaults alone.
void start_section(ChipInfo* chip, const ArchEntry* pre_arch) {
    chip_clearDevice(&chip->c_chip);
    set_owned(chip->c_alias, nullptr);
    set_owned(chip->c_make, nullptr);
    chip->c_arch = pre_arch;
}

enum class SectionChoice { READ, NEXT, STOP };

// Whether the section whose header is in hand is the one to read. A section
// that is not is skipped up to the next header; at the end of the file the
// remembered section is read instead (`section` then names it). Two
// sections that end with the name make the request ambiguous: STOP.
SectionChoice choose_section(IniRead& r, std::string& section, const char* name, bool every, Remembered& rem) {
    bool take = every || !*name || strcasecmp(section.c_str(), name) == 0;
    if (!take && section.size() > std::strlen(name) && cache_endsWithNoCase(section.c_str(), name)) {
        if (rem.set) return SectionChoice::STOP;
        rem = Remembered{true, std::ftell(r.f), rs.line, section};
    }
    if (take) return SectionChoice::READ;
    do r.have = next_line(r.f, r.buf);
    while (r.have && !is_header(skip_blanks(r.buf)));
    if (r.have || !rem.set) return SectionChoice::NEXT;
    // End of file while skipping: take the remembered section.
    if (std::fseek(r.f, rem.pos, SEEK_SET) != 0) return SectionChoice::STOP;
    rs.line = rem.line;
    section = rem.name;
    rem.set = false;
    return SectionChoice::READ;
}

// The keys of the section named `section`, up to the next header; the
// device is then complete.
void read_section(IniRead& r, ChipInfo* chip, const std::string& section) {
    set_owned(chip->c_name, section.c_str());
    std::string key, value;
    bool has_value;
    int arch_set = 0;
    for (r.have = next_line(r.f, r.buf); r.have; r.have = next_line(r.f, r.buf)) {
        const char* s = skip_blanks(r.buf);
        if (is_comment(s)) continue;
        if (is_header(s)) break;
        split_key(s, "= \t\n", key, value, has_value);
        const char* v = has_value ? value.c_str() : nullptr;
        if (strcasecmp(key.c_str(), "ARCH") == 0) {
            chipinfo_setArch(chip, &arch_set, v);
            continue;
        }
        if (strcasecmp(key.c_str(), "ALIAS") == 0) {
            set_owned(chip->c_alias, v);
            continue;
        }
        if (strcasecmp(key.c_str(), "MAKE") == 0) set_owned(chip->c_make, v);
        if (chipinfo_parseKeys(chip, key.c_str(), v)) table_add(chip->c_keys, key.c_str(), v);
    }
    if (!arch_set && !r.pre_arch_set)
        alert_fatal(1026 /* "missing architecture in chipinfo file \"%s\" at line %d" */, rs.file, int(rs.line));
    zor1x_chip_post(chip);
}

// For a callback: the device rebuilt from the file-wide keys, then its own.
void rebuild_device(ChipInfo* chip) {
    chip_clearDevice(&chip->c_chip);
    ReparseContext ctx{chip};
    hash_forEach(chip->c_defaults, &ctx, reparse_entry);
    hash_forEach(chip->c_keys, &ctx, reparse_entry);
    zor1x_chip_post(chip);
}

}  // namespace

void chipinfo_setCallbacks(chipinfo_value_fn value, chipinfo_range_fn range) {
    rs.valueCallback = value;
    rs.rangeCallback = range;
}

void chipinfo_reset() {
    matrix_destroy(rs.unknown);
    rs = ReaderState{};
}

const char* chipinfo_currentFile() { return rs.file; }
uint32_t chipinfo_currentLine() { return rs.line; }

uint32_t chipinfo_hashNoCase(const void* key) {
    uint32_t h = 0;
    for (const char* s = static_cast<const char*>(key); *s; ++s)
        h = h * 16 + uint32_t(std::tolower(static_cast<unsigned char>(*s)));
    return h;
}

void chipinfo_error(const ChipInfo* chip, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const char* text = cache_vsprintf(format, ap);
    va_end(ap);
    if (chip && chip->c_name) text = cache_sprintf("%s for chip %s", text, chip->c_name);
    alert_fatal(919 /* "%s in chipinfo file \"%s\" at line %d" */, text, rs.file ? rs.file : "", int(rs.line));
}

const char* chip_iniPath(const char* name) {
    if (!name || bad_device_name(name)) return nullptr;
    const char* dat = reg_instdir(REG_DAT);
    if (!dat) return nullptr;
    const char* file = cache_sprintf("%s.ini", cache_toLower(name));
    const char* c1 = join(join(dat, "ini"), file);
    if (file_exists(c1)) return c1;
    const char* c2 = join(dat, file);
    if (file_exists(c2)) return c2;
    const char* rest = startsWithNoCase(name, "zor") ? name + 3 : name;
    const char* c3 = join(dat, std::strncmp(rest, "18", 2) == 0 ? "zorc-18.ini" : "zorc.ini");
    if (file_exists(c3)) return c3;
    return nullptr;
}

Vector* chipinfo_values(const ChipInfo* chip, const char* key) {
    if (!chip || !key) return nullptr;
    if (auto* v = static_cast<Vector*>(hash_lookup(chip->c_keys, key))) return v;
    return static_cast<Vector*>(hash_lookup(chip->c_defaults, key));
}

const char* chipinfo_value(const ChipInfo* chip, const char* key) {
    Vector* v = chipinfo_values(chip, key);
    return v && vec_size(v) ? static_cast<const char*>(vec_elementAt(v, 0)) : nullptr;
}

void chipinfo_checkCount(const ChipInfo* chip, int required, int expected, ...) {
    std::vector<const char*> names;
    va_list ap;
    va_start(ap, expected);
    while (const char* n = va_arg(ap, const char*)) names.push_back(n);
    va_end(ap);
    std::string joined;
    for (const char* n : names) joined += (joined.empty() ? "" : "/") + std::string(n);
    const char* j = cache_string(joined.c_str());
    unsigned found = 0, total = 0;
    for (const char* n : names)
        if (Vector* v = chipinfo_values(chip, n)) {
            ++found;
            total += vec_size(v);
        }
    const char* file = rs.file ? rs.file : "";
    int line = int(rs.line);
    if (required && found == 0)
        alert_fatal(1015 /* "missing \"%s\" specification in chipinfo file \"%s\" at line %d" */, j, file, line);
    if (expected == -1 || found == 0 || total == unsigned(expected)) return;
    if (total == 0)
        alert_fatal(1016 /* "missing argument%s to \"%s\" specification in chipinfo file \"%s\" at line %d" */,
                    expected == 1 ? "" : "s", j, file, line);
    if (expected == 0)
        alert_fatal(1017 /* "extraneous argument%s to \"%s\" specification in chipinfo file \"%s\" at line %d" */,
                    total == 1 ? "" : "s", j, file, line);
    if (expected == 1 && total == 2)
        alert_fatal(1019 /* "duplicate \"%s\" specification in chipinfo file \"%s\" at line %d" */, j, file, line);
    alert_fatal(
        1018 /* "illegal number of \"%s\" specification%s (%u found; %u expected) in chipinfo file \"%s\" at line %d" */
        ,
        j, total == 1 ? "" : "s", total, unsigned(expected), file, line);
}

void chipinfo_setArch(ChipInfo* chip, int* already_set, const char* value) {
    if (*already_set)
        alert_raise(816 /* "duplicate ARCH specification in chipinfo file \"%s\" at line %d" */, rs.file ? rs.file : "",
                    int(rs.line));
    if (!value)
        alert_fatal(1024 /* "syntax error in chipinfo file \"%s\" at line %d" */, rs.file ? rs.file : "", int(rs.line));
    chip->c_arch = nullptr;
    for (const ArchEntry& a : chipinfo_archTable)
        if (strcasecmp(a.name, value) == 0) chip->c_arch = &a;
    if (!chip->c_arch)
        alert_fatal(1025 /* "unknown architecture in chipinfo file \"%s\" at line %d" */, rs.file ? rs.file : "",
                    int(rs.line));
    *already_set = 1;
}

const char* chipinfo_archName(uint32_t value) {
    for (const ArchEntry& a : chipinfo_archTable)
        if (a.value == value) return a.name;
    return nullptr;
}

int chipinfo_isArch(const ChipInfo* chip, uint32_t mask) {
    return chip && chip->c_arch && (chip->c_arch->value & mask) ? 1 : 0;
}

int chipinfo_isTestChip(const ChipInfo* chip) { return chip && chip->c_make && strcasecmp(chip->c_make, "test") == 0; }

int chipinfo_parseHex(const char* text, uint64_t* out) {
    if (!text) return 0;
    const char* s = text;
    while (is_blank(*s) || *s == '\n') ++s;
    uint64_t v;
    if (!read_hex(s, v)) return 0;
    *out = v;
    return 1;
}

int chipinfo_parseRange(const char** cursor, uint32_t* lo, uint32_t* hi) {
    return parse_range_token(cursor, lo, hi) < 0 ? 0 : 1;
}

int chipinfo_parseKeys(ChipInfo* chip, const char* key, const char* value) {
    const char* k = cache_string(key);
    if (rs.unknown && matrix_get(rs.unknown, reinterpret_cast<uintptr_t>(k), uintptr_t(rs.line))) return 0;
    int index = find_key(key);
    if (index < 0) {
        alert_raiseNoLine(1020 /* "unknown attribute \"%s\" in chipinfo file \"%s\" at line %d" */, key,
                          rs.file ? rs.file : "", int(rs.line));
        if (!rs.unknown) rs.unknown = matrix_new(2);
        matrix_set(rs.unknown, reinterpret_cast<const void*>(1), reinterpret_cast<uintptr_t>(k), uintptr_t(rs.line));
        return 0;
    }
    if (!value) return 1;
    const char* name = chipinfo_keyNames[index];
    if (index >= CHIP_KEY_NUMERIC_FIRST && index < CHIP_KEY_RANGE_FIRST) {
        uint64_t v;
        if (!chipinfo_parseHex(value, &v))
            alert_fatal(1021 /* "syntax error reading \"%s\" value in chipinfo file \"%s\" at line %d" */, name,
                        rs.file ? rs.file : "", int(rs.line));
        int n = index - CHIP_KEY_NUMERIC_FIRST;
        chip_setNumKey(chip, n, v);
        if (rs.valueCallback) rs.valueCallback(chip, n, v);
    } else if (index >= CHIP_KEY_RANGE_FIRST && index < CHIP_KEY_STRUCT_FIRST) {
        int n = index - CHIP_KEY_RANGE_FIRST;
        const char* cursor = value;
        while (cursor) {
            uint32_t lo, hi;
            int r = parse_range_token(&cursor, &lo, &hi);
            if (r < 0)
                alert_fatal(1022 /* "syntax error reading \"%s\" range in chipinfo file \"%s\" at line %d" */, name,
                            rs.file ? rs.file : "", int(rs.line));
            if (r == 0) break;
            chip_setRangeKey(chip, n, lo, hi);
            if (rs.rangeCallback) rs.rangeCallback(chip, n, lo, hi);
        }
    }
    return 1;
}

void chipinfo_parseKeyList(ChipInfo* chip, const char* key, Vector* values) {
    if (!values) return;
    for (uint32_t i = 0; i < vec_size(values); ++i)
        chipinfo_parseKeys(chip, key, static_cast<const char*>(vec_elementAt(values, i)));
}

void chipinfo_free(ChipInfo* chip) {
    if (!chip) return;
    empty_table(chip->c_defaults);
    empty_table(chip->c_keys);
    hash_destroy(chip->c_defaults);
    hash_destroy(chip->c_keys);
    chip_clearDevice(&chip->c_chip);
    std::free(chip->c_name);
    std::free(chip->c_alias);
    std::free(chip->c_make);
    std::free(chip);
}

ChipInfo* chipinfo_readIni(const char* path, const char* name, void* user, chipinfo_device_fn callback) {
    if (!name) return nullptr;
    rs.file = path ? cache_string(path) : nullptr;
    if (!path) alert_fatal(2043 /* "target device was not recognized" */);
    FILE* f = std::fopen(path, "r");
    if (!f) alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "chip info", path);
    QV_ENTER("chipinfo_readIni", "\"%s\", \"%s\"", path, name);
    ChipInfo* chip = new_record(path);
    rs.line = 1;
    IniRead r(f);
    if (!std::fgets(r.buf, kLineBuffer, f)) {
        std::fclose(f);
        alert_fatal(920 /* "empty chipinfo file" */);
    }
    read_preamble(r, chip);
    Remembered rem;
    ChipInfo* result = nullptr;
    while (r.have) {
        std::string section = header_name(skip_blanks(r.buf));
        if (section.empty())
            alert_fatal(1024 /* "syntax error in chipinfo file \"%s\" at line %d" */, rs.file, int(rs.line));
        start_section(chip, r.pre_arch);
        SectionChoice choice = choose_section(r, section, name, callback != nullptr, rem);
        if (choice == SectionChoice::STOP) break;
        if (choice == SectionChoice::NEXT) continue;
        read_section(r, chip, section);
        if (!callback) {
            result = chip;
            chip = nullptr;
            break;
        }
        rebuild_device(chip);
        if (callback(user, chip)) break;
        empty_table(chip->c_keys);
    }
    std::fclose(f);
    chipinfo_free(chip);
    QV_EXIT("chipinfo_readIni", "%s", result ? result->c_name : "(null)");
    return result;
}

ChipInfo* chipinfo_scanDir(const char* path, const char* name, void* user, chipinfo_device_fn callback) {
    if (!name) return nullptr;
    if (*name) {
        if (bad_device_name(name)) {
            rs.file = cache_string(path ? path : "");
            return nullptr;
        }
        return chipinfo_readIni(resolve_device_file(path, name), name, user, callback);
    }
    if (dir_exists(path)) {
        std::vector<std::string> files;
        if (DIR* d = ::opendir(path)) {
            while (dirent* e = ::readdir(d)) {
                if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
                const char* full = join(path, e->d_name);
                if (dir_exists(full) || !cache_endsWithNoCase(e->d_name, "ini")) continue;
                files.push_back(full);
            }
            ::closedir(d);
        }
        std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
            return std::strcmp(osdep_basename(a.c_str()), osdep_basename(b.c_str())) < 0;
        });
        for (const std::string& file : files) chipinfo_readIni(file.c_str(), "", user, callback);
        return nullptr;
    }
    return chipinfo_readIni(path, name, user, callback);
}

ChipInfo* chipinfo_readChip(const char* path, const char* name) {
    ChipInfo* chip = chipinfo_scanDir(path, name, nullptr, nullptr);
    if (!chip)
        alert_fatal(922 /* "chip \"%s\" not present in chipinfo file \"%s\"" */, name ? name : "",
                    rs.file ? rs.file : "");
    return chip;
}

ChipInfo* chipinfo_loadChip(const char* path, const char* name) {
    if (!name || !*name || bad_device_name(name)) return nullptr;
    const char* file = resolve_device_file(path, name);
    if (!file) return nullptr;  // the device has no INI file: not found
    return chipinfo_readIni(file, name, nullptr, nullptr);
}

ChipInfo* chipinfo_loadAll(const char* path, void* user, chipinfo_device_fn callback) {
    return chipinfo_scanDir(path, "", user, callback);
}
