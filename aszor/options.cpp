// Option scanning. Single-dash options go by the character after the dash,
// that character without regard to case except for B and m; a word whose
// character selects nothing is an unknown option, reported, and assembly
// goes on to fail at the end of parsing. Long options go by their keyword,
// without regard to case.
#include "options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "alert.h"
#include "cfgdata.h"
#include "cmode.h"
#include "device.h"
#include "getargs.h"
#include "hash.h"
#include "html.h"
#include "passopt.h"
#include "qvdebug.h"
#include "strcache.h"

AsmOptions asm_opts;
static OptionsState options_state;

namespace {

bool prefix_nocase(const std::string& w, const char* p) { return strncasecmp(w.c_str(), p, std::strlen(p)) == 0; }
bool prefix_exact(const std::string& w, const char* p) { return std::strncmp(w.c_str(), p, std::strlen(p)) == 0; }

// A decimal number after the option letter; false when none is there.
bool number_after(const std::string& w, long* out) {
    const char* p = w.c_str() + 2;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(p, &end, 10);
    if (end == p) return false;
    *out = v;
    return true;
}

void add_protected(const char* name) {
    AsmOptions& o = asm_opts;
    if (!o.protected_names) o.protected_names = hash_new(127, hash_string, hash_strcmp);
    const char* key = cache_string(name);
    if (!hash_haskey(o.protected_names, key)) hash_insert(o.protected_names, key, key);
}

void option_E(const std::string& w) {
    AsmOptions& o = asm_opts;
    const std::string rest = w.substr(2);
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

void option_W(const std::string& w) {
    long level;
    if (number_after(w, &level)) alert_setWarningLevel(int(level));
    if (w.find('!') != std::string::npos) alert_setWarnAsError(1);
}

// The -N words, each matched without regard to case on its own length.
struct NoWord {
    const char* word;
    bool AsmOptions::*flag;
};
constexpr NoWord kNoWords[] = {
    {"-NO_MERGE", &AsmOptions::no_merge},     {"-no_bankop", &AsmOptions::no_bankop},
    {"-no_inline", &AsmOptions::no_inline},   {"-no_pa", &AsmOptions::no_pa},
    {"-no_split", &AsmOptions::no_split},     {"-no_gotobits", &AsmOptions::no_gotobits},
    {"-no_bra", &AsmOptions::no_bra},         {"-no_trans", &AsmOptions::no_trans},
};

void single_dash(const std::string& w) {
    AsmOptions& o = asm_opts;
    const char c = w.size() > 1 ? w[1] : '\0';
    const std::string rest = w.size() > 2 ? w.substr(2) : std::string();
    long n;
    switch (c) {
    case 'a': case 'A':
        if (prefix_nocase(w, "-auto_inline")) o.auto_inline = true;
        else o.asm_text = true;
        break;
    case 'B': add_protected(rest.c_str()); break;
    case 'c': case 'C':
        if (rest.empty()) o.xref = true;
        else o.chip_file = rest;
        break;
    case 'e': case 'E': option_E(w); break;
    case 'f': case 'F':
        if (number_after(w, &n)) {
            o.page_length = int(n);
            if (n < 15) alert_raise(835 /* "form length must be >= 15" */);
        }
        break;
    case 'h': case 'H': o.hex_constants = true; break;
    case 'i': case 'I':
        if (prefix_exact(w, "-InfiniStack")) o.infinistack = true;
        else if (prefix_exact(w, "-indel")) o.indel = true;
        else o.list_forced = true;
        break;
    case 'l': case 'L':
        o.listing = true;
        if (!rest.empty()) o.list_file = rest;
        break;
    case 'm':
        if (prefix_exact(w, "-mcpu=")) o.device = cache_toUpper(w.c_str() + 6);
        break;
    case 'n': case 'N':
        for (const NoWord& nw : kNoWords)
            if (prefix_nocase(w, nw.word)) {
                o.*nw.flag = true;
                return;
            }
        alert_raise(168 /* "unknown option \"%s\"" */, w.c_str());
        break;
    case 'o': case 'O':
        if (rest.empty()) o.optimise = true;
        else o.out_file = rest;
        break;
    case 'q': case 'Q': o.ignore_cpos = true; break;
    case 'r': case 'R': o.rom = std::strtoull(rest.c_str(), nullptr, 16); break;
    case 't': case 'T':
        if (number_after(w, &n)) {
            o.page_width = int(n);
            o.width_given = true;
            if (n < 60) alert_raise(834 /* "page width must be >= 60" */);
        }
        break;
    case 'v': case 'V':
        if (prefix_exact(w, "-ver=")) o.version = w.substr(5);
        else o.follow_asm_line = true;
        break;
    case 'w': case 'W': option_W(w); break;
    case 'x': case 'X': o.x_flag = true; break;
    // A word that selects nothing would otherwise vanish without a trace.
    default: alert_raise(168 /* "unknown option \"%s\"" */, w.c_str()); break;
    }
}

void long_option(const std::string& w, const std::string& command_file, const std::vector<std::string>& words) {
    AsmOptions& o = asm_opts;
    if (passopt_take(w.c_str(), PASSOPT_VERSION | PASSOPT_HELP)) return;
    const std::string body = w.substr(2);
    auto is = [&](const char* kw) { return strcasecmp(body.c_str(), kw) == 0; };
    auto value = [&](const char* kw) -> const char* {
        const size_t n = std::strlen(kw);
        return strncasecmp(body.c_str(), kw, n) == 0 ? body.c_str() + n : nullptr;
    };
    if (const char* v = value("edf=")) {
        if (!alert_loadMessageFile(v)) alert_printf("Could not open error description file %s\n", v);
    } else if (const char* v = value("udf=")) {
        o.udf = v;
        HTML_openFile(v, "Assembler information for ", v, "udf_styles.css");
        HTML_useTOC(3);
    } else if (const char* v = value("disl=")) {
        alert_disableList(v);
    } else if (const char* v = value("msgdisable=")) {
        alert_disableList(v);
    } else if (const char* v = value("emax=")) {
        alert_setErrorLimit(unsigned(std::strtoul(v, nullptr, 10)));
    } else if (is("ver")) {
        version_print();
        std::fflush(stdout);
        cleanup(0);
    } else if (const char* v = value("chip=")) {
        o.device = cache_toUpper(v);
    } else if (const char* v = value("opt=")) {
        parse_opt_words(v);
    } else if (value("prog=")) {
        dev_prog_option(w.c_str());
    } else if (is("lib")) {
        o.short_paths = true;
    } else if (is("maxizor")) {
        o.maxizor = true;
    } else if (const char* v = value("qvdebug=")) {
        qvdebug_parseOptions(v);
        if (qvdebug_flags()) qvdebug_traceWords(command_file.empty() ? nullptr : command_file.c_str(), words);
    } else if (is("xident")) {
        o.xident = true;
    } else if (const char* v = value("cmode=")) {
        cmode_set(v);
    } else if (const char* v = value("cfgdata=")) {
        if (std::strcmp(v, "disabled") == 0) cfg_disable();
        else cfg_free(v);
    } else {
        alert_raise(168 /* "unknown option \"%s\"" */, w.c_str());
    }
}

}  // namespace

void options_reset() {
    if (asm_opts.protected_names) hash_destroy(asm_opts.protected_names);
    asm_opts = AsmOptions{};
}

void options_scan(const std::vector<std::string>& words, const std::string& command_file) {
    passopt_setUsage("Usage: aszor [options] file...");
    size_t i = 0;
    for (; i < words.size() && !words[i].empty() && words[i][0] == '-'; ++i) {
        const std::string& w = words[i];
        if (w.size() > 1 && w[1] == '-') long_option(w, command_file, words);
        else single_dash(w);
    }
    asm_opts.files.assign(words.begin() + long(i), words.end());
}

void parse_opt_words(const char* text) {
    AsmOptions& o = asm_opts;
    if (std::strstr(text, "DEBUG") || std::strstr(text, "debug")) o.debug = true;
    if (std::strstr(text, "SPEED") || std::strstr(text, "speed")) o.speed = true;
    if (std::strstr(text, "SPACE") || std::strstr(text, "space")) o.space = true;
}

bool protected_name(const char* name) {
    return asm_opts.protected_names && hash_haskey(asm_opts.protected_names, cache_string(name));
}
