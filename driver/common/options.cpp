// Option handlers: what each option of the table does to the driver state,
// the hook rows' set-up steps, --help, and the device listings and pages.
#include "options.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

#include "alert.h"
#include "app.h"
#include "cfgdata.h"
#include "chipinfo.h"
#include "compiler_info.h"
#include "family.h"
#include "html.h"
#include "main.h"
#include "memclass.h"
#include "optable.h"
#include "osdep_path.h"
#include "qvdebug.h"
#include "qvt/pro/chip.h"
#include "reg.h"
#include "reports.h"
#include "strcache.h"
#include "util.h"

namespace {
// Holds the callback that options_setDriverSetup stores and sigint_hook runs. It stays null until
// one is registered, and the hook then has no further set-up to do.
struct OptionsState {
    driver_setup_fn driver_setup = nullptr;  // run from the first hook row
};
OptionsState opts;

const char* cleaned(const char* path) { return cache_take(osdep_cleanPath(path), path); }

// Text from device data, made safe to place in a page.
const char* html_text(const char* text) { return HTML_escape(text); }

// ---- per-option steps ---------------------------------------------------------

void error_option(const char* arg) {
    DriverState& d = drv();
    // Formatted messages are switched on even when no file is named, so the bare option changes
    // the message style and leaves the error stream as it was.
    d.formats_set = 1;
    alert_setUseFormats(1);
    if (!arg) return;
    FILE* f = nullptr;
    const char* name = arg;
    // A leading '+' asks for appending: "+err.txt" gives the name "err.txt", while a lone "+"
    // names no file and returns with only the formats switched on.
    if (arg[0] == '+') {
        if (!arg[1]) return;
        name = arg + 1;
    }
    util_checkOutput(name);
    if (name != arg) {
        // Mode "r+" keeps the old contents but fails on a file that does not exist yet. The fopen
        // with "w" further down then creates it, and is also the path that truncates for a name
        // without '+'.
        f = std::fopen(name, "r+");
        if (f) std::fseek(f, 0, SEEK_END);
    }
    if (!f) f = std::fopen(name, "w");
    if (!f) alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "error", name);
    // The previous stream is closed only once the new one is open, so repeating the option leaves
    // one error stream, that of the last file named.
    if (d.error_stream) std::fclose(d.error_stream);
    d.error_stream = f;
}

void format_option(uint32_t id, const char* arg) {
    DriverState& d = drv();
    d.formats_set = 1;
    if (!arg) return;
    // The state keeps this pointer after the handler returns, so it holds the cached copy rather
    // than the argument itself.
    const char* text = cache_string(arg);
    const char* var = nullptr;
    switch (id) {
    case OPT_ERRFORMAT: d.err_format = text; var = "OBC_ERR_FORMAT"; break;
    case OPT_WARNFORMAT: d.warn_format = text; var = "OBC_WARN_FORMAT"; break;
    default: d.msg_format = text; var = "OBC_MSG_FORMAT"; break;
    }
    // The format is also exported, replacing any value already in the environment, so that
    // programs started by the driver inherit it.
    setenv(var, text, 1);
    alert_setUseFormats(1);
    // The three formats are handed over together, so one set by an earlier option stays in force
    // when another is changed.
    alert_setFormats(d.err_format, d.warn_format, d.msg_format);
}

void pass_option_file(option_desc* row, const char* arg) {
    DriverState& d = drv();
    // The argument has the form "application,file" and is split at its first comma; later commas
    // belong to the file name.
    const char* comma = std::strchr(arg, ',');
    if (!comma) alert_fatal(904 /* "illegal format specified in \"%s\" option" */, option_display_name(row));
    std::string app(arg, size_t(comma - arg));
    const bool get = row->id == OPT_GETOPTION;
    // Reading options covers the passes from 0 to PASS_CLANG and setting them covers 0 to
    // PASS_STOWR, so the order of the PASS_ values decides which tools each option can reach.
    const uint32_t last = get ? PASS_CLANG : PASS_STOWR;
    for (uint32_t p = 0; p <= last; p++) {
        // Part of a tool's name is enough, and the first pass that contains it wins. The test for
        // an empty name is needed because strstr finds an empty string in every name, which would
        // select pass 0.
        if (!app.empty() && std::strstr(pass_tool_name(p), app.c_str())) {
            d.option_files[p] = cache_string(comma + 1);
            if (get) {
                d.get_mode = 1;
                d.quiet = 1;
            } else {
                d.set_mode = 1;
            }
            return;
        }
    }
    alert_fatal(905 /* "illegal application specified in \"%s\" option" */, option_display_name(row));
}

void chip_option(const char* name) {
    DriverState& d = drv();
    // A re-selection empties the spaces for the new chip's classes; they are
    // filled again at once, so they stay in the summaries (the cleared flag
    // that freeing sets would hide program and data memory from every report).
    for (MemorySpace* s = d.spaces; s; s = s->ms_next) {
        free_space_classes(s);
        s->ms_cleared = 0;
    }
    // The old chip is released before the new one is read, so pointers into its data must not be
    // kept across a change of chip.
    if (d.chip) chipinfo_free(d.chip);
    d.chip = chipinfo_readChip(d.ini_dir, name);
    if (!d.chip) alert_fatal(922 /* "chip \"%s\" not present in chipinfo file \"%s\"" */, name,
                             chipinfo_currentFile() ? chipinfo_currentFile() : "");
    if (d.maxizor) chip_setupMemory(d.chip);
    // The classes were emptied above and are filled from the chip just read, so this has to come
    // after d.chip is set.
    classes_from_chip();
}

void symbol_option(const char* arg) {
    DriverState& d = drv();
    d.sym_flag = 1;
    if (arg) {
        // "off" in either case turns symbols off. Another argument is taken as the name of the
        // symbol file and checked as an output first, while the bare option only sets the flag.
        if (strcasecmp(arg, "off") == 0) d.sym_flag = 0;
        else d.sym_name = cache_string(util_checkOutput(arg));
    }
    // A default is chosen only when a chip is already selected and no count has been set: 4 for
    // ARCH_ZOR18V, 1 for the others. A value set earlier is kept.
    if (d.chip && d.undefints == 0)
        d.undefints = chipinfo_isArch(d.chip, ARCH_ZOR18V) ? 4 : 1;
}

void ident_length_option(const char* arg) {
    DriverState& d = drv();
    // Both "=64" and "64" are accepted, since the argument may arrive with its equals sign.
    const char* t = arg[0] == '=' ? arg + 1 : arg;
    long n = std::strtol(t, nullptr, 10);
    // Text without digits converts to 0 and so fails the range check as well. "64" is kept, while
    // "20" or "abc" gives message 2046 and a length of 255.
    if (n < 31 || n > 255) {
        alert_raise(2046 /* "identifier length must be between %u and %u; using default length %u" */,
                    31u, 255u, 255u);
        n = 255;
    }
    d.ident_len = uint32_t(n);
}

// The list stores the pointer, so the text is cached. A missing argument still adds an entry, an
// empty string.
void extra_option(Vector* list, const char* arg) { vec_add(list, cache_string(arg ? arg : "")); }

void link_option(const char* arg) {
    DriverState& d = drv();
    const char* t = cache_string(arg ? arg : "");
    // Text starting with '-' is an option for the linker and is checked for naming an output.
    // Other text is a library, which goes on both the link list and the code generator list.
    if (t[0] == '-') {
        util_checkLinkerOutput(t);
        vec_add(d.linker_options, t);
    } else {
        vec_add(d.link_libs, t);
        vec_add(d.cg_libs, t);
    }
}

void lkrmac_option(const char* arg) {
    // A macro without a value is defined as 0, not as the 1 that a preprocessor's own -D gives:
    // "SIZE=8" becomes "-DSIZE=8" and "SIZE" becomes "-DSIZE=0".
    const char* t = std::strchr(arg, '=') ? cache_sprintf("-D%s", arg) : cache_sprintf("-D%s=0", arg);
    vec_add(drv().lkrmac, t);
}

void define_option(uint32_t id, const char* arg) {
    DriverState& d = drv();
    const char letter = id == OPT_D ? 'D' : id == OPT_I ? 'I' : 'U';
    // The option is rebuilt with its letter for the preprocessor, in the order given, so a later
    // -U can undo an earlier -D.
    vec_add(d.pp_options, cache_sprintf("-%c%s", letter, arg));
    if (id != OPT_D) return;
    const char* eq = std::strchr(arg, '=');
    // Only the name is recorded: "SIZE=8" is entered as "SIZE", cut at the first '='.
    compiler_info_addMacro(eq ? cache_substring(arg, unsigned(eq - arg)) : arg, nullptr);
    // The comparison covers seven characters, so "__DEBUG=1" sets the flag and so does a longer
    // name that begins with "__DEBUG".
    if (std::strncmp(arg, "__DEBUG", 7) == 0) d.debug_macro = 1;
}

// Counts the hexadecimal digits at the start of the text. The terminating null is not a digit, so
// the scan stops there at the latest, and the result is 0 for empty text.
int hex_digits(const char* s) {
    int n = 0;
    while (std::isxdigit((unsigned char)s[n])) n++;
    return n;
}

void serial_option(option_desc* row, const char* arg) {
    DriverState& d = drv();
    d.serial_text = cache_string(arg);
    const int digits = hex_digits(arg);
    // The 18 family counts bytes, the others 14-bit words of up to 4 digits.
    d.serial_size = d.code_space && d.code_space->ms_unit == MEM_UNIT_WORD ? uint32_t((digits + 3) / 4)
                                                                            : uint32_t(digits / 2);
    const char* at = std::strchr(arg, '@');
    // Without '@' the text and size are recorded, but no address is set and no memory is reserved.
    if (!at) return;
    char* end = nullptr;
    d.serial_addr = std::strtoull(at + 1, &end, 16);
    // The reserved range includes both ends: size 2 at 1F0 removes 1F0 to 1F1. A size of 0 would
    // put the end before the start, so nothing is removed then.
    if (d.serial_size > 0)
        remove_memory_range(row, uint32_t(d.serial_addr), uint32_t(d.serial_addr + d.serial_size - 1));
}

// ---- device listings ----------------------------------------------------------

struct ListState {
    bool html = false;
    int cells = 0;
};

bool listed(ChipInfo* chip) {
    return chip->c_make && std::strcmp(chip->c_make, "KORVEL") == 0 && !skip_chip(chip);
}

int list_one(void* user, ChipInfo* chip) {
    ListState* ls = static_cast<ListState*>(user);
    if (!listed(chip)) return 0;
    print_chip_entry(nullptr, chip);
    // The text entry has been printed by now; the table cell is an addition, and only when
    // chip_listing managed to open the page.
    if (ls->html) {
        const char* name = html_text(chip->c_name);
        // Test chips get no page of their own from support_page, so their cell is a plain name.
        // The lower-case file name in the link must match the path that support_page builds.
        if (chipinfo_isTestChip(chip)) HTML_cell("%s", name);
        else HTML_cell("<a href=\"chips/%s.html\">%s</a>", html_text(cache_toLower(chip->c_name)), name);
        ls->cells++;
    }
    return 0;
}

bool make_chips_dir() {
    DriverState& d = drv();
    if (osdep_isDir("chips")) return true;
    if (::mkdir("chips", 0777) == 0) return true;
    // support_page asks for the directory once per chip, so the flag keeps a failure from raising
    // the same message for the whole device list.
    if (!d.chips_dir_made) {
        d.chips_dir_made = 1;
        alert_raise(1180 /* "directory \"%s\" does not exist" */, "chips");
    }
    return false;
}

const ConfigSetting* setting_at(Vector* v, uint32_t i) {
    return static_cast<const ConfigSetting*>(vec_elementAt(v, i));
}

const char* joined_names(Vector* names) {
    std::string out;
    // The loop starts at 1 because the first entry is the main name and only the others are
    // aliases: A, B, C gives "B,C". A null vector or a single name gives an empty string.
    for (uint32_t i = 1; names && i < vec_size(names); i++) {
        if (i > 1) out += ",";
        out += static_cast<const char*>(vec_elementAt(names, i));
    }
    return cache_string(out.c_str());
}

void write_config_examples() {
    ConfigRegister* example = nullptr;
    cfg_load();
    // The first register with at least two settings is chosen, so that the examples can show a
    // comma-separated list. With none, the page keeps its headings and the function returns before
    // any example.
    for (ConfigRegister* r; (r = cfg_nextRegister());)
        if (!example && cfg_registerSettingCount(r) >= 2) example = r;
    HTML_heading(2, "#pragma config Usage");
    HTML_heading(3, "#pragma config &lt;setting&gt;=&lt;named value&gt;");
    if (!example) return;
    Vector* settings = example->cr_settings;
    std::string pairs, literal;
    // Starts from the register's default, so bits that belong to none of the settings shown keep
    // their default value in the whole-register example.
    uint64_t merged = example->cr_default;
    for (uint32_t i = 0; i < vec_size(settings); i++) {
        const ConfigSetting* s = setting_at(settings, i);
        // A setting without values is left out of both lists, which keeps the named form and the
        // literal form in step.
        if (!s->cs_values || vec_size(s->cs_values) == 0) continue;
        const ConfigValue* v = static_cast<const ConfigValue*>(vec_elementAt(s->cs_values, 0));
        if (v->cv_description)
            HTML_printf("// %s: %s<br>\n", html_text(cfg_get_setting_name(s)), html_text(v->cv_description));
        if (!pairs.empty()) pairs += ", ";
        pairs += cache_sprintf("%s = %s", html_text(cfg_get_setting_name(s)), html_text(cfg_get_value_name(v)));
        if (!literal.empty()) literal += ", ";
        // The literal form prints the value after cfg_settingShiftDown, whereas the merge below
        // uses cv_value as it lies in the register.
        literal += cache_sprintf("%s = 0x%lX", html_text(cfg_get_setting_name(s)),
                                 (unsigned long)cfg_settingShiftDown(s, v->cv_value));
        // Replaces only the bits under this setting's mask. With merged 0xFF, mask 0x0C and value
        // 0x04, the masked word is 0xF3 and the result 0xF7.
        merged = (merged & ~s->cs_mask) | (v->cv_value & s->cs_mask);
    }
    HTML_printf("#pragma config %s<br>\n", pairs.c_str());
    HTML_heading(3, "#pragma config &lt;setting&gt;=&lt;literal constant&gt;");
    HTML_printf("#pragma config %s<br>\n", literal.c_str());
    HTML_heading(3, "#pragma config &lt;register&gt;=&lt;literal constant&gt;");
    HTML_printf("#pragma config %s = 0x%lX<br>\n", html_text(cfg_register_name(example)), (unsigned long)merged);
    // Each walk with cfg_nextRegister is preceded by cfg_load, because the walk takes no position
    // argument and the loop above ran it to its end.
    cfg_load();
    for (ConfigRegister* r; (r = cfg_nextRegister());) {
        const char* name = cfg_register_name(r);
        // Looks for a register that has no settings and whose name starts with 'I'. One such line
        // is enough for the example, so the search ends there.
        if (cfg_registerSettingCount(r) == 0 && name && name[0] == 'I') {
            HTML_printf("// IDLOC @ 0x%lX<br>\n", (unsigned long)r->cr_address);
            HTML_printf("#pragma config %s = 0x%lX<br>\n", html_text(name), (unsigned long)r->cr_default);
            break;
        }
    }
}

void write_config_settings() {
    HTML_anchor("settings");
    HTML_heading(2, "#pragma config Settings");
    cfg_load();
    for (ConfigRegister* r; (r = cfg_nextRegister());) {
        std::string head = cache_sprintf("Register: %s @ 0x%lX", html_text(cfg_register_name(r)),
                                         (unsigned long)r->cr_address);
        // The first name is already in the heading, so aliases are added only when there are at
        // least two names.
        if (r->cr_names && vec_size(r->cr_names) > 1)
            head += cache_sprintf("(aliases: %s)", html_text(joined_names(r->cr_names)));
        HTML_heading(3, cache_string(head.c_str()));
        for (uint32_t i = 0; r->cr_settings && i < vec_size(r->cr_settings); i++) {
            const ConfigSetting* s = setting_at(r->cr_settings, i);
            // Each setting has a table of its own. Three cells describe the setting and three more
            // follow for each of its values, matching the 3 given here, so cells must be added or
            // removed in threes.
            HTML_beginTable(3);
            HTML_cell("<b>%s =</b>", html_text(cfg_get_setting_name(s)));
            HTML_cell("%s", html_text(s->cs_description));
            HTML_cell("%s", html_text(joined_names(s->cs_names)));
            for (uint32_t j = 0; s->cs_values && j < vec_size(s->cs_values); j++) {
                const ConfigValue* v = static_cast<const ConfigValue*>(vec_elementAt(s->cs_values, j));
                HTML_cell("%s", html_text(cfg_get_value_name(v)));
                HTML_cell("%s", html_text(v->cv_description));
                HTML_cell("%s", html_text(joined_names(v->cv_names)));
            }
            HTML_endTable();
        }
    }
}

int support_page(void*, ChipInfo* chip) {
    if (!listed(chip) || chipinfo_isTestChip(chip)) return 0;
    if (!make_chips_dir()) return 0;
    const char* lower = cache_toLower(chip->c_name);
    const char* path = cache_sprintf("chips/%s.html", lower);
    // A page that cannot be opened is passed over, and the listing goes on with the next chip.
    if (!HTML_openFile(path, html_text(chip->c_name), " Support Information", nullptr)) return 0;
    HTML_anchor("top");
    const char* dat = reg_instdir(REG_DAT);
    // Names this chip's configuration file, or null when there is no data directory. It must come
    // before the two writers, which take no chip and get their registers from state shared through
    // the cfg calls.
    cfg_free(dat ? cache_sprintf("%s/cfgdata/%s.cfgdata", dat, lower) : nullptr);
    write_config_examples();
    HTML_link("#top", nullptr, "Back to top");
    write_config_settings();
    HTML_link("#top", nullptr, "Back to top");
    irq_table_html(chip);
    HTML_link("#top", nullptr, "Back to top");
    HTML_end();
    return 0;
}

void chip_listing(bool html) {
    DriverState& d = drv();
    print_banner(nullptr);
    print_chip_list_header();
    ListState ls;
    ls.html = html;
    if (html && HTML_openFile("chipinfo.html", "Korvel RAVIK QVT C Compiler ", "Supported Devices ", nullptr)) {
        HTML_heading(1, "Korvel RAVIK QVT C Compiler supported devices");
        HTML_beginTable(5);
    } else {
        // When the page cannot be opened the listing falls back to text alone. Clearing the flag
        // keeps list_one from writing cells and skips the pages per chip.
        ls.html = false;
    }
    chipinfo_loadAll(d.ini_dir, &ls, list_one);
    end_chip_list();
    if (ls.html) {
        HTML_endTable();
        HTML_end();
        // The chip pages need a second pass after chipinfo.html has ended. The HTML calls take no
        // page handle, so one page has to be finished before the next is opened.
        chipinfo_loadAll(d.ini_dir, nullptr, support_page);
    }
}

int raw_line(void*, ChipInfo* chip) {
    alert_printf("%s:", chip->c_name);
    return 0;
}

int dump_line(void*, ChipInfo* chip) {
    // Needs drv().chip_dump to be open; the OPT_CHIPINFODUMP case opens it before the walk and
    // closes it afterwards.
    std::fprintf(drv().chip_dump, "%s\n", chip->c_name);
    return 0;
}

// ---- --help -------------------------------------------------------------------

const char* help_text_of(const option_desc* row) {
    std::string t = option_display_name(row);
    if (row->flags & (OPT_ARG_REQUIRED | OPT_ARG_OPTIONAL)) {
        const bool optional = (row->flags & OPT_ARG_OPTIONAL) != 0;
        // The brackets enclose the equals sign too, because it is left out together with the
        // argument. A long option with a number shows "name=number" when it is required and
        // "name<=number>" when it is optional.
        if (optional) t += "<";
        if (option_has_long_name(row)) t += "=";
        t += row->kind == OPT_KIND_NUMBER ? "number" : row->kind == OPT_KIND_HEX ? "value" : "argument";
        if (optional) t += ">";
    }
    return cache_string(t.c_str());
}

void print_option_list(option_desc* table) {
    std::vector<option_desc*> rows;
    // The table ends at the row whose priority is 0. Pointers are collected and sorted, so the
    // table itself keeps its order.
    for (option_desc* r = table; r->priority; r++) rows.push_back(r);
    std::stable_sort(rows.begin(), rows.end(), [](const option_desc* a, const option_desc* b) {
        // Rows without a name sort first, and two of them count as equal, which gives
        // std::stable_sort the consistent ordering it needs and keeps strcmp away from null. The
        // print loop then skips them.
        if (!a->name || !b->name) return !a->name && b->name;
        return std::strcmp(a->name, b->name) < 0;
    });
    alert_printf("\nCompiler Options:\n");
    for (option_desc* r : rows) {
        if (!r->name || !r->help || !r->help->short_text) continue;
        alert_printf(" %-2s   %-30s %s", (r->flags & OPT_STOPS) ? "!" : "", help_text_of(r), r->help->short_text);
    }
    alert_printf("\n ! Compilation stops after processing this option\n\n"
                 "Help for a specific option can be obtained by specifying an argument to %s.\n",
                 "--help");
}

void print_option_help(option_desc* row) {
    alert_printf("%s%s%s\n", option_display_name(row), row->help && row->help->short_text ? ": " : "",
                 row->help && row->help->short_text ? row->help->short_text : "");
    alert_printf("%s", row->help && row->help->long_text ? row->help->long_text : "");
    if (!row->keywords) return;
    alert_printf("%s\n", row->kind == OPT_KIND_CHOICE ? "This option may have one of the following arguments:"
                         : row->kind == OPT_KIND_SET ? "This option may have any of the following arguments:"
                                                     : "The argument to this option must be one of the following:");
    for (const option_keyword* k = row->keywords; k->names; k++) {
        // A keyword without help text is still accepted by the option but is not shown to the
        // user.
        if (!k->help) continue;
        std::string names = k->names;
        // A keyword with a buffer takes text of its own, so ":argument" is added unless its names
        // already contain a colon.
        if (k->buffer && names.find(':') == std::string::npos) names += ":argument";
        alert_printf(" %c  %-20s %s", (k->flags & KW_SELECTED) ? '*' : ' ', names.c_str(), k->help);
    }
    // Only a set can combine its keywords, so only there do "all" and "none" make sense. The other
    // kinds offer just "default".
    if (row->kind == OPT_KIND_SET) {
        alert_printf("%s", "");
        alert_printf("    %-20s %s", "all", "All of the above");
        alert_printf("    %-20s %s", "none", "None of the above");
        alert_printf("    %-20s %s\n", "default", "Default values (*)");
    } else {
        alert_printf("%s", "");
        alert_printf("    %-20s %s\n", "default", "Default value (*)");
    }
}
}  // namespace

namespace {
// The reader of the command line hands its --qvdebug arguments to the
// trace facility itself; parsing one of them again would be "extra".
bool handed_to_trace(const char* arg) {
    // Rebuilds the option as one word, so "x" is compared as "--qvdebug=x" with whole command-line
    // words. An argument that came from elsewhere finds no match and is parsed in the usual way.
    const std::string word = std::string("--qvdebug=") + (arg ? arg : "");
    Vector* args = drv().args;
    for (uint32_t i = 0; args && i < vec_size(args); i++)
        if (word == static_cast<const char*>(vec_elementAt(args, i))) return true;
    return false;
}
}  // namespace

// Must be called before the hook rows run, because sigint_hook reads the pointer once, at the time
// it runs.
void options_setDriverSetup(driver_setup_fn fn) { opts.driver_setup = fn; }

void option_handler(option_desc* row, const char* arg) {
    DriverState& d = drv();
    // Rows are told apart by id alone, and an id without a case is ignored. Many cases only record
    // a value in the driver state, so what they do depends on the rows handled before and after
    // them.
    switch (row->id) {
    case OPT_E: error_option(arg); break;
    case OPT_ERRFORMAT: case OPT_WARNFORMAT: case OPT_MSGFORMAT: format_option(row->id, arg); break;
    case OPT_CHIPINFO: chip_listing(false); break;
    case OPT_CHIPINFOHTML: chip_listing(true); break;
    case OPT_VER: case OPT_VERSION: print_banner(nullptr); break;
    case OPT_NOEXEC: d.noexec = 1; d.get_mode = 1; break;
    case OPT_MEMMAP: {
        print_banner(nullptr);
        // The file is opened before the memory model is built, so a wrong name ends the run before
        // any of that work.
        FILE* f = std::fopen(arg, "r");
        if (!f) alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "map", arg);
        // This row runs before the memory-model row: the device's classes
        // are made here, so that the map's psects find their classes, and
        // the family's psects give them their units and descriptions.
        // The family then hides what its summary after a link leaves out
        // (such as the data stack of a compiled-stack program).
        if (d.chip) {
            build_memory_model();
            declare_psects();
            prepare_memory_summary();
        }
        read_map_file(f, &d.spaces);
        std::fclose(f);
        write_usage_maps(d.spaces, 0);
        break;
    }
    case OPT_GETOPTION: case OPT_SETOPTION: pass_option_file(row, arg); break;
    case OPT_CHIP: chip_option(arg); break;
    case OPT_G: symbol_option(arg); break;
    // Preprocessing alone also sets compile_only, as does the --pass1 case below, so code that
    // only asks whether to stop before linking need not know both modes.
    case OPT_PRE: d.preprocess_only = 1; d.compile_only = 1; break;
    case OPT_PASS1: d.pcode_only = 1; d.compile_only = 1; break;
    case OPT_D: case OPT_I: case OPT_U: define_option(row->id, arg); break;
    case OPT_L: link_option(arg); break;
    case OPT_A: extra_option(d.asm_options, arg); break;
    case OPT_W: extra_option(d.travon_options, arg); break;
    case OPT_Z: extra_option(d.macrox_options, arg); break;
    case OPT_R: extra_option(d.clang_options, arg); break;
    case OPT_T: extra_option(d.stowr_options, arg); break;
    case OPT_M: d.map_flag = 1; if (arg) d.map_name = cache_string(util_checkOutput(arg)); break;
    case OPT_HTML: alert_raise(1428 /* "\"%s\" is not supported; this feature will be ignored" */, "--html"); break;
    case OPT_N: ident_length_option(arg); break;
    case OPT_O: set_output_name(arg); d.output_named = 1; break;
    case OPT_OUTDIR:
        set_output_dir(arg);
        // The output directory also serves for object files unless an object directory is already
        // set. A later --objdir still replaces it, and a second --outdir leaves it alone.
        if (!d.obj_dir) d.obj_dir = d.output_dir;
        break;
    case OPT_OBJDIR:
        if (!osdep_isDir(arg)) alert_fatal(1180 /* "directory \"%s\" does not exist" */, arg);
        d.obj_dir = cache_string(arg);
        break;
    case OPT_STRICT:
        alert_raise(913 /* "\"%s\" option can cause compiler errors in some standard header files" */, "--strict");
        d.strict = 1;
        break;
    case OPT_V:
        // The counter rises with each use, but the options file is reported only the first time,
        // while the old count is still 0.
        if (d.verbose++ == 0 && obopt_optionsFileRead())
            alert_printf("options read from %s", obopt_optionsFileRead());
        break;
    case OPT_CHIPINFORAW: chipinfo_loadAll(d.ini_dir, nullptr, raw_line); break;
    case OPT_CHIPINFODUMP: {
        const char* name = arg ? arg : "";
        d.chip_dump = std::fopen(name, "w");
        if (!d.chip_dump) alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "error", name);
        chipinfo_loadAll(d.ini_dir, nullptr, dump_line);
        std::fclose(d.chip_dump);
        d.chip_dump = nullptr;
        // No break follows, so this case relies on driver_exit not returning; control would
        // otherwise run on into the next case.
        driver_exit(0);
    }
    case OPT_FILL: d.fill_text = cache_string(arg); break;
    case OPT_SERIAL: serial_option(row, arg); break;
    case OPT_CHECKSUM: checksum_option(arg); break;
    case OPT_LANG:
        if (arg) lang_fromName(arg);
        // Messages are initialised again even when no language is named.
        alert_init();
        break;
    case OPT_METADATA: d.metadata_path = cleaned(arg); break;
    case OPT_SUMMARYDIR: d.summary_dir = arg ? cleaned(arg) : ""; break;
    case OPT_SUMMARYCMP: d.summary_cmp = cleaned(arg); break;
    case OPT_INFOFILE: d.info_file = cleaned(arg); break;
    case OPT_DEPFILE: d.dep_file = cleaned(arg); break;
    case OPT_DFP:
        d.dfp_dir = cleaned(arg);
        // The data directory moves to "zor" under the given path, and ini_dir is then derived from
        // the new setting. Chips are read through ini_dir, so this must take effect before a chip
        // is selected from the pack.
        if (!reg_set_path(REG_DAT, cache_pathJoin(d.dfp_dir, "zor")))
            alert_fatal(1180 /* "directory \"%s\" does not exist" */, arg);
        d.ini_dir = cache_pathJoin(reg_instdir(REG_DAT), "ini");
        break;
    case OPT_MEMORYSUMMARY: d.summary |= 0x20; break;
    case OPT_QVDEBUG:
        if (!handed_to_trace(arg)) qvdebug_parseOptions(arg);
        // The arguments are traced after parsing, so that flags switched on by this very option
        // already count.
        if (qvdebug_flags() && d.args) qvdebug_traceArgs(d.args);
        break;
    case OPT_QVTCC: d.legacy_names = 0; d.front_end = 1; break;
    case OPT_LKRMAC: lkrmac_option(arg); break;
    default: break;
    }
}

namespace {

// ---- --checksum= ----------------------------------------------------------------
// The items after the addresses: keyword=value, each keyword without regard
// to case; a value must be a number that ends its item.
bool number_ends(const char* start, const char* end) { return end != start && *end == '\0'; }

// The item's value as a number in `base` that must end the item; the item
// is refused otherwise.
long item_signed(OptWord& w, int base) {
    char* e = nullptr;
    const long v = std::strtol(w.value, &e, base);
    w.refused = !number_ends(w.value, e);
    return v;
}
unsigned long long item_unsigned(OptWord& w, int base) {
    char* e = nullptr;
    const unsigned long long v = std::strtoull(w.value, &e, base);
    w.refused = !number_ends(w.value, e);
    return v;
}

void ck_width(ChecksumSpec& c, OptWord& w) {
    // The width may be negative. Its sign stays in the state, and checksum_size uses the absolute
    // value.
    c.width = int32_t(item_signed(w, 10));
    c.width_given = 1;
}
// Base 0 accepts decimal, octal and 0x forms. A negative number is stored unsigned, and
// checksum_size casts it back, so -9 is still -9 there.
void ck_algorithm(ChecksumSpec& c, OptWord& w) { c.algorithm = uint32_t(item_signed(w, 0)); }
void ck_offset(ChecksumSpec& c, OptWord& w) { c.offset = item_unsigned(w, 16); }
// code=HEX[.REPEAT]: one to eight hexadecimal digits.
void ck_code(ChecksumSpec& c, OptWord& w) {
    const char* v = w.value;
    const int n = hex_digits(v);
    w.refused = n < 1 || n > 8;
    if (w.refused) return;
    // The digits are kept as text, so leading zeros survive and the number of bytes follows from
    // the length: "0034" is two bytes, "34" is one.
    c.code.assign(v, size_t(n));
    c.code_given = 1;
    if (v[n] != '.') {
        w.refused = v[n] != '\0';
        return;
    }
    char* e = nullptr;
    c.code_repeat = uint32_t(std::strtoul(v + n + 1, &e, 10));
    w.refused = !number_ends(v + n + 1, e);
}
void ck_polynomial(ChecksumSpec& c, OptWord& w) { c.polynomial = item_unsigned(w, 16); }
void ck_revword(ChecksumSpec& c, OptWord& w) { c.revword = uint32_t(item_unsigned(w, 10)); }
// skip=COUNT[.VALUE]
void ck_skip(ChecksumSpec& c, OptWord& w) {
    char* e = nullptr;
    c.skip_count = uint32_t(std::strtoul(w.value, &e, 10));
    // Covers an item without a dot: "skip=4" sets the count to 4 and leaves the value as it was,
    // while "skip=4.255" goes on to set the value to 255. Text with no digits is refused.
    if (e == w.value || *e != '.') {
        w.refused = !number_ends(w.value, e);
        return;
    }
    const char* value = e + 1;
    c.skip_value = uint32_t(std::strtoul(value, &e, 10));
    w.refused = !number_ends(value, e);
}

// Each prefix includes its '=', so a handler's value starts with the text to be parsed. A new
// keyword needs a row here and a handler that sets w.refused for bad text.
constexpr OptRow<ChecksumSpec> kChecksumItems[] = {
    {"width=", OPTK_PREFIX, OPTF_NOCASE, ck_width},       {"algorithm=", OPTK_PREFIX, OPTF_NOCASE, ck_algorithm},
    {"offset=", OPTK_PREFIX, OPTF_NOCASE, ck_offset},     {"code=", OPTK_PREFIX, OPTF_NOCASE, ck_code},
    {"polynomial=", OPTK_PREFIX, OPTF_NOCASE, ck_polynomial}, {"revword=", OPTK_PREFIX, OPTF_NOCASE, ck_revword},
    {"skip=", OPTK_PREFIX, OPTF_NOCASE, ck_skip},
};

const char* skip_blanks(const char* p) {
    while (*p == ' ' || *p == '\t') p++;
    return p;
}

// START-END@DEST, each hexadecimal, blanks allowed around '-' and '@': the
// text after them, or null after the message of the address that is bad.
const char* checksum_addresses(const char* spec, ChecksumSpec& c) {
    const char* p = spec;
    char* end = nullptr;
    c.start = std::strtoull(p, &end, 16);
    if (end == p) {
        alert_raise(1241 /* "bad start address in %s" */, "--checksum");
        return nullptr;
    }
    p = skip_blanks(end);
    // A missing '-' replaces the rest with an empty string, so the digit test below reports a
    // missing separator and a missing address alike. The '@' is treated in the same way.
    p = skip_blanks(*p == '-' ? p + 1 : "");
    // strtoull would also accept a sign or other white space, so a digit is demanded first.
    if (!std::isxdigit((unsigned char)*p)) {
        alert_raise(1242 /* "bad end address in %s" */, "--checksum");
        return nullptr;
    }
    c.end = std::strtoull(p, &end, 16);
    p = skip_blanks(end);
    p = skip_blanks(*p == '@' ? p + 1 : "");
    if (!std::isxdigit((unsigned char)*p)) {
        alert_raise(1243 /* "bad destination address in %s" */, "--checksum");
        return nullptr;
    }
    c.dest = std::strtoull(p, &end, 16);
    // Points just behind the destination. "0-FFD@FFE,width=2" gives start 0, end 0xFFD and
    // destination 0xFFE, and returns ",width=2".
    return end;
}

// The ",keyword=value" items; 1236 names each one that is unknown or bad.
void checksum_items(const char* p, ChecksumSpec& c) {
    while (*p == ',') {
        const char* item = p + 1;
        const char* next = std::strchr(item, ',');
        std::string text = next ? std::string(item, size_t(next - item)) : std::string(item);
        // Moves to the next comma, or to the end of the text after the last item, so a refused
        // item is reported and the ones after it are still read.
        p = next ? next : item + text.size();
        if (optable_take(c, kChecksumItems, text.c_str()) != OPTR_TAKEN)
            alert_raise(1236 /* "invalid argument to %s: %s" */, "--checksum", text.c_str());
    }
}

// The bytes the result takes at the destination, in the code space's units.
uint32_t checksum_size(const DriverState& d, const ChecksumSpec& c) {
    uint32_t size = 2;
    // A given width overrides the size that the algorithm implies, whichever order the two items
    // came in.
    if (c.width_given) {
        size = uint32_t(c.width < 0 ? -c.width : c.width);
    } else {
        switch (int32_t(c.algorithm)) {
        case -9: case -7: case 7: case 9: size = 2; break;
        case -8: case 8: size = 4; break;
        case 10: size = 32; break;
        default: size = 2; break;
        }
    }
    if (size == 0) return 0;
    // Code bytes are added once for each full group of code_repeat result bytes. Width 4 with code
    // "34" and repeat 2 adds 1 * (4 / 2) = 2, giving 6 bytes, or 3 in word units. A repeat of 0
    // adds nothing and avoids dividing by zero.
    if (c.code_given && c.code_repeat)
        size += uint32_t(c.code.size() / 2) * (size / c.code_repeat);
    if (d.code_space && d.code_space->ms_unit == MEM_UNIT_WORD) size /= 2;
    return size;
}

}  // namespace

void checksum_option(const char* spec) {
    DriverState& d = drv();
    ChecksumSpec& c = d.checksum;
    c.text = cache_string(spec);
    const char* rest = checksum_addresses(spec, c);
    // The message has been given already; returning here leaves the fill setting and the memory
    // ranges untouched.
    if (!rest) return;
    checksum_items(rest, c);
    // Unused locations in the summed range need a known value, so a fill over start to end is
    // supplied unless one was given. A --fill handled later replaces it.
    if (!d.fill_text)
        d.fill_text = cache_sprintf("%s@0x%lX:0x%lX", default_fill_value(), (unsigned long)c.start,
                                    (unsigned long)c.end);
    const uint32_t size = checksum_size(d, c);
    // A size of 0 would make the end of the range dest - 1, so no memory is removed.
    if (size == 0) return;
    // Only the specification is passed in, but remove_memory_range needs the option's row, so it
    // is looked up by id.
    option_desc* row = option_find_by_id(option_table(), OPT_CHECKSUM);
    remove_memory_range(row, uint32_t(c.dest), uint32_t(c.dest + size - 1));
}

void setup_option(option_desc*, const char* arg) {
    print_banner(nullptr);
    // The installation directory cannot be overridden in this system, so
    // without a directory there is nothing to set up.
    const char* dir = arg ? arg : "";
    if (!osdep_isDir(dir)) {
        alert_typed(1180, "E", "Directory \"%s\" does not exist.", dir);
        alert_raise(883 /* "Setup failed." */);
        std::fflush(stdout);
        // Failure leaves through std::exit with status 8, and nothing has been saved at this
        // point.
        std::exit(8);
    }
    reg_saveInstdir(dir);
    alert_init();
    alert_raise(881 /* "setup succeeded" */);
    driver_exit(0);
}

void help_option(option_desc* row, const char* arg) {
    option_desc* table = option_table();
    // Must run before the search and the listing, since both read the table's help.
    extend_help(table);
    print_banner(nullptr);
    alert_printf("%s", "");
    if (arg) {
        // Leading characters that cannot start a name are skipped, so "--chip=x" and "chip" both
        // lead to "chip". The name then runs over letters, '_' and the digit 1, and stops at the
        // '='.
        const char* p = arg;
        while (*p && !std::isalpha((unsigned char)*p) && *p != '_') p++;
        size_t n = 0;
        while (p[n] && (std::isalpha((unsigned char)p[n]) || p[n] == '_' || p[n] == '1')) n++;
        const std::string name(p, n);
        option_desc* found = option_find_by_name(table, name.c_str());
        (void)row;
        if (found) {
            print_option_help(found);
            return;
        }
        // An unknown name is reported and followed by the full option list, while a known one
        // returns above with its own help.
        alert_printf("Bad option: %s", p);
    }
    print_option_list(table);
}

void msgdisable_option(option_desc* row, const char* arg) {
    DriverState& d = drv();
    if (!arg) alert_fatal(906 /* "bad \"%s\" memory option specification" */, option_display_name(row));
    // The state gathers the numbers of repeated options, so "10" followed by "20" becomes "10,20".
    // Only the new part goes to alert_disableList below, as the earlier ones were passed on when
    // they were handled.
    d.msgdisable = d.msgdisable ? cache_sprintf("%s,%s", d.msgdisable, arg) : cache_string(arg);
    alert_disableList(arg);
}

namespace {
// Carries the option's row through the untyped context pointer of chipinfo_parseRangeList to the
// two callbacks. It lives on the caller's stack and is used only while the list is parsed.
struct RangeContext {
    option_desc* row;
};

void add_range_cb(void* ctx, uint32_t lo, uint32_t hi) {
    add_memory_range(static_cast<RangeContext*>(ctx)->row, lo, hi);
}

void remove_range_cb(void* ctx, uint32_t lo, uint32_t hi) {
    remove_memory_range(static_cast<RangeContext*>(ctx)->row, lo, hi);
}

// Returns the address of the state's pointer rather than the space, so that memory_option can make
// the option's space refer to another one. Rows other than OPT_ROM work on the data space.
MemorySpace** option_space(option_desc* row) {
    DriverState& d = drv();
    return row->id == OPT_ROM ? &d.code_space : &d.data_space;
}

void clear_classes(MemorySpace* space) {
    for (MemClass* c = space ? space->ms_classes : nullptr; c; c = c->mc_next) {
        // Only the available ranges are released. The classes and their used ranges stay, so new
        // ranges can be added to them, and the pointer is reset to avoid a second release.
        free_range_list(c->mc_ranges);
        c->mc_ranges = nullptr;
    }
}
}  // namespace

void memory_option(option_desc* row, const char* arg) {
    MemorySpace** spacep = option_space(row);
    std::string spec = arg;
    bool keep_defaults = false;
    // "default" alone changes nothing. With a comma the first eight characters are dropped and the
    // rest edits the chip's ranges: "default,-100-1FF" becomes "-100-1FF".
    if (strncasecmp(spec.c_str(), "default", 7) == 0) {
        if (spec.size() == 7) return;
        if (spec[7] != ',') alert_fatal(906 /* "bad \"%s\" memory option specification" */, option_display_name(row));
        spec.erase(0, 8);
        keep_defaults = true;
    }
    // A leading sign means a change to the present ranges, so they are not cleared. A sign by
    // itself asks for nothing.
    if (!spec.empty() && (spec[0] == '+' || spec[0] == '-')) {
        if (spec.size() == 1) return;
        keep_defaults = true;
    }
    // Clearing comes before the test for "none", which is how "none" alone leaves the classes
    // without ranges.
    if (!keep_defaults) clear_classes(*spacep);
    if (strcasecmp(spec.c_str(), "none") == 0) return;
    // The search starts at index 1, so that the sign in front of a removal is not mistaken for a
    // range: "-100-1FF" matches at its second dash. Text without such a dash is taken as the name
    // of a memory space.
    if (spec.find('-', 1) != std::string::npos) {
        RangeContext ctx{row};
        if (!chipinfo_parseRangeList(spec.c_str(), &ctx, add_range_cb, remove_range_cb))
            alert_fatal(906 /* "bad \"%s\" memory option specification" */, option_display_name(row));
        return;
    }
    const bool plus = !spec.empty() && spec[0] == '+';
    const std::string tag = plus ? spec.substr(1) : spec;
    MemorySpace* named = nullptr;
    for (MemorySpace* s = drv().spaces; s; s = s->ms_next)
        if (strcasecmp(s->ms_name, tag.c_str()) == 0) named = s;
    if (!named) alert_fatal(907 /* "unknown memory space tag \"%s\" in \"%s\" option specification" */,
                            tag.c_str(), option_display_name(row));
    MemorySpace* own = *spacep;
    if (named == own) alert_fatal(906 /* "bad \"%s\" memory option specification" */, option_display_name(row));
    const MemClass* source = named->ms_classes;
    if (plus) {
        // The first class of the named space supplies the ranges, and every class of the option's
        // own space receives both its available and its used ranges. The named space is not
        // changed.
        for (MemClass* c = own ? own->ms_classes : nullptr; c && source; c = c->mc_next) {
            for (const AddrRange* r = source->mc_ranges; r; r = r->next) add_class_range(c, MC_RANGES, r->lo, r->hi, 0);
            for (const AddrRange* r = source->mc_used; r; r = r->next) add_class_range(c, MC_USED, r->lo, r->hi, 0);
        }
        return;
    }
    // The option's classes move to the named space, taking its ranges.
    MemClass* moved = own ? own->ms_classes : nullptr;
    // The classes are taken off their old space before they are linked into the named one, so that
    // no class is on two lists.
    if (own) own->ms_classes = nullptr;
    AddrRange* ranges = source ? copy_range_list(source->mc_ranges) : nullptr;
    MemClass** tail = &named->ms_classes;
    while (*tail) tail = &(*tail)->mc_next;
    *tail = moved;
    for (MemClass* c = moved; c; c = c->mc_next) {
        c->mc_space = named;
        free_range_list(c->mc_ranges);
        // Each class gets its own copy because each one releases its ranges separately; a shared
        // list would be freed more than once.
        c->mc_ranges = copy_range_list(ranges);
    }
    // The copy used as a pattern is no longer needed. The option's space pointer is then switched
    // to the named space, so later uses of that option act on the merged space.
    free_range_list(ranges);
    *spacep = named;
}

// ---- hook rows ------------------------------------------------------------------

void sigint_hook(option_desc*) {
    driver_installSignals();
    if (opts.driver_setup) opts.driver_setup();
}

// The conversion goes through a signed 64-bit type, so that a negative level held in a wide
// unsigned field still arrives as negative.
void warning_level_hook(option_desc*) { alert_setWarningLevel(int(int64_t(drv().warn))); }

void chip_check_hook(option_desc*) {
    DriverState& d = drv();
    if (!d.chip) {
        // With the info flag set a chip is not required: the compiler information is written and
        // the run ends. Otherwise a missing chip is fatal.
        if (d.info) {
            compiler_info_write();
            driver_exit(0);
        }
        alert_fatal(902 /* "no chip name specified; use \"%s --CHIPINFO\" to see available chip names" */, "QVT");
    }
    option_desc* row = option_find_by_id(option_table(), OPT_ERRATA);
    // Starts from the bits already chosen and only adds to them, so the chip's list cannot switch
    // off what the user selected.
    uint64_t word = d.errata;
    if (const char* errata = chipinfo_value(d.chip, "ERRATA")) {
        std::string list = errata;
        size_t start = 0;
        for (;;) {
            size_t end = list.find_first_of(",;", start);
            std::string item = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // Every keyword that matches the item adds its bits. Empty items, such as the one in
            // "A,,B", are passed over, and unknown names have no effect.
            for (const option_keyword* k = row->keywords; k->names; k++)
                if (!item.empty() && keyword_names_match(k, item.c_str())) word |= k->value;
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    // The result goes through option_set_value rather than straight into the state, and this
    // happens even for a chip without an ERRATA entry.
    option_set_value(row, word);
}

void memory_model_hook(option_desc*) { build_memory_model(); }

void error_limit_hook(option_desc*) {
    // A value of 0 means no limit was requested, so the limit already in force in the message code
    // is left alone.
    if (drv().errors) alert_setErrorLimit(drv().errors);
}

void banner_hook(option_desc*) { print_banner(nullptr); }
