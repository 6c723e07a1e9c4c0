// Absolute objects through burnix's own object reader, then through the
// image writer of one output format. The first byte picks the format (the
// plain HEX file, the other record formats and a few executable layouts);
// the rest is the object.
#include "fuzz_support.h"
#include "alert.h"
#include "crcfmt.h"
#include "hexout.h"
#include "image.h"
#include "layout.h"
#include "objread.h"
#include "options.h"

#include <string>
#include <vector>

namespace {

const std::vector<std::vector<std::string>> kFormats = {
    {}, {"-I"}, {"-M"}, {"-MA"}, {"-T"}, {"-TE"}, {"-UB"}, {"-B"}, {"-A"}, {"-P"}, {"-N"}, {"-8"}, {"-X"},
};

ImageSettings settings;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    fuzz_one([&] {
        bx = BurnixSettings();
        rd = ReadState();
        layout_reset();
        image_reset();
        const std::string dir = fuzz_scratch();
        for (const std::string& w : kFormats[data[0] % kFormats.size()])
            bxopt_word(w);
        bxopt_word(dir + "/in.obj");
        bxopt_word(dir + "/out.hex");
        bxopt_finish();
        alert_setErrorLimit(alert_errorCount() + bx.errorLimit);
        settings = ImageSettings();
        settings.fill = bx.fill;
        image_init(&settings);
        FILE* in = fuzz_memStream(data + 1, size - 1);
        FILE* out = fuzz_devNull();
        crcfmt_begin(out, bx.output);
        bxread_object(in, out, "in.obj");
        std::fclose(in);
        // A binary image is written whole, gaps filled: data far up makes a
        // file of gigabytes, right but too slow for a fuzzer's time limit.
        bool far = false;
        for (ImagePage* p : image_sortedPages())
            far = far || p->high > (16u << 20);
        if (!((bx.binary || layout_forcesBinary()) && far))
            write_image(out, bx.output, bx.input);
        std::fflush(out);
    });
    image_reset();
    return 0;
}
