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
#include "optable.h"
#include "osdep_out.h"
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

namespace {

// The run being made, for the routines the common library calls without a
// context only: it ends a run through cleanup(int), a signal through the
// handler, and its message printer asks for the location and the source
// line through its two hooks; none of them can be handed the run. Set while
// parq_main runs.
MainState* parq_current_run = nullptr;

// The message printer's hooks: the run's lexer knows where the parse is.
void report_location() {
    if (parq_current_run) set_report_location(parq_current_run->lex);
}
void show_source_context(const char* line, const char* file) {
    if (parq_current_run) print_source_context(parq_current_run->lex, line, file);
}

bool nocase_prefix(const char* s, const char* prefix) { return strncasecmp(s, prefix, strlen(prefix)) == 0; }

void copy_path(char* dst, size_t n, const std::string& src) {
    if (src.size() >= n) {
        dst[0] = 0;
        return;
    }
    memcpy(dst, src.c_str(), src.size() + 1);
}

// ---- options --------------------------------------------------------------------------
// The records the option rows write.
struct ParqOptions {
    ParqSettings& set;
    MainState& run;
};

// parq's note of a message file it cannot read has its own form.
void opt_edf(ParqOptions&, OptWord& w) {
    const char* f = cache_string(w.value);
    if (access(f, F_OK) != 0 || !alert_loadMessageFile(f)) alert_printf("Could not open error description file %s", f);
}
void opt_lean(ParqOptions& c, OptWord&) { c.set.lean = true; }
void opt_rich(ParqOptions& c, OptWord&) { c.set.lean = false; }
void opt_constauto(ParqOptions& c, OptWord&) { c.set.constauto = true; }
void opt_shroud(ParqOptions& c, OptWord&) { c.set.shroud = true; }
void opt_udf(ParqOptions& c, OptWord& w) { c.run.udf_file = w.value; }
void opt_disable(ParqOptions&, OptWord& w) {
    for (const char* p = w.value; *p;) {
        char* end;
        unsigned long n = strtoul(p, &end, 10);
        if (end == p) break;
        if (n) alert_warningState((unsigned)n, ALERT_OVR_DISABLE);
        p = *end == ',' ? end + 1 : end;
    }
}
void opt_fipath(ParqOptions& c, OptWord& w) { c.set.fipath = w.value; }
void opt_cmode(ParqOptions&, OptWord& w) { cmode_set(w.value); }
void opt_cfgdata(ParqOptions&, OptWord& w) {
    if (strcasecmp(w.value, "disabled") == 0)
        cfg_disable();
    else
        cfg_free(w.value);
}
void opt_cfgmap(ParqOptions& c, OptWord& w) { config_map_option(c.run.lex, w.value); }
void opt_lib(ParqOptions& c, OptWord&) { c.set.lib = true; }
void opt_minkvg(ParqOptions& c, OptWord&) {
    c.set.kvg = false;
    c.set.minkvg = true;
}
// The switches with a value: any value but "0" turns them on.
void opt_bool(ParqOptions& c, OptWord& w) { c.set.bool_type = strcmp(w.value, "0") != 0; }
void opt_longlong(ParqOptions& c, OptWord& w) { c.set.long_long = strcmp(w.value, "0") != 0; }
void opt_legacy_config(ParqOptions& c, OptWord& w) { c.set.legacy_config = strcmp(w.value, "0") != 0; }
void opt_noproto_void(ParqOptions& c, OptWord& w) { c.set.noproto_void = strcmp(w.value, "0") != 0; }
void opt_lextypes(ParqOptions& c, OptWord& w) { c.set.lextypes = strcasecmp(w.value, "on") == 0; }
void opt_irq(ParqOptions& c, OptWord& w) { irq_option(c.run.lex, w.value); }
void opt_ivtbase(ParqOptions& c, OptWord& w) { ivtbase_option(c.run.lex, w.value); }

void opt_auto_qualifiers(ParqOptions& c, OptWord& w) { qualif_list_option(c.run.lex, w.value, &c.run.lex.quals->auto_mask, 'A'); }
void opt_bit_keywords(ParqOptions& c, OptWord&) { c.set.bit_keywords = true; }
void opt_xref(ParqOptions& c, OptWord& w) { c.set.xref_file = *w.value ? w.value : "\x01"; }  // \x01: named after the input
void opt_message_format(ParqOptions& c, OptWord& w) {
    const char* rest = w.value;
    if (!*rest)
        c.set.msg_level = 1;
    else if (isdigit((unsigned char)rest[0]) && !rest[1])
        c.set.msg_level = rest[0] - '0';
    else if (FILE* f = freopen(rest, "a", stderr)) {
        setvbuf(f, nullptr, _IOLBF, BUFSIZ);  // (a buffer of its own: standard error outlives the run)
    }
    alert_setUseFormats(c.set.msg_level);
}
void opt_printf_records(ParqOptions& c, OptWord&) { c.set.printf_records = true; }
void opt_persistent_far(ParqOptions& c, OptWord&) { c.set.persistent_far = true; }
void opt_pragma(ParqOptions& c, OptWord& w) { c.run.g_pragmas.push_back(w.value); }
void opt_static_qualifiers(ParqOptions& c, OptWord& w) { qualif_list_option(c.run.lex, w.value, &c.run.lex.quals->static_mask, 'H'); }
void opt_init_qualifiers(ParqOptions& c, OptWord& w) {
    const char* rest = w.value;
    if (*rest == '=') {
        c.set.init_copy_assign = true;
        rest++;
    }
    qualif_list_option(c.run.lex, rest, &c.run.lex.quals->init_mask, 'I');
}
void opt_int24(ParqOptions& c, OptWord&) { c.set.int24 = true; }
void opt_listing(ParqOptions& c, OptWord&) { c.set.listing = true; }
void opt_mainexit(ParqOptions& c, OptWord&) { c.set.mainexit = true; }
void opt_ident_length(ParqOptions& c, OptWord& w) {
    unsigned long n = strtoul(w.value, nullptr, 10);
    c.set.ident_len = n > 100000 ? 100000 : (unsigned)n;
}
void opt_long_long(ParqOptions& c, OptWord&) { c.set.long_long = true; }
// -P: prototypes without parameter lists; -p: with them. The file is made
// once the outputs are known not to name an input.
void opt_prototypes(ParqOptions& c, OptWord& w) {
    c.set.proto_full = w.word[1] == 'p';
    c.run.proto_wanted = w.value;
}
void opt_qualifier(ParqOptions& c, OptWord& w) { qualif_option(c.run.lex, w.value); }
void opt_builtins(ParqOptions& c, OptWord&) { c.set.builtins = true; }
void opt_init_by_assign(ParqOptions& c, OptWord&) { c.set.init_by_assign = true; }
void opt_strict(ParqOptions& c, OptWord&) { c.set.strict = true; }
void opt_source_lines(ParqOptions& c, OptWord&) { c.set.source_lines = true; }
void opt_attribute(ParqOptions& c, OptWord& w) { define_attribute_spec(c.run.lex, w.value); }
void opt_unsigned_char(ParqOptions& c, OptWord&) { c.set.unsigned_char = true; }
void opt_no_tail_share(ParqOptions& c, OptWord&) { c.set.no_tail_share = true; }
void opt_warning_level(ParqOptions&, OptWord& w) {
    char* end;
    long lv = strtol(w.value, &end, 10);
    if (end != w.value) alert_setWarningLevel((int)lv);
    if (strchr(w.word, '!')) alert_setWarnAsError(1);
}
void opt_narrow(ParqOptions& c, OptWord&) { c.set.narrow_level++; }
void opt_size_list(ParqOptions& c, OptWord& w) {
    c.run.size_list = w.value;
    c.run.size_list_given = true;
}
void opt_unknown(ParqOptions&, OptWord& w) {
    alert_raise(168 /* "unknown option \"%s\"" */, w.word);
    w.refused = true;
}

// The shared pass options, parq's long options (keywords without regard to
// case), then the letters, without regard to case unless a spelling says
// otherwise; -D is taken and does nothing. Any other word is unknown.
constexpr OptRow<ParqOptions> kRows[] = {
    passopt_row<ParqOptions>(PASSOPT_EDF, OPTF_NOCASE, opt_edf),
    passopt_row<ParqOptions>(PASSOPT_EMAX),
    passopt_row<ParqOptions>(PASSOPT_MSGDISABLE),
    passopt_row<ParqOptions>(PASSOPT_VER),
    passopt_row<ParqOptions>(PASSOPT_QVDEBUG),
    passopt_row<ParqOptions>(PASSOPT_VERSION),
    passopt_row<ParqOptions>(PASSOPT_HELP),
    {"--leanparq", OPTK_EXACT, OPTF_NOCASE, opt_lean},
    {"--richparq", OPTK_EXACT, OPTF_NOCASE, opt_rich},
    {"--constauto", OPTK_EXACT, OPTF_NOCASE, opt_constauto},
    {"--shroud", OPTK_EXACT, OPTF_NOCASE, opt_shroud},
    {"--udf=", OPTK_PREFIX, OPTF_NOCASE, opt_udf},
    {"--disl=", OPTK_PREFIX, OPTF_NOCASE, opt_disable},
    {"--fipath=", OPTK_PREFIX, OPTF_NOCASE, opt_fipath},
    {"--cmode=", OPTK_PREFIX, OPTF_NOCASE, opt_cmode},
    {"--cfgdata=", OPTK_PREFIX, OPTF_NOCASE, opt_cfgdata},
    {"--cfgmap=", OPTK_PREFIX, OPTF_NOCASE, opt_cfgmap},
    {"--lib", OPTK_EXACT, OPTF_NOCASE, opt_lib},
    {"--minkvg", OPTK_EXACT, OPTF_NOCASE, opt_minkvg},
    {"--bool=", OPTK_PREFIX, OPTF_NOCASE, opt_bool},
    {"--longlong=", OPTK_PREFIX, OPTF_NOCASE, opt_longlong},
    {"--legacy_config=", OPTK_PREFIX, OPTF_NOCASE, opt_legacy_config},
    {"--no-prototype-is-void=", OPTK_PREFIX, OPTF_NOCASE, opt_noproto_void},
    {"--lextypes=", OPTK_PREFIX, OPTF_NOCASE, opt_lextypes},
    {"--irq=", OPTK_PREFIX, OPTF_NOCASE, opt_irq},
    {"--ivtbase=", OPTK_PREFIX, OPTF_NOCASE, opt_ivtbase},
    {"-A", OPTK_PREFIX, OPTF_NOCASE, opt_auto_qualifiers},
    {"-B", OPTK_PREFIX, OPTF_NOCASE, opt_bit_keywords},
    {"-C", OPTK_PREFIX, OPTF_NOCASE, opt_xref},
    {"-D", OPTK_PREFIX, OPTF_NOCASE | OPTF_PASS, nullptr},
    {"-E", OPTK_PREFIX, OPTF_NOCASE, opt_message_format},
    {"-fp", OPTK_EXACT, OPTF_NOCASE, opt_printf_records},
    {"-F", OPTK_PREFIX, OPTF_NOCASE, opt_persistent_far},
    {"-G", OPTK_PREFIX, OPTF_NOCASE, opt_pragma},
    {"-H", OPTK_PREFIX, OPTF_NOCASE, opt_static_qualifiers},
    {"-I", OPTK_PREFIX, OPTF_NOCASE, opt_init_qualifiers},
    {"-J", OPTK_PREFIX, OPTF_NOCASE, opt_int24},
    {"-L", OPTK_PREFIX, OPTF_NOCASE, opt_listing},
    {"-M", OPTK_PREFIX, OPTF_NOCASE, opt_mainexit},
    {"-N", OPTK_PREFIX, OPTF_NOCASE, opt_ident_length},
    {"-O", OPTK_PREFIX, OPTF_NOCASE, opt_long_long},
    {"-P", OPTK_PREFIX, OPTF_NOCASE, opt_prototypes},
    {"-Q", OPTK_PREFIX, OPTF_NOCASE, opt_qualifier},
    {"-RI", OPTK_EXACT, OPTF_NOCASE, opt_builtins},
    {"-R", OPTK_PREFIX, OPTF_NOCASE, opt_init_by_assign},
    {"-strict", OPTK_EXACT, 0, opt_strict},
    {"-S", OPTK_PREFIX, OPTF_NOCASE, opt_source_lines},
    {"-T", OPTK_PREFIX, OPTF_NOCASE, opt_attribute},
    {"-U", OPTK_PREFIX, OPTF_NOCASE, opt_unsigned_char},
    {"-V", OPTK_PREFIX, OPTF_NOCASE, opt_no_tail_share},
    {"-W", OPTK_PREFIX, OPTF_NOCASE, opt_warning_level},
    {"-Y", OPTK_PREFIX, OPTF_NOCASE, opt_narrow},
    {"-Z", OPTK_PREFIX, OPTF_NOCASE, opt_size_list},
    {"", OPTK_PREFIX, 0, opt_unknown},
};

}  // namespace

bool parq_option(MainState& run, const char* arg) {
    ParqOptions c{run.set, run};
    return optable_take(c, kRows, arg) == OPTR_TAKEN;
}

void parq_finish_options(MainState& run) {
    if (run.set.ident_len < 31) run.set.ident_len = 31;
    if (run.set.ident_len > 255) run.set.ident_len = 255;
    if (run.size_list_given) parse_size_list(run.lex, run.size_list.c_str());
}

void parse_translation_unit(LexState& ls) {
    for (;;) {
        int t = next_token(ls);
        if (t == T_EOF) break;
        switch (t) {
        case T_ASM:
            parse_asm_statement(ls);
            break;
        case T_ASMBLOCK:
            if (cmode_is(CMODE_TOVAN_ANY))
                lex_asm_block(ls);
            else {
                ls.pending = t;
                parse_external_declaration(ls);
            }
            break;
        case T_CONFIG:
            if (cfg_isEnabled())
                parse_config_statement(ls);
            else {
                ls.pending = t;
                parse_external_declaration(ls);
            }
            break;
        case T_EXTENSION:
            break;
        default:
            ls.pending = t;
            parse_external_declaration(ls);
            break;
        }
        flush_source_lines(ls, ls.writer->body);
    }
    // The end of the unit: the collected extern declarations, the printf
    // feature records, then the checks of the file level.
    write_collected_externs(ls);
    if (ls.set->printf_records) emit_printf_records(ls, ls.writer->body);
    check_unused_symbols(ls);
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

void write_entry(LexState& ls, FILE* out, const StrEntry& e, size_t count) {
    fprintf(out, "[a %u%s", e.label, qualifier_letters(ls, e.mask));
    for (size_t k = 0; k < count; k++) fprintf(out, " %u", e.bytes[k]);
    fputs(" ]\n", out);
}
}  // namespace

void write_string_part(LexState& ls, FILE* strings, const char* path, FILE* out) {
    if (ls.writer->string_stats.count == 0 || !string_any_referenced(ls)) return;
    struct stat st;
    uint64_t remaining = fstat(fileno(strings), &st) == 0 ? (uint64_t)st.st_size : 0;
    std::vector<StrEntry> kept;
    for (uint32_t i = 0; i < ls.writer->string_stats.count; i++) {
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
        if (ls.writer->string_stats.count == 1 || string_is_referenced(ls, e.label)) kept.push_back(std::move(e));
    }
    (void)path;
    std::stable_sort(kept.begin(), kept.end(), entry_before);
    for (size_t i = 0; i < kept.size(); i++) {
        const StrEntry& cur = kept[i];
        size_t count = cur.bytes.size();
        if (!ls.set->no_tail_share && i + 1 < kept.size()) {
            const StrEntry& next = kept[i + 1];
            // Only strings of one qualifier mask share storage: a tail shared
            // across masks would put one string's bytes in another's space.
            if (next.mask == cur.mask && next.bytes.size() <= cur.bytes.size() &&
                std::equal(next.bytes.begin(), next.bytes.end(), cur.bytes.end() - (long)next.bytes.size()))
                count = cur.bytes.size() - next.bytes.size();
        }
        write_entry(ls, out, cur, count);
    }
}

// ---- exit and signals -----------------------------------------------------------

void parq_cleanup() {
    if (!parq_current_run || parq_current_run->in_cleanup) return;
    MainState& run = *parq_current_run;
    run.in_cleanup = true;
    fclose(stdin);
    fflush(stdout);
    if (run.string_open && run.writer.strings) {
        fclose(run.writer.strings);
        run.writer.strings = nullptr;
        qvdebug_zipAddFile(run.string_path.c_str());
    }
    if (!run.string_path.empty()) osdep_outRemove(run.string_path.c_str());
    run.string_open = false;
    if (run.body_open && run.writer.body) {
        fclose(run.writer.body);
        run.writer.body = nullptr;
    }
    if (!run.body_path.empty()) osdep_outRemove(run.body_path.c_str());
    run.body_open = false;
    run.sig_string_path[0] = run.sig_body_path[0] = 0;
    if (run.lex.xref) {
        if (osdep_outClose(run.lex.xref) != 0) alert_raise(234 /* "close error" */);
        run.lex.xref = nullptr;
    }
    stmt_close_files(run.lex);
    qvdebug_finish();
}

void parq_interrupt(int) {
    // Only async-signal-safe calls: remove the temporary files, leave.
    if (const MainState* run = parq_current_run) {
        if (run->sig_string_path[0]) unlink(run->sig_string_path);
        if (run->sig_body_path[0]) unlink(run->sig_body_path);
    }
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
    FILE* f = osdep_outOpen(path.c_str(), "wb");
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
void read_arguments(MainState& run, int argc, char** argv, std::vector<std::string>& args) {
    std::string& command_file = run.command_file;
    args = getargs_pass(argc, argv, "parq", &command_file);
    passopt_setUsage("Usage: parq [options] [input [output [string-file]]]");
    size_t i = 0;
    for (; i < args.size() && args[i].size() > 0 && args[i][0] == '-'; i++) {
        if (!parq_option(run, args[i].c_str())) {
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
    for (; i < args.size(); i++) run.file_args.push_back(args[i]);
    parq_finish_options(run);
}

// Configuration data that is on but cannot be read is only noted; on
// standard error, as standard output may be the p-code stream.
void note_missing_cfgdata() {
    if (cfg_isEnabled() && !cfg_isReady()) fprintf(stderr, "No cfgdata available, use --cfgdata\n");
}

// The information page of --udf, then the modules' start-up state.
void write_information_page(const MainState& run, std::vector<std::string>& args) {
    if (run.udf_file.empty()) return;
    if (!HTML_openFile(run.udf_file.c_str(), "Parser information for", nullptr, "udf_styles.css")) return;
    HTML_useTOC(3);
    HTML_anchor("PARQ");
    std::vector<char*> v;
    for (std::string& s : args) v.push_back(s.data());
    v.push_back(nullptr);
    HTML_commandLine(v.data(), (int)args.size(), "PARQ");
    HTML_end();
}

void reset_modules(LexState& ls) {
    attrib_init(ls);  // the built-in spec, after those of -T
    sym_reset(ls);
    depth_reset(ls);
    expr_init();
    emit_reset(ls);
    pragma_reset(ls);
    printf_check_reset(ls);
    // the configuration module keeps the macro map that --cfgmap read
}

std::string xref_name(LexState& ls, const std::string& input_name) {
    return ls.set->xref_file == "\x01" ? default_xref_name(input_name) : ls.set->xref_file;
}

// No output may name the input or the argument file; checked before any
// file is opened for writing. Then the prototype file is made.
void refuse_outputs_on_inputs(MainState& run) {
    const std::vector<std::string>& files = run.file_args;
    const std::vector<std::string> inputs{files.empty() ? "" : files[0], run.command_file};
    const std::string outputs[] = {files.size() >= 2 ? files[1] : "", files.size() >= 3 ? files[2] : "",
                                   run.set.xref_file.empty() ? "" : xref_name(run.lex, inputs[0]), run.proto_wanted};
    for (const std::string& out : outputs) {
        const int i = out.empty() ? -1 : osdep_outputClash(out.c_str(), inputs);
        if (i >= 0) alert_fatal(1296 /* "source file \"%s\" conflicts with \"%s\"" */, inputs[size_t(i)].c_str(), out.c_str());
    }
    if (run.proto_wanted.empty()) return;
    if (FILE* f = osdep_outOpen(run.proto_wanted.c_str(), "w")) {
        osdep_outClose(f);
        run.set.proto_file = run.proto_wanted;
    } else {
        perror(run.proto_wanted.c_str());
    }
}

// Input and output streams, the lexer on the input, the message hooks and
// the cross-reference file; returns the input's name.
std::string open_files(MainState& run) {
    refuse_outputs_on_inputs(run);
    std::string input_name = "(stdin)";
    const std::vector<std::string>& files = run.file_args;
    if (!files.empty()) {
        input_name = files[0];
        struct stat st;
        if (stat(input_name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) errno = EISDIR;
        else if (freopen(input_name.c_str(), "r", stdin)) errno = 0;
        if (errno) alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "input", input_name.c_str());
    }
    setvbuf(stdin, run.inbuf, _IOFBF, sizeof run.inbuf);
    unlock_stream(stdin);
    if (files.size() >= 2 && !osdep_outReopen(files[1].c_str(), "w", stdout))
        alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "output", files[1].c_str());
    unlock_stream(stdout);
    // the string file is read back: a device, a FIFO or the output itself
    // cannot hold it, and a temporary file does instead
    if (files.size() >= 3 && osdep_isRegularOrNew(files[2].c_str()) && !osdep_sameFile(files[2].c_str(), files[1].c_str()))
        run.string_path = files[2];
    lex_init(run.lex, stdin, input_name.c_str(), run.set.ident_len);
    alert_setPreHook(report_location);
    alert_setSourceContext(show_source_context);
    set_report_location(run.lex);
    if (!run.set.xref_file.empty()) {
        std::string xname = xref_name(run.lex, input_name);
        run.lex.xref = osdep_outOpen(xname.c_str(), "a");
        if (!run.lex.xref)
            alert_raise(338 /* "can't create %s file \"%s\"" */, "xref", xname.c_str());
        else
            fprintf(run.lex.xref, "~%s\n", input_name.c_str());
    }
    return input_name;
}

// The two temporary files, named first so that the signal handler knows
// what to remove before it is installed.
void open_temporaries(MainState& run) {
    if (run.string_path.empty()) {
        char* t = osdep_tempFile();
        if (!t) alert_fatal(2082 /* "can't create temporary file" */);
        run.string_path = t;
        free(t);
    }
    char* b = osdep_tempFile();
    if (!b) alert_fatal(2082 /* "can't create temporary file" */);
    run.body_path = b;
    free(b);
    copy_path(run.sig_string_path, sizeof run.sig_string_path, run.string_path);
    copy_path(run.sig_body_path, sizeof run.sig_body_path, run.body_path);
    install_handler(SIGINT);
    install_handler(SIGHUP);
    install_handler(SIGTERM);
    run.lex.writer->strings = open_temp(run.string_path);
    run.string_open = true;
    run.lex.writer->body = open_temp(run.body_path);
    // the body is most of the output: written in large pieces
    setvbuf(run.lex.writer->body, run.body_buffer, _IOFBF, sizeof run.body_buffer);
    run.body_open = true;
    run.lex.writer->out = stdout;
}

// The body behind the declaration part: within the kernel where both are
// files (the output's buffer written first), else in blocks of 32 KiB.
void copy_body(MainState& run) {
    if (fflush(run.lex.writer->out) == 0) {
        int in = fileno(run.lex.writer->body), out = fileno(run.lex.writer->out);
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
    while ((n = fread(run.copy_block, 1, sizeof run.copy_block, run.lex.writer->body)) > 0)
        fwrite(run.copy_block, 1, n, run.lex.writer->out);
}

// Signature, the unit, the body copied behind the declaration part.
void translate_unit(MainState& run) {
    write_header(run.lex.writer->out);
    for (const std::string& g : run.g_pragmas) handle_pragma(run.lex, g.c_str());
    depth_run_with_stack(parse_translation_unit, run.lex);
    fclose(run.lex.writer->body);
    run.lex.writer->body = fopen(run.body_path.c_str(), "rb");
    if (!run.lex.writer->body) alert_fatal(302 /* "can't reopen \"%s\": %m" */, run.body_path.c_str());
    unlock_stream(run.lex.writer->body);
    copy_body(run);
}

// The string part, then the output is closed.
void finish_output(MainState& run) {
    if (run.lex.writer->string_stats.count > 0 && string_any_referenced(run.lex)) {
        fclose(run.lex.writer->strings);
        run.lex.writer->strings = fopen(run.string_path.c_str(), "rb");
        if (!run.lex.writer->strings) alert_fatal(302 /* "can't reopen \"%s\": %m" */, run.string_path.c_str());
        write_string_part(run.lex, run.lex.writer->strings, run.string_path.c_str(), run.lex.writer->out);
    }
    if (osdep_outClose(stdout) == 0) return;
    // an output that did not take the whole unit is not left behind
    if (run.file_args.size() >= 2) osdep_outRemove(run.file_args[1].c_str());
    alert_raise(234 /* "close error" */);
}
}  // namespace

void parq_bind(MainState& run) {
    run.lex.set = &run.set;
    run.lex.quals = &run.quals;
    run.lex.writer = &run.writer;
    run.lex.syms = &run.syms;
    run.lex.stmts = &run.stmts;
    run.lex.depths = &run.depths;
    run.lex.decl = &run.decl;
    run.lex.program = &run.program;
    run.lex.pragmas = &run.pragmas;
    run.lex.config = &run.config;
    run.lex.printf_scan = &run.printf_scan;
    run.lex.irq = &run.irq;
    run.lex.attrib = &run.attrib;
}

int parq_main(int argc, char** argv) {
    MainState run;
    parq_current_run = &run;
    parq_bind(run);
    qualif_reset(run.lex);
    std::vector<std::string> args;
    set_message_formats();
    read_arguments(run, argc, argv, args);
    note_missing_cfgdata();
    write_information_page(run, args);
    reset_modules(run.lex);
    open_files(run);
    open_temporaries(run);
    translate_unit(run);
    finish_output(run);
    parq_cleanup();
    // the printer keeps no pointer into the record that ends here
    alert_setPreHook(nullptr);
    alert_setSourceContext(nullptr);
    alert_setLocation("", static_cast<const uint32_t*>(nullptr), nullptr, nullptr);
    parq_current_run = nullptr;
    return alert_failed() ? 1 : 0;
}
