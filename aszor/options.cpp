// Option scanning: the options' table, their effects, and the source file
// names after them. A word that selects nothing is an unknown option,
// reported, and assembly goes on to fail at the end of parsing.
#include "options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "alert.h"
#include "cfgdata.h"
#include "cmode.h"
#include "device.h"
#include "getargs.h"
#include "hash.h"
#include "html.h"
#include "optable.h"
#include "passopt.h"
#include "qvdebug.h"
#include "strcache.h"

static OptionsState options_state;

namespace {

// What the option rows are handed: the options they set and, for the trace,
// the words they came from.
struct AsmScan {
    AsmOptions& o;
    DevState& dev;  // --prog= gives the device record its program class
    const std::string& command_file;
    const std::vector<std::string>& words;
};

// A decimal number after the option letter; false when none is there.
bool number_after(const char* value, long* out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(value, &end, 10);
    if (end == value) return false;
    *out = v;
    return true;
}

void opt_auto_inline(AsmScan& s, OptWord&) { s.o.auto_inline = true; }
void opt_asm_text(AsmScan& s, OptWord&) { s.o.asm_text = true; }
void opt_protect(AsmScan& s, OptWord& w) {
    AsmOptions& o = s.o;
    if (!o.protected_names) o.protected_names = hash_new(127, hash_string, hash_strcmp);
    const char* key = cache_string(w.value);
    if (!hash_haskey(o.protected_names, key)) hash_insert(o.protected_names, key, key);
}
void opt_xref_or_chip(AsmScan& s, OptWord& w) {
    if (*w.value)
        s.o.chip_file = w.value;
    else
        s.o.xref = true;
}

void opt_E(AsmScan& s, OptWord& w) {
    AsmOptions& o = s.o;
    const std::string rest = w.value;
    if (rest.empty()) {
        o.format_mode = 1;
    } else if (rest.size() == 1 && rest[0] >= '0' && rest[0] <= '9') {
        o.format_mode = rest[0] - '0';
        o.format_digit_seen = true;
    } else {
        if (FILE* f = std::freopen(rest.c_str(), "a", stderr))
            std::setvbuf(f, options_state.err_buffer, _IOLBF, sizeof options_state.err_buffer);
        if (!o.format_digit_seen) o.format_mode = 1;
    }
    alert_setUseFormats(o.format_mode);
}

void opt_page_length(AsmScan& s, OptWord& w) {
    long n;
    if (!number_after(w.value, &n)) return;
    s.o.page_length = int(n);
    if (n < 15) alert_raise(835 /* "form length must be >= 15" */);
}
void opt_hex(AsmScan& s, OptWord&) { s.o.hex_constants = true; }
void opt_infinistack(AsmScan& s, OptWord&) { s.o.infinistack = true; }
void opt_indel(AsmScan& s, OptWord&) { s.o.indel = true; }
void opt_list_forced(AsmScan& s, OptWord&) { s.o.list_forced = true; }
void opt_listing(AsmScan& s, OptWord& w) {
    s.o.listing = true;
    if (*w.value) s.o.list_file = w.value;
}
void opt_device(AsmScan& s, OptWord& w) { s.o.device = cache_toUpper(w.value); }

// The -N words, each matched without regard to case on its own length; a
// row's id is its flag's place here.
constexpr bool AsmOptions::*kNoFlags[] = {
    &AsmOptions::no_merge, &AsmOptions::no_bankop,   &AsmOptions::no_inline, &AsmOptions::no_pa,
    &AsmOptions::no_split, &AsmOptions::no_gotobits, &AsmOptions::no_bra,    &AsmOptions::no_trans,
};
void opt_no_word(AsmScan& s, OptWord& w) { s.o.*kNoFlags[w.id] = true; }

void opt_optimise_or_out(AsmScan& s, OptWord& w) {
    if (*w.value)
        s.o.out_file = w.value;
    else
        s.o.optimise = true;
}
void opt_ignore_cpos(AsmScan& s, OptWord&) { s.o.ignore_cpos = true; }
void opt_rom(AsmScan& s, OptWord& w) { s.o.rom = std::strtoull(w.value, nullptr, 16); }
void opt_page_width(AsmScan& s, OptWord& w) {
    long n;
    if (!number_after(w.value, &n)) return;
    s.o.page_width = int(n);
    s.o.width_given = true;
    if (n < 60) alert_raise(834 /* "page width must be >= 60" */);
}
void opt_version_text(AsmScan& s, OptWord& w) { s.o.version = w.value; }
void opt_follow_asm_line(AsmScan& s, OptWord&) { s.o.follow_asm_line = true; }
void opt_W(AsmScan&, OptWord& w) {
    long level;
    if (number_after(w.value, &level)) alert_setWarningLevel(int(level));
    if (std::strchr(w.word, '!')) alert_setWarnAsError(1);
}
void opt_x_flag(AsmScan& s, OptWord&) { s.o.x_flag = true; }

// Tracing also copies the command words into the trace.
void opt_trace(AsmScan& s, OptWord& w) {
    passopt_applyWord(w);
    if (qvdebug_flags()) qvdebug_traceWords(s.command_file.empty() ? nullptr : s.command_file.c_str(), s.words);
}
void opt_udf(AsmScan& s, OptWord& w) {
    const char* v = cache_string(w.value);
    s.o.udf = v;
    HTML_openFile(v, "Assembler information for ", v, "udf_styles.css");
    HTML_useTOC(3);
}
void opt_disable(AsmScan&, OptWord& w) { alert_disableList(w.value); }
void opt_chip(AsmScan& s, OptWord& w) { s.o.device = cache_toUpper(w.value); }
void opt_opt_words(AsmScan& scan, OptWord& w) { parse_opt_words(scan.o, w.value); }
void opt_prog(AsmScan& s, OptWord& w) { dev_prog_option(s.dev, w.word); }
void opt_short_paths(AsmScan& s, OptWord&) { s.o.short_paths = true; }
void opt_maxizor(AsmScan& s, OptWord&) { s.o.maxizor = true; }
void opt_xident(AsmScan& s, OptWord&) { s.o.xident = true; }
void opt_cmode(AsmScan&, OptWord& w) { cmode_set(w.value); }
void opt_cfgdata(AsmScan&, OptWord& w) {
    if (std::strcmp(w.value, "disabled") == 0)
        cfg_disable();
    else
        cfg_free(w.value);
}
// A word that selects nothing would otherwise vanish without a trace.
void opt_unknown(AsmScan&, OptWord& w) { alert_raise(168 /* "unknown option \"%s\"" */, w.word); }

// Single-dash options go by the character after the dash, without regard to
// case except for B and m; longer spellings that begin with the same
// character come first. Long options go by their keyword, without regard
// to case. -m words other than -mcpu= select nothing and are let through;
// any other word with a dash is unknown.
constexpr OptRow<AsmScan> kRows[] = {
    {"-auto_inline", OPTK_PREFIX, OPTF_NOCASE, opt_auto_inline},
    {"-a", OPTK_PREFIX, OPTF_NOCASE, opt_asm_text},
    {"-B", OPTK_PREFIX, 0, opt_protect},
    {"-C", OPTK_PREFIX, OPTF_NOCASE, opt_xref_or_chip},
    {"-E", OPTK_PREFIX, OPTF_NOCASE, opt_E},
    {"-F", OPTK_PREFIX, OPTF_NOCASE, opt_page_length},
    {"-H", OPTK_PREFIX, OPTF_NOCASE, opt_hex},
    {"-InfiniStack", OPTK_PREFIX, 0, opt_infinistack},
    {"-indel", OPTK_PREFIX, 0, opt_indel},
    {"-I", OPTK_PREFIX, OPTF_NOCASE, opt_list_forced},
    {"-L", OPTK_PREFIX, OPTF_NOCASE, opt_listing},
    {"-mcpu=", OPTK_PREFIX, 0, opt_device},
    {"-m", OPTK_PREFIX, OPTF_PASS, nullptr},
    {"-NO_MERGE", OPTK_PREFIX, OPTF_NOCASE, opt_no_word, 0},
    {"-no_bankop", OPTK_PREFIX, OPTF_NOCASE, opt_no_word, 1},
    {"-no_inline", OPTK_PREFIX, OPTF_NOCASE, opt_no_word, 2},
    {"-no_pa", OPTK_PREFIX, OPTF_NOCASE, opt_no_word, 3},
    {"-no_split", OPTK_PREFIX, OPTF_NOCASE, opt_no_word, 4},
    {"-no_gotobits", OPTK_PREFIX, OPTF_NOCASE, opt_no_word, 5},
    {"-no_bra", OPTK_PREFIX, OPTF_NOCASE, opt_no_word, 6},
    {"-no_trans", OPTK_PREFIX, OPTF_NOCASE, opt_no_word, 7},
    {"-N", OPTK_PREFIX, OPTF_NOCASE, opt_unknown},
    {"-O", OPTK_PREFIX, OPTF_NOCASE, opt_optimise_or_out},
    {"-Q", OPTK_PREFIX, OPTF_NOCASE, opt_ignore_cpos},
    {"-R", OPTK_PREFIX, OPTF_NOCASE, opt_rom},
    {"-T", OPTK_PREFIX, OPTF_NOCASE, opt_page_width},
    {"-ver=", OPTK_PREFIX, 0, opt_version_text},
    {"-V", OPTK_PREFIX, OPTF_NOCASE, opt_follow_asm_line},
    {"-W", OPTK_PREFIX, OPTF_NOCASE, opt_W},
    {"-X", OPTK_PREFIX, OPTF_NOCASE, opt_x_flag},
    passopt_row<AsmScan>(PASSOPT_VERSION),
    passopt_row<AsmScan>(PASSOPT_HELP),
    passopt_row<AsmScan>(PASSOPT_EDF),
    {"--udf=", OPTK_PREFIX, OPTF_NOCASE, opt_udf},
    {"--disl=", OPTK_PREFIX, OPTF_NOCASE, opt_disable},
    passopt_row<AsmScan>(PASSOPT_MSGDISABLE),
    passopt_row<AsmScan>(PASSOPT_EMAX),
    passopt_row<AsmScan>(PASSOPT_VER),
    {"--chip=", OPTK_PREFIX, OPTF_NOCASE, opt_chip},
    {"--opt=", OPTK_PREFIX, OPTF_NOCASE, opt_opt_words},
    {"--prog=", OPTK_PREFIX, OPTF_NOCASE, opt_prog},
    {"--lib", OPTK_EXACT, OPTF_NOCASE, opt_short_paths},
    {"--maxizor", OPTK_EXACT, OPTF_NOCASE, opt_maxizor},
    passopt_row<AsmScan>(PASSOPT_QVDEBUG, OPTF_NOCASE, opt_trace),
    {"--xident", OPTK_EXACT, OPTF_NOCASE, opt_xident},
    {"--cmode=", OPTK_PREFIX, OPTF_NOCASE, opt_cmode},
    {"--cfgdata=", OPTK_PREFIX, OPTF_NOCASE, opt_cfgdata},
    {"-", OPTK_PREFIX, 0, opt_unknown},
};

}  // namespace

AsmOptions::~AsmOptions() {
    if (protected_names) hash_destroy(protected_names);
}

void options_scan(AsmOptions& o, DevState& dev, const std::vector<std::string>& words, const std::string& command_file) {
    passopt_setUsage("Usage: aszor [options] file...");
    AsmScan scan{o, dev, command_file, words};
    size_t i = 0;
    for (; i < words.size() && !words[i].empty() && words[i][0] == '-'; ++i) optable_take(scan, kRows, words[i].c_str());
    o.files.assign(words.begin() + long(i), words.end());
}

void parse_opt_words(AsmOptions& o, const char* text) {
    if (std::strstr(text, "DEBUG") || std::strstr(text, "debug")) o.debug = true;
    if (std::strstr(text, "SPEED") || std::strstr(text, "speed")) o.speed = true;
    if (std::strstr(text, "SPACE") || std::strstr(text, "space")) o.space = true;
}

bool protected_name(const AsmOptions& o, const char* name) {
    return o.protected_names && hash_haskey(o.protected_names, cache_string(name));
}
