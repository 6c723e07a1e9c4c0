// The parser's main routine: options, files, the top-level loop, the output
// assembly (signature, declaration part, body, string part), the string pool
// and the exit and signal routines.
#include "main.h"
#include "pragma.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <stdio_ext.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "alert.h"
#include "attrib.h"
#include "cfgdata.h"
#include "cmode.h"
#include "config.h"
#include "depth.h"
#include "emit.h"
#include "expr.h"
#include "getargs.h"
#include "html.h"
#include "irq.h"
#include "lex.h"
#include "osdep_temp.h"
#include "program.h"
#include "qualif.h"
#include "qvdebug.h"
#include "reg.h"
#include "passopt.h"
#include "printf_check.h"
#include "settings.h"
#include "strcache.h"
#include "stmt.h"
#include "sym.h"
#include "type.h"

ParqSettings parq_set;
MainState parq_run;

void parq_run_reset() { parq_run = MainState{}; }

namespace {

bool nocase_prefix(const char* s, const char* prefix) { return strncasecmp(s, prefix, strlen(prefix)) == 0; }

void copy_path(char* dst, size_t n, const std::string& src) {
    if (src.size() >= n) {
        dst[0] = 0;
        return;
    }
    memcpy(dst, src.c_str(), src.size() + 1);
}

bool long_option(const char* arg) {
    const char* o = arg + 2;
    auto is = [&](const char* name) { return strcasecmp(o, name) == 0; };
    auto val = [&](const char* prefix) -> const char* {
        return nocase_prefix(o, prefix) ? o + strlen(prefix) : nullptr;
    };
    // the options every pass shares; parq's message-file note has its own form
    PassOptMatch shared = passopt_match(arg);
    if (shared.opt == PASSOPT_EDF) {
        const char* f = shared.value;
        if (access(f, F_OK) != 0 || !alert_loadMessageFile(f))
            alert_printf("Could not open error description file %s", f);
        return true;
    }
    if (shared.opt != PASSOPT_NONE) {
        passopt_apply(shared);
        return true;
    }
    const char* v;
    if (is("leanparq"))
        parq_set.lean = true;
    else if (is("richparq"))
        parq_set.lean = false;
    else if (is("constauto"))
        parq_set.constauto = true;
    else if (is("shroud"))
        parq_set.shroud = true;
    else if ((v = val("udf=")))
        parq_run.udf_file = v;
    else if ((v = val("disl="))) {
        for (const char* p = v; *p;) {
            char* end;
            unsigned long n = strtoul(p, &end, 10);
            if (end == p) break;
            if (n) alert_warningState((unsigned)n, ALERT_OVR_DISABLE);
            p = *end == ',' ? end + 1 : end;
        }
    } else if ((v = val("fipath=")))
        parq_set.fipath = v;
    else if ((v = val("cmode=")))
        cmode_set(v);
    else if ((v = val("cfgdata="))) {
        if (strcasecmp(v, "disabled") == 0)
            cfg_disable();
        else
            cfg_free(v);
    } else if ((v = val("cfgmap="))) {
        config_map_option(v);
    } else if (is("lib"))
        parq_set.lib = true;
    else if (is("minkvg")) {
        parq_set.kvg = false;
        parq_set.minkvg = true;
    } else if ((v = val("bool=")))
        parq_set.bool_type = strcmp(v, "0") != 0;
    else if ((v = val("longlong=")))
        parq_set.long_long = strcmp(v, "0") != 0;
    else if ((v = val("legacy_config=")))
        parq_set.legacy_config = strcmp(v, "0") != 0;
    else if ((v = val("no-prototype-is-void=")))
        parq_set.noproto_void = strcmp(v, "0") != 0;
    else if ((v = val("lextypes=")))
        parq_set.lextypes = strcasecmp(v, "on") == 0;
    else if ((v = val("irq=")))
        irq_option(v);
    else if ((v = val("ivtbase=")))
        ivtbase_option(v);
    else {
        alert_raise(168 /* "unknown option \"%s\"" */, arg);
        return false;
    }
    return true;
}

}  // namespace

bool parq_option(const char* arg) {
    if (arg[1] == '-') return long_option(arg);
    int letter = (unsigned char)arg[1];
    const char* rest = arg + 2;
    if (letter < '-' || letter > 'z') {
        alert_raise(168 /* "unknown option \"%s\"" */, arg);
        return false;
    }
    switch (toupper(letter)) {
    case 'A':
        qualif_list_option(rest, &quals.auto_mask, 'A');
        break;
    case 'B':
        parq_set.bit_keywords = true;
        break;
    case 'C':
        parq_set.xref_file = *rest ? rest : "\x01";  // \x01: named after the input
        break;
    case 'D':
        break;
    case 'E':
        if (!*rest)
            parq_set.msg_level = 1;
        else if (isdigit((unsigned char)rest[0]) && !rest[1])
            parq_set.msg_level = rest[0] - '0';
        else if (FILE* f = freopen(rest, "a", stderr)) {
            setvbuf(f, parq_run.errbuf, _IOLBF, sizeof parq_run.errbuf);
        }
        alert_setUseFormats(parq_set.msg_level);
        break;
    case 'F':
        if (strcasecmp(arg + 1, "fp") == 0)
            parq_set.printf_records = true;
        else
            parq_set.persistent_far = true;
        break;
    case 'G':
        parq_run.g_pragmas.push_back(rest);
        break;
    case 'H':
        qualif_list_option(rest, &quals.static_mask, 'H');
        break;
    case 'I':
        if (*rest == '=') {
            parq_set.init_copy_assign = true;
            rest++;
        }
        qualif_list_option(rest, &quals.init_mask, 'I');
        break;
    case 'J':
        parq_set.int24 = true;
        break;
    case 'L':
        parq_set.listing = true;
        break;
    case 'M':
        parq_set.mainexit = true;
        break;
    case 'N': {
        unsigned long n = strtoul(rest, nullptr, 10);
        parq_set.ident_len = n > 100000 ? 100000 : (unsigned)n;
        break;
    }
    case 'O':
        parq_set.long_long = true;
        break;
    case 'P': {
        // -P: prototypes without parameter lists; -p: with them
        parq_set.proto_full = letter == 'p';
        FILE* f = fopen(rest, "w");
        if (!f) {
            perror(rest);
        } else {
            fclose(f);
            parq_set.proto_file = rest;
        }
        break;
    }
    case 'Q':
        qualif_option(rest);
        break;
    case 'R':
        if (strcasecmp(rest, "I") == 0)
            parq_set.builtins = true;
        else
            parq_set.init_by_assign = true;
        break;
    case 'S':
        if (strcmp(arg + 1, "strict") == 0)
            parq_set.strict = true;
        else
            parq_set.source_lines = true;
        break;
    case 'T':
        define_attribute_spec(rest);
        break;
    case 'U':
        parq_set.unsigned_char = true;
        break;
    case 'V':
        parq_set.no_tail_share = true;
        break;
    case 'W': {
        char* end;
        long lv = strtol(rest, &end, 10);
        if (end != rest) alert_setWarningLevel((int)lv);
        if (strchr(arg, '!')) alert_setWarnAsError(1);
        break;
    }
    case 'Y':
        parq_set.narrow_level++;
        break;
    case 'Z':
        parq_run.size_list = rest;
        parq_run.size_list_given = true;
        break;
    default:
        alert_raise(168 /* "unknown option \"%s\"" */, arg);
        return false;
    }
    return true;
}

void parq_finish_options() {
    if (parq_set.ident_len < 31) parq_set.ident_len = 31;
    if (parq_set.ident_len > 255) parq_set.ident_len = 255;
    if (parq_run.size_list_given) parse_size_list(parq_run.size_list.c_str());
}

void parse_translation_unit() {
    for (;;) {
        int t = next_token();
        if (t == T_EOF) break;
        switch (t) {
        case T_ASM:
            parse_asm_statement();
            break;
        case T_ASMBLOCK:
            if (cmode_is(CMODE_TOVAN_ANY))
                lex_asm_block();
            else {
                lex.pending = t;
                parse_external_declaration();
            }
            break;
        case T_CONFIG:
            if (cfg_isEnabled())
                parse_config_statement();
            else {
                lex.pending = t;
                parse_external_declaration();
            }
            break;
        case T_EXTENSION:
            break;
        default:
            lex.pending = t;
            parse_external_declaration();
            break;
        }
        flush_source_lines(writer.body);
    }
    // The end of the unit: the collected extern declarations, the printf
    // feature records, then the checks of the file level.
    write_collected_externs();
    if (parq_set.printf_records) emit_printf_records(writer.body);
    check_unused_symbols();
}

// ---- string pool --------------------------------------------------------------

namespace {
struct StrEntry {
    uint32_t label;
    uint32_t mask;
    std::vector<unsigned char> bytes;
};

uint32_t get_le32(const unsigned char* b) {
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

// Higher mask first; then the bytes from the last backwards, larger signed
// byte first; a string that runs out first comes after the other (a suffix
// follows the longer string that ends with it); then the smaller label.
bool entry_before(const StrEntry& a, const StrEntry& b) {
    if (a.mask != b.mask) return a.mask > b.mask;
    size_t i = a.bytes.size(), j = b.bytes.size();
    while (i > 0 && j > 0) {
        signed char x = (signed char)a.bytes[--i], y = (signed char)b.bytes[--j];
        if (x != y) return x > y;
    }
    if (i != j) return i > 0;
    return a.label < b.label;
}

void write_entry(FILE* out, const StrEntry& e, size_t count) {
    fprintf(out, "[a %u%s", e.label, qualifier_letters(e.mask));
    for (size_t k = 0; k < count; k++) fprintf(out, " %u", e.bytes[k]);
    fputs(" ]\n", out);
}
}  // namespace

void write_string_part(FILE* strings, const char* path, FILE* out) {
    if (writer.string_stats.count == 0 || !string_any_referenced()) return;
    struct stat st;
    uint64_t remaining = fstat(fileno(strings), &st) == 0 ? (uint64_t)st.st_size : 0;
    std::vector<StrEntry> kept;
    for (uint32_t i = 0; i < writer.string_stats.count; i++) {
        unsigned char head[12];
        if (remaining < 12 || fread(head, 1, 12, strings) != 12) alert_fatal(301 /* "end of file on string file" */);
        remaining -= 12;
        StrEntry e;
        e.label = get_le32(head);
        uint32_t len = get_le32(head + 4);
        e.mask = get_le32(head + 8);
        // a length beyond what the file holds is a short entry, never an allocation
        if (len > remaining) alert_fatal(301 /* "end of file on string file" */);
        e.bytes.resize(len);
        if (len && fread(e.bytes.data(), 1, len, strings) != len) alert_fatal(301 /* "end of file on string file" */);
        remaining -= len;
        if (writer.string_stats.count == 1 || string_is_referenced(e.label)) kept.push_back(std::move(e));
    }
    (void)path;
    std::stable_sort(kept.begin(), kept.end(), entry_before);
    for (size_t i = 0; i < kept.size(); i++) {
        const StrEntry& cur = kept[i];
        size_t count = cur.bytes.size();
        if (!parq_set.no_tail_share && i + 1 < kept.size()) {
            const StrEntry& next = kept[i + 1];
            // Only strings of one qualifier mask share storage: a tail shared
            // across masks would put one string's bytes in another's space.
            if (next.mask == cur.mask && next.bytes.size() <= cur.bytes.size() &&
                std::equal(next.bytes.begin(), next.bytes.end(), cur.bytes.end() - (long)next.bytes.size()))
                count = cur.bytes.size() - next.bytes.size();
        }
        write_entry(out, cur, count);
    }
}

// ---- exit and signals -----------------------------------------------------------

void parq_cleanup() {
    if (parq_run.in_cleanup) return;
    parq_run.in_cleanup = true;
    fclose(stdin);
    fflush(stdout);
    if (parq_run.string_open && writer.strings) {
        fclose(writer.strings);
        writer.strings = nullptr;
        qvdebug_zipAddFile(parq_run.string_path.c_str());
    }
    if (!parq_run.string_path.empty()) remove(parq_run.string_path.c_str());
    parq_run.string_open = false;
    if (parq_run.body_open && writer.body) {
        fclose(writer.body);
        writer.body = nullptr;
    }
    if (!parq_run.body_path.empty()) remove(parq_run.body_path.c_str());
    parq_run.body_open = false;
    parq_run.sig_string_path[0] = parq_run.sig_body_path[0] = 0;
    if (parq_run.xref) {
        fclose(parq_run.xref);
        parq_run.xref = nullptr;
    }
    stmt_close_files();
    qvdebug_finish();
}

void parq_interrupt(int) {
    // Only async-signal-safe calls: remove the temporary files, leave.
    if (parq_run.sig_string_path[0]) unlink(parq_run.sig_string_path);
    if (parq_run.sig_body_path[0]) unlink(parq_run.sig_body_path);
    osdep_cleanupFromSignal();
    _exit(4);
}

namespace {
void install_handler(int sig) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = parq_interrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

// Only the parse touches the streams, one call at a time: stdio need not
// lock them for each character and each record.
void unlock_stream(FILE* f) {
    if (f) __fsetlocking(f, FSETLOCKING_BYCALLER);
}

FILE* open_temp(const std::string& path) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "temporary", path.c_str());
    unlock_stream(f);
    return f;
}

std::string default_xref_name(const std::string& input) {
    // the input's extension replaced by ".crf", appended when it has none
    return cache_replaceExt(input.c_str(), "crf");
}

// ---- the main routine's steps -----------------------------------------------------

// Message formats and the C standard of the installation paths.
void set_message_formats() {
    alert_setFormats("%f: %l: (%n) %s (error)", "%f: %l: (%n) %s (warning)", "%f: %l: %s");
    reg_set_c_stdlib("c90");
}

// The leading option words, then the file names; an unknown option ends
// the run with status 255 before anything is created.
void read_arguments(int argc, char** argv, std::vector<std::string>& args) {
    std::string command_file;
    args = getargs_pass(argc, argv, "parq", &command_file);
    size_t i = 0;
    for (; i < args.size() && args[i].size() > 0 && args[i][0] == '-'; i++) {
        if (!parq_option(args[i].c_str())) {
            parq_cleanup();
            fflush(stderr);
            _exit(255);
        }
        if (nocase_prefix(args[i].c_str(), "--qvdebug=") && qvdebug_flags()) {
            std::vector<char*> v;
            if (!command_file.empty()) v.push_back(argv[1]);
            for (std::string& s : args) v.push_back(s.data());
            v.push_back(nullptr);
            qvdebug_traceArgv((int)v.size() - 1, v.data());
        }
    }
    for (; i < args.size(); i++) parq_run.file_args.push_back(args[i]);
    parq_finish_options();
}

// Configuration data that is on but cannot be read is only noted; on
// standard error, as standard output may be the p-code stream.
void note_missing_cfgdata() {
    if (cfg_isEnabled() && !cfg_isReady()) fprintf(stderr, "No cfgdata available, use --cfgdata\n");
}

// The information page of --udf, then the modules' start-up state.
void write_information_page(std::vector<std::string>& args) {
    if (parq_run.udf_file.empty()) return;
    if (!HTML_openFile(parq_run.udf_file.c_str(), "Parser information for", nullptr, "udf_styles.css")) return;
    HTML_useTOC(3);
    HTML_anchor("PARQ");
    std::vector<char*> v;
    for (std::string& s : args) v.push_back(s.data());
    v.push_back(nullptr);
    HTML_commandLine(v.data(), (int)args.size(), "PARQ");
    HTML_end();
}

void reset_modules() {
    attrib_init();  // the built-in spec, after those of -T
    sym_reset();
    depth_reset();
    expr_init();
    emit_reset();
    pragma_reset();
    printf_check_reset();
    // the configuration module keeps the macro map that --cfgmap read
}

// Input and output streams, the lexer on the input, the message hooks and
// the cross-reference file; returns the input's name.
std::string open_files() {
    std::string input_name = "(stdin)";
    const std::vector<std::string>& files = parq_run.file_args;
    if (!files.empty()) {
        input_name = files[0];
        if (!freopen(input_name.c_str(), "r", stdin))
            alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "input", input_name.c_str());
    }
    setvbuf(stdin, parq_run.inbuf, _IOFBF, sizeof parq_run.inbuf);
    unlock_stream(stdin);
    if (files.size() >= 2 && !freopen(files[1].c_str(), "w", stdout))
        alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "output", files[1].c_str());
    unlock_stream(stdout);
    if (files.size() >= 3) parq_run.string_path = files[2];
    lex_init(stdin, input_name.c_str(), parq_set.ident_len);
    alert_setPreHook(set_report_location);
    alert_setSourceContext(print_source_context);
    set_report_location();
    if (!parq_set.xref_file.empty()) {
        std::string xname = parq_set.xref_file == "\x01" ? default_xref_name(input_name) : parq_set.xref_file;
        parq_run.xref = fopen(xname.c_str(), "a");
        if (!parq_run.xref)
            alert_raise(338 /* "can't create %s file \"%s\"" */, "xref", xname.c_str());
        else
            fprintf(parq_run.xref, "~%s\n", input_name.c_str());
    }
    return input_name;
}

// The two temporary files, named first so that the signal handler knows
// what to remove before it is installed.
void open_temporaries() {
    if (parq_run.string_path.empty()) {
        char* t = osdep_tempFile();
        if (!t) alert_fatal(2082 /* "can't create temporary file" */);
        parq_run.string_path = t;
        free(t);
    }
    char* b = osdep_tempFile();
    if (!b) alert_fatal(2082 /* "can't create temporary file" */);
    parq_run.body_path = b;
    free(b);
    copy_path(parq_run.sig_string_path, sizeof parq_run.sig_string_path, parq_run.string_path);
    copy_path(parq_run.sig_body_path, sizeof parq_run.sig_body_path, parq_run.body_path);
    install_handler(SIGINT);
    install_handler(SIGHUP);
    install_handler(SIGTERM);
    writer.strings = open_temp(parq_run.string_path);
    parq_run.string_open = true;
    writer.body = open_temp(parq_run.body_path);
    // the body is most of the output: written in large pieces
    setvbuf(writer.body, parq_run.body_buffer, _IOFBF, sizeof parq_run.body_buffer);
    parq_run.body_open = true;
    writer.out = stdout;
}

// Signature, the unit, the body copied behind the declaration part.
// The body behind the declaration part: within the kernel where both are
// files (the output's buffer written first), else in blocks of 32 KiB.
void copy_body() {
    if (fflush(writer.out) == 0) {
        int in = fileno(writer.body), out = fileno(writer.out);
        struct stat st;
        bool regular = fstat(out, &st) == 0 && S_ISREG(st.st_mode);
        ssize_t n = 0;
        while (regular && (n = copy_file_range(in, nullptr, out, nullptr, (size_t)1 << 30, 0)) > 0) {
        }
        if (regular && n == 0) return;
        // a file system that cannot (EXDEV, EINVAL, ENOSYS): the rest goes
        // through the block copy, from where the kernel's copy stopped
    }
    size_t n;
    while ((n = fread(parq_run.copy_block, 1, sizeof parq_run.copy_block, writer.body)) > 0)
        fwrite(parq_run.copy_block, 1, n, writer.out);
}

void translate_unit() {
    write_header(writer.out);
    for (const std::string& g : parq_run.g_pragmas) handle_pragma(g.c_str());
    depth_run_with_stack(parse_translation_unit);
    fclose(writer.body);
    writer.body = fopen(parq_run.body_path.c_str(), "rb");
    if (!writer.body) alert_fatal(302 /* "can't reopen \"%s\": %m" */, parq_run.body_path.c_str());
    unlock_stream(writer.body);
    copy_body();
}

// The string part, then the output is closed.
void finish_output() {
    if (writer.string_stats.count > 0 && string_any_referenced()) {
        fclose(writer.strings);
        writer.strings = fopen(parq_run.string_path.c_str(), "rb");
        if (!writer.strings) alert_fatal(302 /* "can't reopen \"%s\": %m" */, parq_run.string_path.c_str());
        write_string_part(writer.strings, parq_run.string_path.c_str(), writer.out);
    }
    if (fflush(stdout) != 0 || ferror(stdout) || fclose(stdout) != 0) alert_raise(234 /* "close error" */);
}
}  // namespace

int parq_main(int argc, char** argv) {
    std::vector<std::string> args;
    set_message_formats();
    read_arguments(argc, argv, args);
    note_missing_cfgdata();
    write_information_page(args);
    reset_modules();
    open_files();
    open_temporaries();
    translate_unit();
    finish_output();
    parq_cleanup();
    return alert_failed() ? 1 : 0;
}
