// The option parser: gathers the words of QVT_OPTIONS, the .QVT_OPTIONS file
// and the command line, sets source names aside (with their clash check),
// then processes the table row by row in priority order.
#include "obopt.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "alert.h"
#include "family.h"
#include "getargs.h"
#include "getline.h"
#include "optable.h"
#include "options.h"
#include "osdep_path.h"
#include "strcache.h"

namespace {
#include "obopt_table.inc"

// Rows in `table` hold raw pointers into `keywords` and `helps`, so neither vector may grow or be
// rebuilt on its own once the rows are filled in.
struct OboptState {
    OptionFamily family = OPTFAM_18;         // whose keyword rows the table has
    std::vector<option_desc> table;          // the run's rows and the end row
    std::vector<std::vector<option_keyword>> keywords;  // the run's keyword tables, by KwId
    std::vector<option_help> helps;          // help records, by row
    char display[256] = {};                  // option_display_name's buffer
    const char* options_file = nullptr;      // the .QVT_OPTIONS file read, or null
};
OboptState ob;

// Only the ccmode and runtime tables differ by family. An id without a case gives null, which
// build_table would dereference, so a new KwId needs its case here.
const option_keyword* pristine_keywords(KwId id, OptionFamily fam) {
    switch (id) {
    case KW_STD: return kw_std;
    case KW_INFO: return kw_info;
    case KW_SUMMARY: return kw_summary;
    case KW_CCMODE: return fam == OPTFAM_18 ? kw_ccmode18 : kw_ccmode;
    case KW_CODECOV: return kw_codecov;
    case KW_ISA: return kw_isa;
    case KW_WARN: return kw_warn;
    case KW_DEBUGGER: return kw_debugger;
    case KW_UNDEFINTS: return kw_undefints;
    case KW_ADDRQUAL: return kw_addrqual;
    case KW_PARSER: return kw_parser;
    case KW_PRAGMACONFIG: return kw_pragmaconfig;
    case KW_STACK: return kw_stack;
    case KW_OPT: return kw_opt;
    case KW_OUTPUT: return kw_output;
    case KW_CHAR: return kw_char;
    case KW_CALLGRAPH: return kw_callgraph;
    case KW_DOUBLE: return kw_double;
    case KW_FLOAT: return kw_float;
    case KW_ERRATA: return kw_errata;
    case KW_RUNTIME: return fam == OPTFAM_18 ? kw_runtime18 : kw_runtime;
    case KW_DEP: return kw_dep;
    case KW_EMI: return kw_emi;
    case KW_MEMMODEL: return kw_memmodel;
    case KW_CP: return kw_cp;
    default: return nullptr;
    }
}

// Copies the constant keyword rows into `ob` because option_set_value later changes their
// KW_SELECTED flags. Keywords and helps are filled to their full size before any row takes a
// pointer into them.
void build_table() {
    const size_t n = sizeof row_specs / sizeof row_specs[0];
    ob.keywords.assign(KW_COUNT, {});
    for (int k = KW_NONE + 1; k < KW_COUNT; k++) {
        const option_keyword* src = pristine_keywords(KwId(k), ob.family);
        for (; src->names; src++) ob.keywords[k].push_back(*src);
        // Scans of a keyword table stop at null names, so each copy needs its own end row.
        ob.keywords[k].push_back(option_keyword{0, nullptr, nullptr, nullptr, 0});
    }
    ob.helps.assign(n, {});
    // The one extra row stays value-initialized; its priority of 0 makes it the end row.
    ob.table.assign(n + 1, option_desc{});
    for (size_t i = 0; i < n; i++) {
        const RowSpec& s = row_specs[i];
        ob.helps[i] = s.help;
        ob.table[i] = option_desc{s.id, s.name, s.priority, s.flags, s.kind, s.target,
                                  s.keywords ? ob.keywords[s.keywords].data() : nullptr,
                                  (s.help.short_text || s.help.long_text) ? &ob.helps[i] : nullptr, 0};
    }
}

// A real row given priority 0 would cut the table short at that point.
bool is_end_row(const option_desc* r) { return r->priority == 0; }

// ---- gathering the words ----------------------------------------------------

// Runs of blanks (and the line ends of the options file) split words but
// make no empty words: an empty word would pass for a source name.
void append_words_of(std::vector<std::string>& words, const char* text) {
    char** w = getargs(text, nullptr);
    for (int i = 1; w && w[i]; i++)
        if (*w[i]) words.push_back(w[i]);
}

void gather_environment(std::vector<std::string>& words, const char* program) {
    const char* value = std::getenv(cache_sprintf("%s_OPTIONS", program));
    if (value) append_words_of(words, value);
}

// The options file is read whole, line by line, whatever its length.
void gather_options_file(std::vector<std::string>& words, const char* program) {
    // The path is relative, so the file is looked for in the current directory. The string is kept
    // in ob.options_file after this function returns, so a local buffer would not do.
    const char* path = cache_sprintf(".%s_OPTIONS", program);
    FILE* f = std::fopen(path, "r");
    if (!f) return;
    std::string text;
    while (char* line = getline_read(f)) {
        text += line;
        // Each line arrives in a heap buffer that the caller owns; the text has been copied by
        // now.
        std::free(line);
    }
    std::fclose(f);
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    ob.options_file = path;
    append_words_of(words, text.c_str());
}

void read_stdin_words(std::vector<std::string>& words, const char* file = nullptr) {
    char** w = file ? getargs_file(file, nullptr) : getargs(nullptr, nullptr);
    for (int i = 1; w && w[i]; i++) words.push_back(w[i]);
}

// With no arguments the words come from standard input. Otherwise the first argument that starts
// with @ names a command file whose words stand in for the whole command line; the other arguments
// are not added.
void gather_command_line(std::vector<std::string>& words, int argc, char** argv) {
    if (argc <= 1) {
        read_stdin_words(words);
        return;
    }
    for (int i = 1; i < argc; i++) {
        if (argv[i][0] != '@') continue;
        if (!argv[i][1]) alert_fatal(931 /* "command file not specified" */);
        if (!std::freopen(argv[i] + 1, "r", stdin))
            alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "command", argv[i] + 1);
        read_stdin_words(words, argv[i] + 1);
        return;
    }
    for (int i = 1; i < argc; i++) words.push_back(argv[i]);
}

// ---- sources and their clash check ------------------------------------------

bool has_dir(const char* name) { return std::strchr(name, '/') != nullptr; }

// Only the last dot of the base name counts: "a.b.C" has extension "c", and a name without a dot
// matches no extension.
bool ext_is(const char* name, const char* ext) {
    const char* base = osdep_basename(name);
    const char* dot = std::strrchr(base, '.');
    return dot && strcasecmp(dot + 1, ext) == 0;
}

// Keeping the dot separates "main.c" (stem "main.") from a bare "main", so these two do not count
// as the same stem.
std::string stem_with_dot(const char* name) {
    const char* base = osdep_basename(name);
    const char* dot = std::strrchr(base, '.');
    return dot ? std::string(base, size_t(dot - base) + 1) : std::string(base);
}

// Stems must agree first. Then two C files clash wherever they lie: "src/main.c" with
// "lib/main.c". A C file also clashes with any other type given without a directory: "src/main.c"
// with "main.o", but not with "lib/main.o". Two parq files clash only when neither has a
// directory.
bool sources_clash(const char* a, const char* b) {
    if (ext_is(a, "xml") || ext_is(b, "xml")) return false;
    if (strcasecmp(stem_with_dot(a).c_str(), stem_with_dot(b).c_str()) != 0) return false;
    const bool ac = ext_is(a, "c"), bc = ext_is(b, "c");
    if (ac && bc) return true;
    if ((ac && !has_dir(b)) || (bc && !has_dir(a))) return true;
    return ext_is(a, "parq") && ext_is(b, "parq") && !has_dir(a) && !has_dir(b);
}

// Leaves only the words starting with '-' in `words`, in their old order, and moves the rest to
// `sources`. Each source is compared with all the earlier ones before it is added.
void take_sources(std::vector<std::string>& words, std::vector<std::string>& sources) {
    std::vector<std::string> rest;
    for (std::string& w : words) {
        if (!w.empty() && w[0] == '-') {
            rest.push_back(std::move(w));
            continue;
        }
        for (const std::string& earlier : sources)
            if (sources_clash(w.c_str(), earlier.c_str()))
                alert_fatal(1296 /* "source file \"%s\" conflicts with \"%s\"" */,
                            w.c_str(), earlier.c_str());
        sources.push_back(std::move(w));
    }
    words.swap(rest);
}

// ---- processing -------------------------------------------------------------

// Whether `word` selects `row`; `arg` receives the argument (or null). A
// long name is "--name" or "--name=value", a short one "-X" with the value
// joined; both without regard to case, an empty value none.
bool word_matches(const option_desc* row, const std::string& word, const char** arg) {
    // `arg` will point into this string's own buffer, so it is good only while `word` is neither
    // moved nor changed.
    const char* w = word.c_str();
    *arg = nullptr;
    if (option_has_long_name(row)) {
        if (std::strncmp(w, "--", 2) != 0) return false;
        const char* value = optable_match(row->name, OPTK_VALUED, OPTF_NOCASE, w + 2);
        if (!value) return false;
        if (*value) *arg = value;
        return true;
    }
    // Turns away long options, a lone "-" and source names before the letter is compared.
    if (w[0] != '-' || w[1] == '-' || !w[1]) return false;
    if (!optable_isLetter(row->name, OPTF_NOCASE, w[1])) return false;
    if (w[2]) *arg = w + 2;
    return true;
}

void sort_table(option_desc* table) {
    // The end row lies outside the sorted range and so stays last. Rows carry their keyword and
    // help pointers with them, so reordering breaks no link.
    uint32_t n = option_count(table);
    // Priorities compare as unsigned, so the negative ones come first.
    // Equal priorities keep table order, so the processing order never
    // depends on the sort algorithm.
    std::stable_sort(table, table + n, [](const option_desc& a, const option_desc& b) {
        // Priorities 5, -1, 10, -2 are processed as -1, -2, 10, 5, since -1 converts to the
        // largest unsigned value.
        return uint64_t(a.priority) > uint64_t(b.priority);
    });
}

// Looks only at the first option word, for the form "--name=help" or "-name=help". An unknown name
// still reaches help_option, with a null row and the name as typed.
bool help_shortcut(option_desc* table, const std::vector<std::string>& words) {
    if (words.empty() || words[0].empty() || words[0][0] != '-') return false;
    const std::string& w = words[0];
    size_t eq = w.find('=');
    if (eq == std::string::npos || strcasecmp(w.c_str() + eq + 1, "help") != 0) return false;
    // The word starts with '-' and holds a '=', so a character other than '-' is found at or
    // before `eq` and the length below cannot wrap.
    size_t start = w.find_first_not_of('-');
    std::string name = w.substr(start, eq - start);
    help_option(option_find_by_name(table, name.c_str()), name.c_str());
    return true;
}
}  // namespace

// The pointer holds until obopt_reset rebuilds the table. parse_options sorts the rows in place,
// so a row's index or address is not a lasting handle on an option; look it up by id or name.
option_desc* option_table() {
    if (ob.table.empty()) build_table();
    return ob.table.data();
}

// Invalidates every row and keyword pointer handed out before. The family must be set ahead of
// build_table, which picks the keyword tables by it. Values already stored in DriverState are not
// touched.
void obopt_reset(OptionFamily family) {
    ob = OboptState{};
    ob.family = family;
    build_table();
}

const char* obopt_optionsFileRead() { return ob.options_file; }

uint32_t option_count(const option_desc* table) {
    uint32_t n = 0;
    while (!is_end_row(&table[n])) n++;
    return n;
}

// Returns 1 when the run should stop (help shown, or an OPT_STOPS row applied), else 0. Words are
// gathered from environment, options file and command line in that order, so for a choice or
// number option the command line has the last say. A null `program` limits the words to argv.
int parse_options(option_desc* table, int argc, char** argv, option_source_fn source,
                  const char* program) {
    std::vector<std::string> words;
    if (program) {
        gather_environment(words, program);
        gather_options_file(words, program);
        gather_command_line(words, argc, argv);
    } else {
        for (int i = 1; i < argc; i++) words.push_back(argv[i]);
    }
    std::vector<std::string> sources;
    take_sources(words, sources);
    if (help_shortcut(table, words)) return 1;
    // The sources are known before any option is applied, so that an option
    // naming a file to write (such as -E) is checked against them.
    for (const std::string& s : sources) source(cache_string(s.c_str()));

    sort_table(table);
    // Rows drive the outer loop, so the order of different options follows priority and not their
    // place on the command line; only repeats of one option run left to right.
    for (option_desc* row = table; !is_end_row(row); row++) {
        // A hook row takes no word and runs once, when its turn comes.
        if (!row->name) {
            if (option_apply(row, nullptr)) return 1;
            continue;
        }
        // The index advances only on a mismatch; after an erase the next word has already slid
        // into place i.
        for (size_t i = 0; i < words.size();) {
            if (words[i] == "-" || words[i] == "--") {
                words.erase(words.begin() + long(i));
                continue;
            }
            const char* arg = nullptr;
            if (!word_matches(row, words[i], &arg)) {
                i++;
                continue;
            }
            // The word leaves the list; its argument is taken again from the
            // moved text, which lives until the row has been applied.
            std::string word = std::move(words[i]);
            words.erase(words.begin() + long(i));
            // Short strings keep their characters inside the object, so the pointer from the first
            // match may not survive the move.
            word_matches(row, word, &arg);
            if (option_apply(row, arg)) return 1;
        }
    }
    // What remains was claimed by no row.
    for (const std::string& w : words) alert_raise(168 /* "unknown option \"%s\"" */, w.c_str());
    return 0;
}

// Checks the argument against the row's flags, stores the value by kind, then runs the follow-up
// step. The result is 1 if the row ends the run.
int option_apply(option_desc* row, const char* arg) {
    if (row->flags & OPT_DEFUNCT)
        alert_raise(1414 /* "option %s is defunct and has no effect" */, option_display_name(row));
    if ((row->flags & OPT_ARG_REQUIRED) && !arg)
        alert_fatal(924 /* "missing argument to \"%s\" option" */, option_display_name(row));
    if (!(row->flags & (OPT_ARG_REQUIRED | OPT_ARG_OPTIONAL)) && arg)
        alert_fatal(925 /* "extraneous argument to \"%s\" option" */, option_display_name(row));
    // Must come before the switch: keyword_list_apply takes a count of 1 to mean the first use.
    // The count is cleared only when the table is rebuilt.
    row->count++;
    DriverState& d = drv();
    switch (row->kind) {
    case OPT_KIND_HANDLER:
        if (row->name) row->target.handler(row, arg);
        else row->target.hook(row);
        break;
    case OPT_KIND_SET:
        keyword_list_apply(1, arg, row->keywords, row);
        break;
    case OPT_KIND_CHOICE:
        keyword_list_apply(2, arg, row->keywords, row);
        break;
    case OPT_KIND_FLAG:
        d.*(row->target.word32) = 1;
        break;
    case OPT_KIND_NUMBER:
        d.*(row->target.word32) = arg ? uint32_t(std::atoi(arg)) : 0;
        break;
    case OPT_KIND_HEX: {
        const char* t = arg ? arg : "";
        if (t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t += 2;
        char* end = nullptr;
        unsigned long long v = std::strtoull(t, &end, 16);
        // Both "1F" and "0x1F" give 31. The digit test refuses a sign or leading blank that
        // strtoull would accept, the empty test catches a bare "0x", and `*end` catches trailing
        // text as in "12G".
        if (!*t || !std::isxdigit((unsigned char)*t) || *end)
            alert_fatal(928 /* "bad \"%s\" option value" */, option_display_name(row));
        row->target.hex(row, v);
        break;
    }
    default:
        break;
    }
    // Runs after the value is stored, because the step reads the updated DriverState.
    post_option_step(row->id);
    return (row->flags & OPT_STOPS) ? 1 : 0;
}

int keyword_names_match(const option_keyword* kw, const char* item) {
    // With names "on;yes:text", the items "ON" and "yes" match but "text" does not.
    std::string names = kw->names;
    size_t colon = names.find(':');
    if (colon != std::string::npos) names.resize(colon);
    size_t start = 0;
    for (;;) {
        size_t semi = names.find(';', start);
        std::string one = names.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
        if (strcasecmp(one.c_str(), item) == 0) return 1;
        if (semi == std::string::npos) return 0;
        start = semi + 1;
    }
}

// Combines the rows currently flagged KW_SELECTED, so it follows changes made by option_set_value.
// A null table gives 0.
static uint64_t selected_value(const option_keyword* table) {
    uint64_t v = 0;
    for (const option_keyword* k = table; k && k->names; k++)
        if (k->flags & KW_SELECTED) v |= k->value;
    return v;
}

// Mode 1 edits a bit set, mode 2 stores one choice. On the first use a plain list replaces the old
// value, while a list opening with '+', '-' or ',' builds on it. If a is 1, b is 4 and the word
// holds 6, then "a,b" gives 5, "+a" gives 7 and "-b" gives 2. Later uses never reset the word, so
// sets accumulate.
void keyword_list_apply(int mode, const char* text, option_keyword* table, option_desc* row) {
    uint64_t& word = drv().*(row->target.word64);
    if (row->count == 1) {
        if (!text) {
            word = 0;
            return;
        }
        if (text[0] != '+' && text[0] != ',' && text[0] != '-') word = 0;
    } else if (!text) {
        // A repeat without an argument leaves the value as it is, whereas a first use without one
        // clears it.
        return;
    }
    std::vector<std::string> items;
    {
        std::string cur;
        for (const char* p = text;; p++) {
            if (!*p || *p == ',' || *p == '\n') {
                // Empty items are dropped, so "a,,b" is two items and a leading comma serves only
                // to keep the old value.
                if (!cur.empty()) items.push_back(cur);
                cur.clear();
                if (!*p) break;
            } else {
                cur += *p;
            }
        }
    }
    // A choice uses its first item and ignores the rest.
    if (mode == 2 && items.size() > 1) items.resize(1);
    for (std::string item : items) {
        char sign = 0;
        if (mode == 1 && (item[0] == '+' || item[0] == '-')) {
            sign = item[0];
            item.erase(0, 1);
        }
        std::string value_text;
        bool has_value_text = false;
        // Splits at the first colon only, so "name:x:y" keeps "x:y" whole as its text.
        size_t colon = item.find(':');
        if (colon != std::string::npos) {
            value_text = item.substr(colon + 1);
            item.resize(colon);
            has_value_text = true;
        }
        uint64_t value = 0;
        option_keyword* found = nullptr;
        bool special = false;
        for (option_keyword* k = table; k && k->names; k++) {
            if (keyword_names_match(k, item.c_str())) {
                found = k;
                break;
            }
            // A first-row keyword called "all", "none" or "default" wins over the special word; in
            // a later row it would be hidden by it.
            if (k == table) {
                // The special words are looked at after the first row only.
                if (mode == 1 && strcasecmp(item.c_str(), "all") == 0) { value = ~uint64_t(0); special = true; break; }
                // Since this value is 0, "none" adds nothing and removes nothing: "a,none" still
                // leaves a set.
                if (mode == 1 && strcasecmp(item.c_str(), "none") == 0) { value = 0; special = true; break; }
                if (strcasecmp(item.c_str(), "default") == 0) { value = selected_value(table); special = true; break; }
            }
        }
        if (!found && !special) alert_fatal(923 /* "unknown suboption \"%s\"" */, item.c_str());
        if (found) {
            value = found->value;
            if (has_value_text) {
                if (found->buffer) drv().*(found->buffer) = value_text;
                else alert_raise(1313 /* "%s sub-options (\"%s\") ignored" */, item.c_str(), value_text.c_str());
            }
        }
        if (mode == 2) word = value;
        else if (sign == '-') word &= ~value;
        else word |= value;
    }
}

// Stores the default that later '+' and '-' lists build on, so it has to run before the option's
// words are applied. Other kinds are left alone.
void option_init_value(option_desc* row) {
    if (row->kind == OPT_KIND_SET || row->kind == OPT_KIND_CHOICE)
        drv().*(row->target.word64) = selected_value(row->keywords);
}

// Stores the value and moves the KW_SELECTED marks to match, so that "default" means the new value
// from then on. Only keywords whose value is a single bit are re-marked; one with value 0 or
// several bits keeps its flag.
void option_set_value(option_desc* row, uint64_t value) {
    drv().*(row->target.word64) = value;
    for (int bit = 0; bit < 64; bit++) {
        const uint64_t b = uint64_t(1) << bit;
        if (option_keyword* k = keyword_find_by_bit(row->keywords, b)) {
            if (value & b) k->flags |= KW_SELECTED;
            else k->flags &= ~KW_SELECTED;
        }
    }
}

// Rows without a word target, such as handlers and hooks, report 0.
uint64_t option_value(const option_desc* row) {
    if (row->target.word64) return drv().*(row->target.word64);
    if (row->target.word32) return drv().*(row->target.word32);
    return 0;
}

// Hook rows are passed over even when their id matches; null means no named row has the id.
option_desc* option_find_by_id(option_desc* table, uint32_t id) {
    for (option_desc* r = table; !is_end_row(r); r++)
        if (r->id == id && r->name) return r;
    return nullptr;
}

option_desc* option_find_by_name(option_desc* table, const char* name) {
    for (option_desc* r = table; !is_end_row(r); r++)
        if (r->name && strcasecmp(r->name, name) == 0) return r;
    return nullptr;
}

// Compares whole values, not masks: a keyword worth 0x6 is not found by 0x2. With duplicates the
// first row wins.
option_keyword* keyword_find_by_bit(option_keyword* table, uint64_t value) {
    for (option_keyword* k = table; k && k->names; k++)
        if (k->value == value) return k;
    return nullptr;
}

uint32_t option_get_id(const option_desc* row) { return row->id; }

int option_has_long_name(const option_desc* row) { return row->name && std::strlen(row->name) >= 2; }

// Text beyond 255 characters is cut off.
const char* option_display_name(const option_desc* row) {
    std::snprintf(ob.display, sizeof ob.display, "%s%s", option_has_long_name(row) ? "--" : "-",
                  row->name ? row->name : "");
    return ob.display;
}

// Called after each row, hooks included, but acts on two ids only. It works on option_table(),
// whichever table the caller is processing.
void post_option_step(uint32_t id) {
    DriverState& d = drv();
    option_desc* table = option_table();
    if (id == OPT_OUTPUT && (d.output & 0x4000) && !d.elf_text.empty()) {
        // Rebuilt from the full text each time, so repeated --output options do not pile up old
        // bits. "multilocs:foo" sets 0x1 and raises an alert for "foo".
        d.elf_suboptions = 0;
        std::string parts = d.elf_text;
        size_t start = 0;
        for (;;) {
            size_t c = parts.find(':', start);
            std::string part = parts.substr(start, c == std::string::npos ? std::string::npos : c - start);
            if (strcasecmp(part.c_str(), "multilocs") == 0) d.elf_suboptions |= 0x1;
            else alert_raise(1468 /* "unknown ELF/DWARF specification (%s) in --OUTPUT option" */, part.c_str());
            if (c == std::string::npos) break;
            start = c + 1;
        }
    } else if (id == OPT_CCMODE) {
        // The lookups are used unchecked, so the table must contain both rows. Value 2 also
        // becomes their "default", and a size option processed after this one can still replace
        // it.
        option_set_value(option_find_by_id(table, OPT_DOUBLE), 2);
        option_set_value(option_find_by_id(table, OPT_FLOAT), 2);
    }
}
