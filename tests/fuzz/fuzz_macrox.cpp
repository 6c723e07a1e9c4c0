// C sources through the preprocessor: the primary input read as a file,
// every directive, macro expansion and #if expression, and the text written
// out (to the harness's discarded standard output).
#include "fuzz_support.h"
#include "alert.h"
#include "mx_directive.h"
#include "mx_eval.h"
#include "mx_input.h"
#include "mx_macro.h"
#include "mx_output.h"
#include "mx_report.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

void resetAll()
{
    reader_reset();
    macro_reset();
    directive_reset();
    eval_reset();
    output_reset();
    report_reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_one([&] {
        // The program's own limit over this input (the count runs on
        // across inputs).
        alert_setErrorLimit(alert_errorCount() + 20);
        resetAll();
        std::string path = fuzz_writeFile("in.c", data, size);
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            std::abort();
        InputFrame* p = push_file(fd, narrow_to_wide("in.c"));
        p->is_primary = true;
        mx_reader.primary = p;
        output_loop();
        out_flush();
    });
    resetAll();
    return 0;
}
