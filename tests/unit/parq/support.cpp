// Helpers of the parser's unit tests: a reset of the parser's process-wide
// state, and diagnostics collected through the message engine's output
// hook (the program hooks come from the test support library).
#include "support.h"

#include <cstdlib>
#include <cstring>

#include "alert.h"
#include "cmode.h"
#include "decl.h"
#include "emit.h"
#include "expr.h"
#include "lex.h"
#include "qualif.h"
#include "settings.h"
#include "sym.h"
#include "type.h"

namespace {
std::vector<std::string> lines;
FILE* lex_stream;

void collect(const char* line) { lines.emplace_back(line); }
}  // namespace

void parq_test_reset() {
    parq_set = ParqSettings{};
    qualif_reset();
    type_reset_sizes();
    // every record goes back to the store: the store is bounded, and a test
    // that resets per case would otherwise use a block each time
    sym_reset();
    sym_collect();
    decl_reset();
    expr_init();
    emit_reset();
    alert_setOutputHook(collect);
    alert_setFormats("(%n) %s", "(%n) %s", "%s");
    alert_setUseFormats(1);
    alert_setWarningLevel(-9);
    alert_setErrorLimit(~0u);
    alert_setWarnAsError(0);
    alert_warningState(0, ALERT_OVR_CLEAR);
    cmode_set("obc");
    lines.clear();
}

std::vector<unsigned> parq_test_messages() {
    std::vector<unsigned> out;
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
    lex_init(lex_stream, name, parq_set.ident_len);
    alert_setPreHook(set_report_location);
    set_report_location();
}

FILE* parq_test_stream() { return tmpfile(); }

std::string parq_test_text(FILE* f) {
    fflush(f);
    long n = ftell(f);
    rewind(f);
    std::string s((size_t)n, '\0');
    size_t got = fread(s.data(), 1, (size_t)n, f);
    s.resize(got);
    fseek(f, 0, SEEK_END);
    return s;
}
