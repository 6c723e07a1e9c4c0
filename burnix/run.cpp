// burnix's run: the entry after the arguments, the start-up steps and the
// exit routine; reading, the image and the writers are in their own modules.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "burnix.h"
#include "alert.h"
#include "checksum.h"
#include "context.h"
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

// The run burnix_exit ends. A fatal message ends the program through the
// common library's cleanup(status), which carries no context: this is the
// one pointer to the run kept outside it, set while burnix_main runs.
BxContext* running = nullptr;

// The image and the symbol list may not name an input: the object file, the
// checksum list or the command file.
void refuse_outputs_on_inputs(const BxContext& bx) {
    const BurnixSettings& opts = bx.opts;
    const std::vector<std::string> inputs{opts.input, opts.checksums ? opts.checksumFile : "", bx.commandName};
    for (const std::string& out : {opts.output, opts.symbolFileGiven ? opts.symbolFile : std::string()}) {
        const int i = osdep_outputClash(out.c_str(), inputs);
        if (i >= 0) alert_fatal(1296 /* "source file \"%s\" conflicts with \"%s\"" */, inputs[size_t(i)].c_str(), out.c_str());
    }
}

std::vector<std::string> burnix_arguments(BxContext& bx, int argc, char** argv) {
    std::string file;
    std::vector<std::string> words = getargs_pass(argc, argv, "burnix", &file);
    passopt_setUsage("Usage: burnix [options] [object-file [hex-file]]");
    if (!file.empty()) {
        bx.commandFile = argv[1];
        bx.commandName = file;
        bx.opts.argsFromFile = true;
    }
    return words;
}

// The words, the message engine's settings and the combination check.
void burnix_options(BxContext& bx, int argc, char** argv) {
    std::vector<std::string> words = burnix_arguments(bx, argc, argv);
    for (const std::string& w : words) bxopt_word(bx.opts, w);
    if (qvdebug_flags()) qvdebug_traceWords(bx.commandFile, words);  // the command file's "@" word first
    alert_setErrorLimit(bx.opts.errorLimit);
    alert_setLocation(bx.opts.input.c_str(), static_cast<const uint32_t*>(nullptr), nullptr, nullptr);
    bxopt_finish(bx.opts);
}

// The swap file, the checksum list, the symbol file, the object and the
// image file, in this order (each is fatal when it cannot be had).
FILE* burnix_open(BxContext& bx) {
    const BurnixSettings& opts = bx.opts;
    refuse_outputs_on_inputs(bx);
    image_init(bx.image, ImageSettings{.fill = opts.fill});
    if (opts.checksums) checksum_read(bx.sums, opts.checksumFile.c_str());
    if (opts.symbolFileGiven) symout_open(bx.symbols, opts.symbolFile);
    FILE* in = osdep_inOpen(opts.input.c_str(), "rb");
    if (!in) alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "input", opts.input.c_str());
    bx.outFile = osdep_outOpen(opts.output.c_str(), opts.binary ? "wb" : "w");
    if (!bx.outFile) alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "output", opts.output.c_str());
    return in;
}

// Closes the image file and the symbol file; an image file that cannot be
// closed is removed (error 739).
void burnix_close(BxContext& bx) {
    const bool closed = osdep_outClose(bx.outFile) == 0;
    bx.outFile = nullptr;
    if (!closed) {
        osdep_outRemove(bx.opts.output.c_str());
        alert_raise(739 /* "error closing output file" */);
    }
    symout_close(bx.symbols);
}

}  // namespace

void burnix_exit(int status) {
    if (running) {
        // an image whose writing failed is not left behind as if it were whole
        if (running->outFile && ferror(running->outFile)) osdep_outRemove(running->opts.output.c_str());
        if (image_swapName(running->image)[0]) qvdebug_zipAddFile(image_swapName(running->image));
        image_release(running->image);
        image_removeSwap(running->image);
    }
    qvdebug_finish();
    exit(alert_stdoutStatus(status));
}

int burnix_main(int argc, char** argv) {
    BxContext bx;
    running = &bx;
    burnix_options(bx, argc, argv);
    FILE* in = burnix_open(bx);
    crcfmt_begin(bx.crc, bx.outFile, bx.opts.output, bx.opts.reverseOrder);
    bxread_object(bx, in, bx.outFile, bx.opts.input.c_str());
    fclose(in);
    write_image(bx, bx.outFile, bx.opts.output, bx.opts.input);
    burnix_close(bx);
    burnix_exit(alert_failed() ? 1 : 0);
}
