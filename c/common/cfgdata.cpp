// Configuration-register data: the .cfgdata reader (CWORD, CSETTING, CVALUE
// and CMSG records), the one database of a run with its lookups, programming
// of registers and settings with the truncation and reprogramming checks,
// the CMSG checks, and the "#pragma config" token parser.
#include "cfgdata.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alert.h"
#include "alloc.h"
#include "qvdebug.h"
#include "strcache.h"

namespace {

// The one configuration database of a run.
struct CfgState {
    const char* filename = nullptr;  // the data file cfg_free named (interned), read on first use
    Vector* registers = nullptr;     // ConfigRegister*, in file order until sorted
    HashTable* byAddress = nullptr;  // ConfigRegister* by address
    HashTable* byName = nullptr;     // ConfigRegister* by each of its names
    Vector* cmsgs = nullptr;         // ConfigMsg*, the accepted CMSG records
    bool ready = false;              // the file has been read
    bool disabled = false;           // cfg_disable: the database answers nothing
    bool ignoreCmsgs = true;         // CMSG records are skipped unless asked for
    uint32_t iter = 0;               // cfg_nextRegister's position
    uint32_t count = 0;              // registers read
};
CfgState db;

const int kLineBuffer = 1024;

uint32_t size_of(const Vector* v) { return v ? vec_size(v) : 0; }
template <class T> T* at(const Vector* v, uint32_t i) { return static_cast<T*>(vec_elementAt(v, i)); }

std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Names separated by ',' (empty words skipped), interned; null when none.
Vector* name_list(const std::string& text) {
    Vector* v = nullptr;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        std::string w = trim(text.substr(start, comma - start));
        if (!w.empty()) {
            if (!v) v = vec_new();
            vec_add(v, cache_string(w.c_str()));
        }
        start = comma + 1;
    }
    return v;
}

bool hex_field(const std::string& text, uint64_t& out) {
    std::string t = trim(text);
    if (t.empty()) return false;
    errno = 0;
    char* end = nullptr;
    out = std::strtoull(t.c_str(), &end, 16);
    return errno == 0 && *end == '\0' && t[0] != '-' && t[0] != '+';
}

// Splits into at most `n` fields at ':' (the last takes the rest).
std::vector<std::string> fields(const std::string& text, std::size_t n) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (out.size() + 1 < n) {
        std::size_t colon = text.find(':', start);
        if (colon == std::string::npos) break;
        out.push_back(text.substr(start, colon - start));
        start = colon + 1;
    }
    out.push_back(text.substr(start));
    return out;
}

uint32_t shift_of(uint64_t mask) {
    if (mask == 0) return 0;
    uint32_t s = 0;
    while (!(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

const char* first_name(const Vector* names) { return size_of(names) ? at<const char>(names, 0) : nullptr; }

ConfigSetting* find_setting_loaded(const char* name) {
    for (uint32_t i = 0; i < size_of(db.registers); ++i) {
        ConfigRegister* r = at<ConfigRegister>(db.registers, i);
        if (r->cr_settingTable)
            if (auto* s = static_cast<ConfigSetting*>(hash_lookup(r->cr_settingTable, name))) return s;
    }
    return nullptr;
}

void syntax_error(unsigned line) { alert_typed(0, "E", "Syntax error in \"%s\" line %u", db.filename, line); }

void free_value(ConfigValue* v) {
    if (v->cv_names) vec_destroy(v->cv_names);
    std::free(v);
}

void free_setting(ConfigSetting* s) {
    for (uint32_t i = 0; i < size_of(s->cs_values); ++i) free_value(at<ConfigValue>(s->cs_values, i));
    if (s->cs_values) vec_destroy(s->cs_values);
    if (s->cs_valueTable) hash_destroy(s->cs_valueTable);
    if (s->cs_names) vec_destroy(s->cs_names);
    std::free(s);
}

void free_register(ConfigRegister* r) {
    for (uint32_t i = 0; i < size_of(r->cr_settings); ++i) free_setting(at<ConfigSetting>(r->cr_settings, i));
    if (r->cr_settings) vec_destroy(r->cr_settings);
    if (r->cr_settingTable) hash_destroy(r->cr_settingTable);
    if (r->cr_names) vec_destroy(r->cr_names);
    std::free(r);
}

void free_all() {
    for (uint32_t i = 0; i < size_of(db.registers); ++i) free_register(at<ConfigRegister>(db.registers, i));
    for (uint32_t i = 0; i < size_of(db.cmsgs); ++i) {
        auto* m = at<ConfigMsg>(db.cmsgs, i);
        vec_destroy(m->cm_settings);
        vec_destroy(m->cm_values);
        std::free(m);
    }
    if (db.registers) vec_destroy(db.registers);
    if (db.cmsgs) vec_destroy(db.cmsgs);
    if (db.byAddress) hash_destroy(db.byAddress);
    if (db.byName) hash_destroy(db.byName);
    db.registers = db.cmsgs = nullptr;
    db.byAddress = db.byName = nullptr;
    db.count = db.iter = 0;
}

// Reads the file when it has not been read and reading is on.
void read_when_needed() {
    if (db.ready || db.disabled || !db.filename) return;
    FILE* f = std::fopen(db.filename, "r");
    if (!f) alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "configuration registers data", db.filename);
    cfg_readData(f);
    std::fclose(f);
}

const char* choice_text(const ConfigSetting* s, int kind, const ConfigValue* v, uint64_t bits) {
    if (kind == CFG_BY_VALUE) return cfg_get_value_name(v);
    return cache_sprintf("0x%lX", static_cast<unsigned long>(bits));
    (void)s;
}

bool holds(const ConfigSetting* s, const ConfigValue* v) {
    if (s->cs_state == CFG_BY_VALUE) return s->cs_choiceValue == v;
    if (s->cs_state == CFG_BY_NUMBER) return ((s->cs_choiceBits << shift_of(s->cs_mask)) & s->cs_mask) == v->cv_value;
    return false;
}

// ---- reading the data file ----------------------------------------------------
// Where a read of the data file is: the line in hand and the register and
// setting that the next CSETTING and CVALUE records belong to.
struct CfgRead {
    unsigned line = 0;
    ConfigRegister* reg = nullptr;
    ConfigSetting* setting = nullptr;
};

// "CWORD:address:mask:default[:names]": a register, which the settings that
// follow belong to. False when the record is malformed.
bool read_cword(CfgRead& r, const std::string& rest) {
    auto fl = fields(rest, 4);
    uint64_t addr, mask, def;
    if (fl.size() < 3 || !hex_field(fl[0], addr) || !hex_field(fl[1], mask) || !hex_field(fl[2], def)) return false;
    auto* reg = static_cast<ConfigRegister*>(checked_calloc(sizeof(ConfigRegister)));
    reg->cr_address = addr;
    reg->cr_mask = mask;
    reg->cr_default = reg->cr_value = def;
    reg->cr_state = CFG_REG_UNPROGRAMMED;
    if (fl.size() == 4) reg->cr_names = name_list(trim(fl[3]));
    vec_add(db.registers, reg);
    hash_insert(db.byAddress, reinterpret_cast<const void*>(uintptr_t(addr)), reg);
    for (uint32_t i = 0; i < size_of(reg->cr_names); ++i) {
        if (!db.byName) db.byName = hash_new(23, hash_string, hash_strcmp);
        hash_insert(db.byName, at<const char>(reg->cr_names, i), reg);
    }
    r.reg = reg;
    r.setting = nullptr;
    return true;
}

// "CSETTING:mask:names:description": a setting of the register in hand, which
// the values that follow belong to.
bool read_csetting(CfgRead& r, const std::string& rest) {
    auto fl = fields(rest, 3);
    uint64_t mask;
    // A setting needs its register before it and some bits of it.
    if (!r.reg || fl.size() < 3 || !hex_field(fl[0], mask) || mask == 0) return false;
    auto* st = static_cast<ConfigSetting*>(checked_calloc(sizeof(ConfigSetting)));
    st->cs_mask = mask;
    st->cs_names = name_list(fl[1]);
    st->cs_description = cache_string(trim(fl[2]).c_str());
    st->cs_state = CFG_NOT_CHOSEN;
    st->cs_register = r.reg;
    if (!r.reg->cr_settingTable) r.reg->cr_settingTable = hash_new(31, hash_string, hash_strcmp);
    if (!r.reg->cr_settings) r.reg->cr_settings = vec_new();
    for (uint32_t i = 0; i < size_of(st->cs_names); ++i) hash_insert(r.reg->cr_settingTable, at<const char>(st->cs_names, i), st);
    vec_add(r.reg->cr_settings, st);
    r.setting = st;
    return true;
}

// "CVALUE:value:names:description": a value of the setting in hand.
bool read_cvalue(CfgRead& r, const std::string& rest) {
    auto fl = fields(rest, 3);
    uint64_t value;
    if (!r.setting || fl.size() < 3 || !hex_field(fl[0], value)) return false;
    auto* v = static_cast<ConfigValue*>(checked_calloc(sizeof(ConfigValue)));
    v->cv_value = value;
    v->cv_names = name_list(fl[1]);
    v->cv_description = cache_string(trim(fl[2]).c_str());
    v->cv_setting = r.setting;
    if (!r.setting->cs_valueTable) r.setting->cs_valueTable = hash_new(7, hash_string, hash_strcmp);
    if (!r.setting->cs_values) r.setting->cs_values = vec_new();
    for (uint32_t i = 0; i < size_of(v->cv_names); ++i)
        hash_insert(r.setting->cs_valueTable, at<const char>(v->cv_names, i), v);
    vec_add(r.setting->cs_values, v);
    return true;
}

// The words of a CMSG record's list, split at ',' and '=' (empty ones
// skipped): setting, value, setting, value...
std::vector<std::string> cmsg_words(const std::string& list) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t e = list.find_first_of(",=", start);
        if (e == std::string::npos) e = list.size();
        std::string w = trim(list.substr(start, e - start));
        if (!w.empty()) words.push_back(w);
        start = e + 1;
    }
    return words;
}

// The setting and value pairs of a CMSG record, looked up among the records
// already read into `m`; false (after its message) at the first name that is
// not defined.
bool cmsg_pairs(const CfgRead& r, const std::vector<std::string>& words, ConfigMsg* m) {
    for (std::size_t i = 0; i < words.size(); i += 2) {
        ConfigSetting* st = find_setting_loaded(words[i].c_str());
        if (!st) {
            alert_typed(0, "E", "CMSG record (at %s:%u) references undefined CSETTING (%s)", db.filename, r.line,
                        words[i].c_str());
            return false;
        }
        auto* v = st->cs_valueTable ? static_cast<ConfigValue*>(hash_lookup(st->cs_valueTable, words[i + 1].c_str()))
                                    : nullptr;
        if (!v) {
            alert_typed(0, "E", "CMSG record (at %s:%u) references undefined CVALUE (%s)", db.filename, r.line,
                        words[i + 1].c_str());
            return false;
        }
        vec_add(m->cm_settings, st);
        vec_add(m->cm_values, v);
    }
    return true;
}

// "CMSG:setting=value,...:number": a message shown when every pair holds.
// A record naming what is not defined is reported and dropped, as is one
// with the number 0.
bool read_cmsg(CfgRead& r, const std::string& rest) {
    std::size_t c = rest.rfind(':');
    if (c == std::string::npos) return false;
    std::vector<std::string> words = cmsg_words(rest.substr(0, c));
    std::string num = trim(rest.substr(c + 1));
    char* end = nullptr;
    unsigned long msgno = std::strtoul(num.c_str(), &end, 10);
    if (words.size() % 2 != 0 || num.empty() || *end) return false;
    auto* m = static_cast<ConfigMsg*>(checked_calloc(sizeof(ConfigMsg)));
    m->cm_settings = vec_new();
    m->cm_values = vec_new();
    bool ok = cmsg_pairs(r, words, m);
    m->cm_msgno = uint32_t(msgno);
    if (ok && msgno != 0) {
        vec_add(db.cmsgs, m);
    } else {
        vec_destroy(m->cm_settings);
        vec_destroy(m->cm_values);
        std::free(m);
    }
    return true;
}

// The record types by the word before the first ':'.
const struct {
    const char* type;
    bool (*read)(CfgRead&, const std::string&);
} kRecords[] = {
    {"CWORD", read_cword},
    {"CSETTING", read_csetting},
    {"CVALUE", read_cvalue},
    {"CMSG", read_cmsg},
};

// One line of the file: blank lines and '#' comments are skipped; anything
// but a well-formed record is a syntax error.
void read_record(CfgRead& r, const char* buf) {
    const char* s = buf;
    while (*s && std::isspace(static_cast<unsigned char>(*s))) ++s;
    if (!*s || *s == '#') return;
    std::string text(s);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::size_t colon = text.find(':');
    if (colon != std::string::npos) {
        std::string type = text.substr(0, colon), rest = text.substr(colon + 1);
        for (const auto& k : kRecords)
            if (type == k.type) {
                if (!k.read(r, rest)) break;
                return;
            }
    }
    syntax_error(r.line);
}

}  // namespace

// ---- loading and iteration --------------------------------------------------

void cfg_free(const char* filename) {
    free_all();
    db.ready = false;
    db.filename = filename ? cache_string(filename) : nullptr;
}

void cfg_reset() {
    free_all();
    db = CfgState{};
}

void cfg_disable() { db.disabled = true; }
int cfg_isEnabled() { return db.disabled ? 0 : 1; }
const char* cfg_fileName() { return db.filename; }
Vector* cfg_messages() { return db.cmsgs; }

int cfg_isReady() {
    read_when_needed();
    return db.ready && !db.disabled ? 1 : 0;
}

uint32_t cfg_num_regs() {
    read_when_needed();
    return db.ready && !db.disabled ? db.count : 0;
}

void cfg_load() {
    read_when_needed();
    db.iter = 0;
}

ConfigRegister* cfg_nextRegister() {
    if (!db.ready || db.disabled || db.iter >= size_of(db.registers)) return nullptr;
    return at<ConfigRegister>(db.registers, db.iter++);
}

void cfg_sortRegisters() {
    if (!db.registers) return;
    std::vector<ConfigRegister*> v;
    for (uint32_t i = 0; i < vec_size(db.registers); ++i) v.push_back(at<ConfigRegister>(db.registers, i));
    std::stable_sort(v.begin(), v.end(),
                     [](const ConfigRegister* a, const ConfigRegister* b) { return a->cr_address < b->cr_address; });
    for (uint32_t i = 0; i < v.size(); ++i) vec_setAt(db.registers, v[i], i);
}

void cfg_readData(FILE* f) {
    free_all();
    db.registers = vec_new();
    db.cmsgs = vec_new();
    db.byAddress = hash_new(23, hash_identityHash, hash_ptrCompare);
    CfgRead r;
    char buf[kLineBuffer];
    while (std::fgets(buf, kLineBuffer, f)) {
        ++r.line;
        read_record(r, buf);
    }
    db.ready = true;
    db.count = vec_size(db.registers);
    db.iter = 0;
}

// ---- queries ----------------------------------------------------------------

ConfigRegister* cfg_findRegister(const char* name) {
    read_when_needed();
    if (!db.ready || db.disabled || !db.byName || !name) return nullptr;
    return static_cast<ConfigRegister*>(hash_lookup(db.byName, name));
}

ConfigRegister* cfg_findRegisterAt(uint64_t address) {
    read_when_needed();
    if (!db.ready || db.disabled) return nullptr;
    return static_cast<ConfigRegister*>(hash_lookup(db.byAddress, reinterpret_cast<const void*>(uintptr_t(address))));
}

ConfigSetting* cfg_findSetting(const char* name) {
    read_when_needed();
    if (!db.ready || db.disabled || !name) return nullptr;
    return find_setting_loaded(name);
}

uint32_t cfg_registerSettingCount(const ConfigRegister* reg) { return reg ? size_of(reg->cr_settings) : 0; }
Vector* cfg_register_settings(const ConfigRegister* reg) { return reg ? reg->cr_settings : nullptr; }
uint32_t cfg_settingValueCount(const ConfigSetting* s) { return s ? size_of(s->cs_values) : 0; }
uint64_t cfg_settingShift(const ConfigSetting* s) { return shift_of(s->cs_mask); }
uint64_t cfg_settingShiftDown(const ConfigSetting* s, uint64_t bits) { return bits >> shift_of(s->cs_mask); }

const char* cfg_register_name(const ConfigRegister* r) {
    if (r->cr_usedName) return r->cr_usedName;
    if (const char* n = first_name(r->cr_names)) return n;
    return cache_sprintf("0x%lX", static_cast<unsigned long>(r->cr_address));  // an unnamed register
}

const char* cfg_get_setting_name(const ConfigSetting* s) {
    if (s->cs_usedName) return s->cs_usedName;
    const char* n = first_name(s->cs_names);
    return n ? n : "";
}

const char* cfg_get_value_name(const ConfigValue* v) {
    if (v->cv_usedName) return v->cv_usedName;
    const char* n = first_name(v->cv_names);
    return n ? n : "";
}

int cfg_parseNumber(const char* text, uint64_t* out) {
    read_when_needed();
    if (!text) return 0;
    const char* s = text;
    while (std::isspace(static_cast<unsigned char>(*s))) ++s;
    if (!std::isdigit(static_cast<unsigned char>(*s))) return 0;
    errno = 0;
    char* end = nullptr;
    uint64_t v = std::strtoull(s, &end, 0);
    if (end == s || errno == ERANGE) return 0;
    *out = v;
    return 1;
}

// ---- programming ------------------------------------------------------------

int do_cmsgs(ConfigSetting* s, int kind, const ConfigValue* value, uint64_t bits) {
    ConfigRegister* r = s->cs_register;
    uint32_t shift = shift_of(s->cs_mask);
    if (s->cs_state == CFG_NOT_CHOSEN) {
        r->cr_value &= ~s->cs_mask;
        s->cs_state = uint32_t(kind);
        if (kind == CFG_BY_VALUE) {
            s->cs_choiceValue = value;
            r->cr_value |= value->cv_value;
        } else {
            s->cs_choiceBits = bits;
            r->cr_value |= (bits << shift) & s->cs_mask;
        }
    } else {
        bool same = s->cs_state == uint32_t(kind) &&
                    (kind == CFG_BY_VALUE ? s->cs_choiceValue == value : s->cs_choiceBits == bits);
        if (!same) {
            const char* old = s->cs_state == CFG_BY_VALUE ? choice_text(s, CFG_BY_VALUE, s->cs_choiceValue, 0)
                                                          : choice_text(s, CFG_BY_NUMBER, nullptr, s->cs_choiceBits);
            alert_raise(1389 /* "attempt to reprogram configuration %s \"%s\" with %s (is %s)" */, "setting",
                        cfg_get_setting_name(s), choice_text(s, kind, value, bits), old);
            return 0;
        }
    }
    if (!db.ignoreCmsgs)
        for (uint32_t i = 0; i < size_of(db.cmsgs); ++i) {
            auto* m = at<ConfigMsg>(db.cmsgs, i);
            if (m->cm_raised) continue;
            bool match = true;
            for (uint32_t k = 0; k < size_of(m->cm_settings) && match; ++k)
                match = holds(at<ConfigSetting>(m->cm_settings, k), at<ConfigValue>(m->cm_values, k));
            if (!match) continue;
            alert_raiseOnce(m->cm_msgno);
            m->cm_raised = 1;
        }
    return 1;
}

int cfg_setRegisterValue(ConfigRegister* r, uint64_t value) {
    if (value & ~r->cr_mask) {
        alert_raise(1388 /* "configuration setting/register of \"%s\" with 0x%lX will be truncated by 0x%lX" */,
                    cfg_register_name(r), static_cast<unsigned long>(value), static_cast<unsigned long>(r->cr_mask));
        value &= r->cr_mask;
    }
    if (r->cr_state == CFG_REG_PROGRAMMED && r->cr_value != value && cfg_registerSettingCount(r) == 0) {
        alert_raise(1389 /* "attempt to reprogram configuration %s \"%s\" with %s (is %s)" */, "register",
                    cfg_register_name(r), cache_sprintf("0x%lX", static_cast<unsigned long>(value)),
                    cache_sprintf("0x%lX", static_cast<unsigned long>(r->cr_value)));
        return 0;
    }
    r->cr_value = value;
    r->cr_state = CFG_REG_PROGRAMMED;
    for (uint32_t i = 0; i < cfg_registerSettingCount(r); ++i) {
        auto* s = at<ConfigSetting>(r->cr_settings, i);
        uint64_t bits = value & s->cs_mask;
        const ConfigValue* match = nullptr;
        for (uint32_t k = 0; k < size_of(s->cs_values) && !match; ++k)
            if (at<ConfigValue>(s->cs_values, k)->cv_value == bits) match = at<ConfigValue>(s->cs_values, k);
        if (match) {
            do_cmsgs(s, CFG_BY_VALUE, match, 0);
        } else if (bits != (r->cr_default & s->cs_mask)) {
            alert_raise(
                1386 /* "unable to determine the semantics of the configuration setting \"%s\" for register \"%s\"" */,
                cfg_get_setting_name(s), cfg_register_name(r));
            do_cmsgs(s, CFG_BY_NUMBER, nullptr, bits >> shift_of(s->cs_mask));
        }
    }
    return 1;
}

int cfg_programValue(ConfigRegister* r, const char* text) {
    uint64_t v;
    if (!cfg_parseNumber(text, &v)) {
        alert_raiseOnce(1363 /* "unknown configuration setting/register (%s = %s) used" */, cfg_register_name(r),
                        text ? text : "");
        return 0;
    }
    cfg_setRegisterValue(r, v);
    return 1;
}

ConfigSetting* cfg_setSetting(const char* name, const char* text) {
    ConfigSetting* s = cfg_findSetting(name);
    if (!s) {
        alert_raiseOnce(1363 /* "unknown configuration setting/register (%s = %s) used" */, name ? name : "",
                        text ? text : "");
        return nullptr;
    }
    s->cs_usedName = cache_string(name);
    if (auto* v = s->cs_valueTable && text ? static_cast<ConfigValue*>(hash_lookup(s->cs_valueTable, text)) : nullptr) {
        v->cv_usedName = cache_string(text);
        do_cmsgs(s, CFG_BY_VALUE, v, 0);
        return s;
    }
    uint64_t n;
    if (!cfg_parseNumber(text, &n)) {
        alert_raiseOnce(1363 /* "unknown configuration setting/register (%s = %s) used" */, name, text ? text : "");
        return nullptr;
    }
    uint32_t shift = shift_of(s->cs_mask);
    uint64_t field = s->cs_mask >> shift;
    if (n & ~field) {
        alert_raise(1388 /* "configuration setting/register of \"%s\" with 0x%lX will be truncated by 0x%lX" */, name,
                    static_cast<unsigned long>(n), static_cast<unsigned long>(field));
        n &= field;
    }
    for (uint32_t k = 0; k < size_of(s->cs_values); ++k) {
        auto* v = at<ConfigValue>(s->cs_values, k);
        if (v->cv_value == ((n << shift) & s->cs_mask)) {
            do_cmsgs(s, CFG_BY_VALUE, v, 0);
            return s;
        }
    }
    do_cmsgs(s, CFG_BY_NUMBER, nullptr, n);
    alert_raise(1386 /* "unable to determine the semantics of the configuration setting \"%s\" for register \"%s\"" */,
                cfg_get_setting_name(s), cfg_register_name(s->cs_register));
    return s;
}

int cfg_selectValueName(ConfigSetting* s, const char* name) {
    auto* v = s && s->cs_valueTable && name ? static_cast<ConfigValue*>(hash_lookup(s->cs_valueTable, name)) : nullptr;
    if (!v) return 0;
    return do_cmsgs(s, CFG_BY_VALUE, v, 0);
}

int cfg_selectValueBits(ConfigSetting* s, uint64_t bits) { return s ? do_cmsgs(s, CFG_BY_NUMBER, nullptr, bits) : 0; }

void cfg_setIgnoreCmsgs(int flag) { db.ignoreCmsgs = flag != 0; }

void cfg_parse_pragma(Vector* tokens, cfg_pragma_fn callback, void* context) {
    enum { NAME, EQUALS, VALUE } state = NAME;
    std::string name;
    auto piece = [&](const std::string& p) {
        bool eq = p == "=";
        switch (state) {
        case NAME:
            if (eq) {
                alert_raise(1361 /* "syntax error in configuration argument" */);
            } else {
                name = p;
                state = EQUALS;
            }
            break;
        case EQUALS:
            if (eq)
                state = VALUE;
            else
                alert_raise(
                    1361 /* "syntax error in configuration argument" */);  // the piece is dropped, the name stays
            break;
        case VALUE:
            if (eq) {
                alert_raise(1361 /* "syntax error in configuration argument" */);
            } else {
                if (callback) callback(context, cache_string(name.c_str()), cache_string(p.c_str()));
                state = NAME;
            }
            break;
        }
    };
    for (uint32_t i = 0; i < size_of(tokens); ++i) {
        std::string t = at<const char>(tokens, i);
        std::size_t start = 0;
        for (;;) {
            std::size_t e = t.find('=', start);
            std::string before = t.substr(start, e == std::string::npos ? std::string::npos : e - start);
            if (!before.empty()) piece(before);
            if (e == std::string::npos) break;
            piece("=");
            start = e + 1;
        }
    }
    if (state != NAME) alert_raise(1361 /* "syntax error in configuration argument" */);
}
