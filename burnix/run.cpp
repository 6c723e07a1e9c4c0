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
#include "passopt.h"
#include "qvdebug.h"
#include "symout.h"

namespace {
ImageSettings imageSettings;
FILE* outFile;
}  // namespace

void burnix_exit(int status) {
    if (image_swapName()[0]) qvdebug_zipAddFile(image_swapName());
    image_release();
    image_removeSwap();
    qvdebug_finish();
    fflush(stdout);
    exit(status);
}

static const char* commandFile;

static std::vector<std::string> burnix_arguments(int argc, char** argv) {
    std::string file;
    std::vector<std::string> words = getargs_pass(argc, argv, "burnix", &file);
    passopt_setUsage("Usage: burnix [options] [object-file [hex-file]]");
    if (!file.empty()) {
        commandFile = argv[1];
        bx.argsFromFile = true;
    }
    return words;
}

int burnix_main(int argc, char** argv) {
    std::vector<std::string> words = burnix_arguments(argc, argv);
    for (const std::string& w : words) bxopt_word(w);
    if (qvdebug_flags()) qvdebug_traceWords(commandFile, words);  // the command file's "@" word first
    alert_setErrorLimit(bx.errorLimit);
    alert_setLocation(bx.input.c_str(), static_cast<const uint32_t*>(nullptr), nullptr, nullptr);
    bxopt_finish();
    imageSettings.fill = bx.fill;
    image_init(&imageSettings);
    if (bx.checksums) checksum_read(bx.checksumFile.c_str());
    if (bx.symbolFileGiven) symout_open(bx.symbolFile.c_str());
    FILE* in = fopen(bx.input.c_str(), "rb");
    if (!in) alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "input", bx.input.c_str());
    outFile = fopen(bx.output.c_str(), bx.binary ? "wb" : "w");
    if (!outFile) alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "output", bx.output.c_str());
    crcfmt_begin(outFile, bx.output);
    bxread_object(in, outFile, bx.input.c_str());
    fclose(in);
    write_image(outFile, bx.output, bx.input);
    if (fclose(outFile) != 0) alert_raise(739 /* "error closing output file" */);
    symout_close();
    burnix_exit(alert_failed() ? 1 : 0);
}
