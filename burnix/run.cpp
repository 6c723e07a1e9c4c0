// burnix's run: the entry after the arguments, the start-up steps and the
// exit routine; reading, the image and the writers are in their own modules.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "burnix.h"
#include "alert.h"
#include "checksum.h"
#include "crcfmt.h"
#include "getargs.h"
#include "hexout.h"
#include "image.h"
#include "objread.h"
#include "options.h"
#include "osdep_out.h"
#include "passopt.h"
#include "qvdebug.h"
#include "symout.h"

namespace {

// What the run keeps beside the options: the exit routine needs the image
// file, the trace needs the command file's word.
struct RunState {
    ImageSettings imageSettings;        // the image's fill and byte orders
    FILE* outFile = nullptr;            // the image file while it is written
    const char* commandFile = nullptr;  // the "@" word the arguments came from, or null
    std::string commandName;            // the command file's own name
};
RunState run;

}  // namespace

void burnix_exit(int status) {
    // an image whose writing failed is not left behind as if it were whole
    if (run.outFile && ferror(run.outFile)) osdep_outRemove(bx.output.c_str());
    if (image_swapName()[0]) qvdebug_zipAddFile(image_swapName());
    image_release();
    image_removeSwap();
    qvdebug_finish();
    fflush(stdout);
    exit(status);
}

// The image and the symbol list may not name an input: the object file, the
// checksum list or the command file.
static void refuse_outputs_on_inputs() {
    const std::vector<std::string> inputs{bx.input, bx.checksums ? bx.checksumFile : "",
                                          run.commandName};
    for (const std::string& out : {bx.output, bx.symbolFileGiven ? bx.symbolFile : std::string()}) {
        const int i = osdep_outputClash(out.c_str(), inputs);
        if (i >= 0) alert_fatal(1296 /* "source file \"%s\" conflicts with \"%s\"" */, inputs[size_t(i)].c_str(), out.c_str());
    }
}

static std::vector<std::string> burnix_arguments(int argc, char** argv) {
    std::string file;
    std::vector<std::string> words = getargs_pass(argc, argv, "burnix", &file);
    passopt_setUsage("Usage: burnix [options] [object-file [hex-file]]");
    if (!file.empty()) {
        run.commandFile = argv[1];
        run.commandName = file;
        bx.argsFromFile = true;
    }
    return words;
}

int burnix_main(int argc, char** argv) {
    std::vector<std::string> words = burnix_arguments(argc, argv);
    for (const std::string& w : words) bxopt_word(w);
    if (qvdebug_flags()) qvdebug_traceWords(run.commandFile, words);  // the command file's "@" word first
    alert_setErrorLimit(bx.errorLimit);
    alert_setLocation(bx.input.c_str(), static_cast<const uint32_t*>(nullptr), nullptr, nullptr);
    bxopt_finish();
    run.imageSettings.fill = bx.fill;
    refuse_outputs_on_inputs();
    image_init(&run.imageSettings);
    if (bx.checksums) checksum_read(bx.checksumFile.c_str());
    if (bx.symbolFileGiven) symout_open(bx.symbolFile.c_str());
    FILE* in = osdep_inOpen(bx.input.c_str(), "rb");
    if (!in) alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "input", bx.input.c_str());
    run.outFile = osdep_outOpen(bx.output.c_str(), bx.binary ? "wb" : "w");
    if (!run.outFile) alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "output", bx.output.c_str());
    crcfmt_begin(run.outFile, bx.output);
    bxread_object(in, run.outFile, bx.input.c_str());
    fclose(in);
    write_image(run.outFile, bx.output, bx.input);
    const bool closed = osdep_outClose(run.outFile) == 0;
    run.outFile = nullptr;
    if (!closed) {
        osdep_outRemove(bx.output.c_str());
        alert_raise(739 /* "error closing output file" */);
    }
    symout_close();
    burnix_exit(alert_failed() ? 1 : 0);
}
