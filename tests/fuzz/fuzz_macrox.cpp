// C sources through the preprocessor: the primary input read as a file,
// every directive, macro expansion and #if expression, and the text written
// out (to the harness's discarded standard output).
#include "fuzz_support.h"
#include "alert.h"
#include "mx_context.h"

#include <fcntl.h>
#include <memory>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_one([&] {
        // The program's own limit over this input (the count runs on
        // across inputs).
        alert_setErrorLimit(alert_errorCount() + 20);
        // a fresh run (its end releases the frames and macros, after a
        // fatal message too)
        std::unique_ptr<MxContext> run = std::make_unique<MxContext>();
        MxContext& cx = *run;
        std::string path = fuzz_writeFile("in.c", data, size);
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            std::abort();
        InputFrame* p = push_file(cx, fd, narrow_to_wide("in.c"));
        p->is_primary = true;
        cx.reader.primary = p;
        output_loop(cx);
        out_flush(cx);
    });
    return 0;
}
