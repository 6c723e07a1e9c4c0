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

void resetAll()
{
    lex_reset();
    decl_reset();
    program_reset();
    qualif_reset();
    stmt_reset();
    sym_reset();
    expr_init();
    emit_reset();
}

void closeWriter()
{
    for (FILE** f : {&writer.body, &writer.strings})
        if (*f) {
            std::fclose(*f);
            *f = nullptr;
        }
    writer.out = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* in = fuzz_memStream(data, size);
    resetAll();
    // Opened before the input begins: the harness closes what an input
    // leaves open, and these are closed here.
    writer.body = std::fopen((fuzz_scratch() + "/body").c_str(), "w+b");
    writer.strings = std::fopen((fuzz_scratch() + "/strings").c_str(), "w+b");
    if (!writer.body || !writer.strings)
        std::abort();
    writer.out = fuzz_devNull();
    fuzz_one([&] {
        // The program's own limit over this input (the count runs on
        // across inputs).
        alert_setErrorLimit(alert_errorCount() + 20);
        lex_init(in, "in.i", 31);
        write_header(writer.out);
        parse_translation_unit();
    });
    closeWriter();
    std::fclose(in);
    resetAll();
    return 0;
}
