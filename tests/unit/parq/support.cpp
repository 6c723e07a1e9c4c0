// Helpers of the parser's unit tests: a reset of the parser's process-wide
// state, and diagnostics collected through the message engine's output
// hook (the program hooks come from the test support library).
#include "support.h"

#include "main.h"

#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>

#include "alert.h"
#include "attrib.h"
#include "cmode.h"
#include "decl.h"
#include "emit.h"
#include "irq.h"
#include "pragma.h"
#include "testsupport.h"
#include "expr.h"
#include "lex.h"
#include "qualif.h"
#include "settings.h"
#include "sym.h"
#include "type.h"

namespace {
// Filled by the output hook and emptied by parq_test_reset, so it holds the diagnostics of the
// current test only.
std::vector<std::string> lines;
// The lexer goes on reading from this stream after parq_test_lex returns, so it stays open until
// the next text replaces it.
FILE* lex_stream;

MainState test_run;  // the run record the tests' option words and settings go to

void collect(const char* line) { lines.emplace_back(line); }
}  // namespace

ParqSettings& parq_test_settings() { return test_run.set; }
LexState& parq_test_lexer() { return test_run.lex; }

void parq_test_reset() {
    // Assigned in place, so a reference got earlier from parq_test_settings still refers to the
    // live settings.
    test_run.set = ParqSettings{};
    parq_bind(test_run);
    qualif_reset(test_run.lex);
    type_reset_sizes();
    // every record goes back to the store: the store is bounded, and a test
    // that resets per case would otherwise use a block each time
    sym_reset(test_run.lex);
    sym_collect(test_run.lex);
    decl_reset(test_run.lex);
    expr_init();
    emit_reset(test_run.lex);
    attrib_reset(test_run.lex);
    irq_reset(test_run.lex);
    pragma_reset(test_run.lex);
    alert_setOutputHook(collect);
    // The number in front, in parentheses, is what parq_test_messages looks for. The third format
    // has none, so lines printed with it are found only through parq_test_lines.
    alert_setFormats("(%n) %s", "(%n) %s", "%s");
    alert_setUseFormats(1);
    alert_setWarningLevel(-9);
    alert_setErrorLimit(~0u);
    alert_setWarnAsError(0);
    alert_warningState(0, ALERT_OVR_CLEAR);
    cmode_set("obc");
    // Comes last, so that anything the steps above report through the new hook is dropped as well.
    lines.clear();
}

bool parq_test_option(const char* arg) { return parq_option(test_run, arg); }
void parq_test_finish_options() { parq_finish_options(test_run); }

std::vector<unsigned> parq_test_messages() {
    std::vector<unsigned> out;
    // strtoul stops at the closing parenthesis: "(1403) text" gives 1403.
    for (const std::string& l : lines)
        if (l.size() > 1 && l[0] == '(') out.push_back((unsigned)strtoul(l.c_str() + 1, nullptr, 10));
    return out;
}

std::vector<std::string> parq_test_lines() { return lines; }

void parq_test_lex(const std::string& text, const char* name) {
    if (lex_stream) fclose(lex_stream);
    lex_stream = tmpfile();
    fwrite(text.data(), 1, text.size(), lex_stream);
    rewind(lex_stream);
    lex_init(test_run.lex, lex_stream, name, test_run.set.ident_len);
    // The hook refreshes the location before a message is printed. It can do without captures
    // because test_run has static storage.
    alert_setPreHook([] { set_report_location(test_run.lex); });
    set_report_location(test_run.lex);
}

FILE* parq_test_stream() { return tmpfile(); }

std::string parq_test_text(FILE* f) {
    fflush(f);
    // The position is taken as the length, so the stream must stand at the end of its text when
    // this is called.
    long n = ftell(f);
    rewind(f);
    std::string s((size_t)n, '\0');
    size_t got = fread(s.data(), 1, (size_t)n, f);
    s.resize(got);
    // Back to the end, so that later writes append and a second call returns the whole text again.
    fseek(f, 0, SEEK_END);
    return s;
}

StagedRun run_staged_parq(const std::string& source, const std::vector<std::string>& options) {
    // Numbers the runs, giving each its own directory, so no run can read the output of an earlier
    // one.
    static int runs = 0;
    std::string name = "staged" + std::to_string(++runs);
    std::string in = write_temp(name + "/t.c", source);
    std::string out = scratch_dir() + "/" + name + "/t.parq";
    std::vector<std::string> args = options;
    args.push_back(in);
    args.push_back(out);
    RunOptions o;
    o.cwd = scratch_dir() + "/" + name;
    ChildRun c = run_program(staged_path("zor/bin/parq"), args, o);
    StagedRun r;
    r.status = c.status;
    r.err = c.err;
    // Read whatever the exit status was; callers that care about failure look at `status`.
    r.pcode = read_file(out);
    return r;
}

// A line shorter than the prefix simply compares unequal, and an empty prefix selects all lines.
std::vector<std::string> lines_with(const std::string& text, const std::string& prefix) {
    std::vector<std::string> v;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0) v.push_back(line);
    return v;
}

std::vector<unsigned> numbers_in(const std::string& err) {
    std::vector<unsigned> v;
    // Needs at least three digits in parentheses and a space after them, anywhere in a line:
    // "(335) " counts, while "(12) " does not.
    std::regex re("\\((\\d{3,})\\) ");
    for (auto it = std::sregex_iterator(err.begin(), err.end(), re); it != std::sregex_iterator(); ++it)
        v.push_back((unsigned)std::stoul((*it)[1]));
    return v;
}
