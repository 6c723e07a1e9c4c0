// Configuration words: data-file paths, the settings requested through the
// previous link's symbols, and the text of the configuration and ID words
// written in register groups through the family's word hooks.
#include "config.h"

#include <sys/stat.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "alert.h"
#include "cfgdata.h"
#include "chipinfo.h"
#include "drvstate.h"
#include "family.h"
#include "reg.h"
#include "strcache.h"

namespace {

constexpr uint64_t kRuntimeConfig = 0x80;  // --runtime=config: write unprogrammed words too

// A register with no Mark reads the same as a default one: unspecified and not programmed.
struct Mark {
    int state = CFGW_UNSPECIFIED;
    bool programmed = false;
};

// Marks are keyed by register address in memory, so they hold only while those ConfigRegister
// objects live. The layout fields are overwritten for each group that cfg_make_psects handles.
struct ConfigState {
    std::map<const ConfigRegister*, Mark> marks;  // what the program asked of each register
    uint32_t count = 1, delta = 1, alignment = 1; // layout of the group in hand
    bool missing_reported = false;                // 1364 is raised once
};
ConfigState st;

// Builds <dat>/<dir>/<name>.<ext> with the name in lower case, so "ABC" with cfgmap ends in
// cfgmap/abc.cfgmap. A null name falls back to the chip's alias, or its c_name if the alias is
// null or empty. Returns null when configuration is disabled, no name can be found, or an optional
// file is absent.
const char* data_path(const char* name, const char* dir, const char* ext, bool required = true) {
    if (!cfg_isEnabled()) return nullptr;
    const DriverState& d = drv();
    if (!name && d.chip) name = d.chip->c_alias && *d.chip->c_alias ? d.chip->c_alias : d.chip->c_name;
    if (!name) return nullptr;
    const char* dat = reg_instdir(REG_DAT);
    const char* path = cache_sprintf("%s/%s/%s.%s", dat ? dat : "", dir, cache_toLower(name), ext);
    struct stat sb;
    if (::stat(path, &sb) != 0 && !required) return nullptr;
    if (::stat(path, &sb) != 0 && !st.missing_reported) {
        st.missing_reported = true;
        alert_fatal(1364 /* "can't open configuration registers data file %s" */, path);
    }
    return path;
}

void program(const ConfigRegister* r, int state) {
    Mark& m = st.marks[r];
    m.state = state;
    m.programmed = true;
}

// Takes the text after __CFG_. "A$B" selects value B of setting A and ignores the symbol's value;
// a plain "A" uses that value, matched against the setting's cv_value entries or stored as a whole
// register word. A setting is preferred over a register of the same name, and names matching
// neither are passed over silently.
void from_cfg_symbol(const char* rest, uint64_t value) {
    const char* dollar = std::strchr(rest, '$');
    const std::string name = dollar ? std::string(rest, size_t(dollar - rest)) : std::string(rest);
    ConfigSetting* s = cfg_findSetting(name.c_str());
    ConfigRegister* r = s ? nullptr : cfg_findRegister(name.c_str());
    if (dollar) {
        if (s && cfg_setSetting(name.c_str(), dollar + 1)) program(s->cs_register, CFGW_BY_SETTINGS);
        return;
    }
    if (s) {
        for (uint32_t i = 0; s->cs_values && i < vec_size(s->cs_values); i++) {
            const ConfigValue* v = static_cast<const ConfigValue*>(vec_elementAt(s->cs_values, i));
            if (v->cv_value != value) continue;
            do_cmsgs(s, CFG_BY_VALUE, v, 0);
            program(s->cs_register, CFGW_BY_SETTINGS);
            return;
        }
    } else if (r) {
        cfg_setRegisterValue(r, value);
        program(r, CFGW_BY_SETTINGS);
    }
}

// The text after __LITCFG_ is an address, and the symbol's value replaces the entire register word
// rather than one setting's bits.
void from_litcfg_symbol(const char* text, uint64_t value) {
    uint64_t address = 0;
    ConfigRegister* r = cfg_parseNumber(text, &address) ? cfg_findRegisterAt(address) : nullptr;
    if (!r) {
        alert_raise(1354 /* "ignoring configuration programming of unimplemented register at %s" */, text);
        return;
    }
    // This test must precede the assignments below, which overwrite the old value and mark. A
    // register programmed to 0xFF and then given 0x3F raises 1373 and keeps 0x3F; repeating 0xFF
    // raises nothing.
    if (config_register_programmed(r) && r->cr_value != value)
        alert_raise(1373 /* "reprogramming configuration register at 0x%X" */, unsigned(address));
    r->cr_value = value;
    r->cr_state = CFG_REG_PROGRAMMED;
    program(r, CFGW_LITERAL);
}

// Writes only assembler comments describing each setting; the word itself is emitted by
// write_register. A setting marked CFG_BY_VALUE but lacking a choice is shown as an unprogrammed
// default.
void write_settings(FILE* out, const ConfigRegister* r) {
    for (uint32_t i = 0; r->cr_settings && i < vec_size(r->cr_settings); i++) {
        const ConfigSetting* s = static_cast<const ConfigSetting*>(vec_elementAt(r->cr_settings, i));
        const char* name = cfg_get_setting_name(s);
        std::fprintf(out, ";\t%s\n", s->cs_description ? s->cs_description : "");
        // The default branch isolates the setting's own bits before shifting: cr_default 0x2F with
        // cs_mask 0x30 leaves 0x20 for cfg_settingShiftDown.
        if (s->cs_state == CFG_BY_VALUE && s->cs_choiceValue)
            std::fprintf(out, ";\t%s = %s, %s\n", name, cfg_get_value_name(s->cs_choiceValue),
                         s->cs_choiceValue->cv_description ? s->cs_choiceValue->cv_description : "");
        else if (s->cs_state == CFG_BY_NUMBER)
            std::fprintf(out, ";\t%s = 0x%lX, user specified literal\n", name, (unsigned long)s->cs_choiceBits);
        else
            std::fprintf(out, ";\t%s = 0x%lX, unprogrammed default\n", name,
                         (unsigned long)cfg_settingShiftDown(s, r->cr_default & s->cs_mask));
    }
}

void write_register(FILE* out, uint64_t address, const ConfigRegister* r) {
    const char* name = cfg_register_name(r);
    std::fprintf(out, "\n; Config register %s%s@ 0x%lX\n", name ? name : "", name ? " " : "", (unsigned long)address);
    switch (config_register_state(r)) {
    // Reached for unprogrammed registers written because a neighbour in their group was programmed
    // or all words were requested. The alert is limited to registers that have settings to
    // specify.
    case CFGW_UNSPECIFIED:
        if (cfg_registerSettingCount(r))
            alert_raise(1311 /* "missing configuration setting for config word 0x%X; using default" */, unsigned(address));
        std::fputs(";\tunspecified using default value\n", out);
        break;
    case CFGW_LITERAL:
        std::fputs(";\tusing specified literal value\n", out);
        break;
    default:
        write_settings(out, r);
        break;
    }
    std::fputs("\n", out);
    // The word is written in every state, so an unspecified register still fills its place in the
    // group.
    write_config_word(out, address, r->cr_mask, r->cr_value);
}

}  // namespace

const char* cfgdata_path(const char* name) { return data_path(name, "cfgdata", "cfgdata"); }
const char* cfgmap_path(const char* name) { return data_path(name, "cfgmap", "cfgmap"); }
const char* cfgmap_pathIfPresent(const char* name) { return data_path(name, "cfgmap", "cfgmap", false); }

void config_from_symbols(Vector* symbols) {
    if (!cfg_isReady()) return;
    for (uint32_t i = 0; i < vec_size(symbols); i++) {
        const LinkSymbol* s = static_cast<LinkSymbol*>(vec_elementAt(symbols, i));
        if (std::strncmp(s->name, "__CFG_", 6) == 0) from_cfg_symbol(s->name + 6, s->value);
    }
    // Literal words go in a second pass so that they override settings for the same register,
    // whatever order the symbols arrive in.
    for (uint32_t i = 0; i < vec_size(symbols); i++) {
        const LinkSymbol* s = static_cast<LinkSymbol*>(vec_elementAt(symbols, i));
        if (std::strncmp(s->name, "__LITCFG_", 9) == 0) from_litcfg_symbol(s->name + 9, s->value);
    }
}

// Walks the sorted registers and writes whole layout groups, not single registers: one programmed
// member brings in its unprogrammed neighbours and padding for the gaps. Groups with no programmed
// member are left out unless kRuntimeConfig is set.
void cfg_make_psects(FILE* out) {
    if (!cfg_isReady()) return;
    cfg_load();
    cfg_sortRegisters();
    std::vector<ConfigRegister*> regs;
    while (ConfigRegister* r = cfg_nextRegister()) regs.push_back(r);
    if (regs.empty()) {
        std::fputs("\n", out);
        return;
    }
    const bool all_words = (drv().runtime & kRuntimeConfig) != 0;
    std::set<const ConfigRegister*> written;
    for (ConfigRegister* r : regs) {
        // An earlier register's group may already have covered this one; writing it again would
        // duplicate the word.
        if (written.count(r)) continue;
        // The layout in st is read just below, so this call has to come first for each register.
        set_config_layout(r);
        // Zero is replaced by 1 because a zero alignment would divide by zero and a zero delta
        // would repeat one address for the whole group.
        const uint32_t delta = st.delta ? st.delta : 1, align = st.alignment ? st.alignment : 1;
        // Rounds down to the group's start: address 0x2007 with alignment 4 gives 0x2004, and
        // count 4 with delta 1 then covers 0x2004 to 0x2007.
        const uint64_t first = r->cr_address - r->cr_address % align;
        std::vector<uint64_t> addresses;
        bool any_programmed = false;
        for (uint32_t k = 0; k < st.count; k++) {
            addresses.push_back(first + uint64_t(k) * delta);
            if (const ConfigRegister* g = cfg_findRegisterAt(addresses.back()))
                any_programmed |= config_register_programmed(g);
        }
        if (!any_programmed && !all_words) continue;
        for (uint64_t a : addresses) {
            const ConfigRegister* g = cfg_findRegisterAt(a);
            // An address with no register still gets a word, so the group has no holes.
            if (!g) {
                std::fputs("\n; Padding undefined space\n", out);
                write_padding_word(out, a);
                continue;
            }
            written.insert(g);
            write_register(out, a, g);
        }
    }
    std::fputs("\n", out);
}

void config_set_layout(uint32_t count, uint32_t delta, uint32_t alignment) {
    st.count = count;
    st.delta = delta;
    st.alignment = alignment;
}

// Uses find rather than indexing, so a query never adds a mark to the map.
int config_register_state(const ConfigRegister* reg) {
    auto it = st.marks.find(reg);
    return it == st.marks.end() ? CFGW_UNSPECIFIED : it->second.state;
}

bool config_register_programmed(const ConfigRegister* reg) {
    auto it = st.marks.find(reg);
    return it != st.marks.end() && it->second.programmed;
}

// Forgets marks, restores the one-word layout and lets 1364 be raised again; values stored in the
// registers themselves are not touched.
void config_reset() { st = ConfigState{}; }
