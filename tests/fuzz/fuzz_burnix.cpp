// Absolute objects through burnix's own object reader, then through the
// image writer of one output format. The first byte picks the format (the
// plain HEX file, the other record formats and a few executable layouts);
// the rest is the object.
#include "fuzz_support.h"
#include "alert.h"
#include "context.h"
#include "crcfmt.h"
#include "hexout.h"
#include "image.h"
#include "objread.h"
#include "options.h"

#include <string>
#include <vector>

namespace {

const std::vector<std::vector<std::string>> kFormats = {
    {}, {"-I"}, {"-M"}, {"-MA"}, {"-T"}, {"-TE"}, {"-UB"}, {"-B"}, {"-A"}, {"-P"}, {"-N"}, {"-8"}, {"-X"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    fuzz_one([&] {
        // A fresh run for each input; a fatal message leaves through its end
        // too, which frees the image and removes its swap file.
        BxContext bx;
        const std::string dir = fuzz_scratch();
        for (const std::string& w : kFormats[data[0] % kFormats.size()])
            bxopt_word(bx.opts, w);
        bxopt_word(bx.opts, dir + "/in.obj");
        bxopt_word(bx.opts, dir + "/out.hex");
        bxopt_finish(bx.opts);
        alert_setErrorLimit(alert_errorCount() + bx.opts.errorLimit);
        image_init(bx.image, ImageSettings{.fill = bx.opts.fill});
        FILE* in = fuzz_memStream(data + 1, size - 1);
        FILE* out = fuzz_devNull();
        crcfmt_begin(bx.crc, out, bx.opts.output, bx.opts.reverseOrder);
        bxread_object(bx, in, out, "in.obj");
        std::fclose(in);
        // A binary image is written whole, gaps filled: data far up makes a
        // file of gigabytes, right but too slow for a fuzzer's time limit.
        bool far = false;
        for (ImagePage* p : image_sortedPages(bx.image))
            far = far || p->high > (16u << 20);
        if (!((bx.opts.binary || bxopt_layoutSelected(bx.opts)) && far))
            write_image(bx, out, bx.opts.output, bx.opts.input);
        std::fflush(out);
    });
    return 0;
}
