// Preprocessed C through the whole parser: lexer, declarations, statements
// and expressions, with the p-code written to scratch files. A fatal message
// ends one input.
#include "fuzz_support.h"
#include "alert.h"
#include "decl.h"
#include "emit.h"
#include "lex.h"
#include "main.h"
#include "program.h"
#include "qualif.h"
#include "settings.h"
#include "stmt.h"
#include "sym.h"
#include "expr.h"

namespace {

void resetAll(LexState& lex)
{
    lex_reset(lex);
    decl_reset(lex);
    program_reset(lex);
    qualif_reset(lex);
    stmt_reset(lex);
    sym_reset(lex);
    expr_init();
    emit_reset(lex);
}

void closeWriter(LexState& lex)
{
    for (FILE** f : {&lex.writer->body, &lex.writer->strings})
        if (*f) {
            std::fclose(*f);
            *f = nullptr;
        }
    lex.writer->out = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* in = fuzz_memStream(data, size);
    // The run's records live on over the inputs (the lexer's cache of
    // qualifier rows goes by the table's generation, the symbols' store is
    // bounded); the settings are the defaults for each input.
    static MainState run;
    run.set = ParqSettings{};
    parq_bind(run);
    LexState& lex = run.lex;
    resetAll(lex);
    // Opened before the input begins: the harness closes what an input
    // leaves open, and these are closed here.
    lex.writer->body = std::fopen((fuzz_scratch() + "/body").c_str(), "w+b");
    lex.writer->strings = std::fopen((fuzz_scratch() + "/strings").c_str(), "w+b");
    if (!lex.writer->body || !lex.writer->strings)
        std::abort();
    lex.writer->out = fuzz_devNull();
    fuzz_one([&] {
        // The program's own limit over this input (the count runs on
        // across inputs).
        alert_setErrorLimit(alert_errorCount() + 20);
        lex_init(lex, in, "in.i", 31);
        write_header(lex.writer->out);
        parse_translation_unit(lex);
    });
    closeWriter(lex);
    std::fclose(in);
    resetAll(lex);
    return 0;
}
