// The run the gcc-style front ends share (qvt-cc's, which zor-as follows
// with a plan of its own, and parts of which qvt-ar takes): the device scan,
// the programs to start (qvt for Zor devices, the Vexa compiler for Vexa
// devices), the input handler, the private options and the message formats
// handed to qvt and exported to the tree of programs below it.
#pragma once

#include <cstdint>
#include <span>

#include "cmdline.h"
#include "options.h"

struct Vector;

// What the device scan found.
struct DeviceScan {
    unsigned kind;      // DEVICE_ kind of the first device option
    bool deviceOption;  // a -mmcu, -mcpu or -mprocessor option was met
    bool versionRun;    // a --version argument ended the scan
};
DeviceScan qvtcc_scanDevice(Vector* args);

// Full path of qvt (fatal 2045 when it is missing).
const char* qvtcc_findQvt();
// Full path of the Vexa compiler, in the Vexa folder or else beside qvt-cc
// (fatal 2045 when it is missing).
const char* qvtcc_findVexaCompiler();
// The Vexa compiler's closing words: the product's macros; the built-ins
// are listed when -mprint-builtins asked for them.
void qvtcc_finishVexaCommand(Vector* out);
// Appends qvt's path, "--qvtcc", "-q" (not in a version run) and
// "--opt=none"; loads the catalogue, sets the three formats for the front
// end's own messages and exports them as OBC_ERR_FORMAT and the others.
void qvtcc_startQvtCommand(Vector* out, bool versionRun);
// Loads the catalogue, sets the three formats for the front end's own
// messages and exports them to the programs below it.
void qvtcc_useFormats();
// The three "--errformat=" options, each unless given through -Xqvt.
void qvtcc_appendFormats(Vector* out);
// Fatal 2043 when a device option was found, else 2042.
[[noreturn]] void qvtcc_noDevice(bool deviceOption);

// The input handler: notes C and assembler sources for Zor kinds.
int inputHandler(unsigned kind, const char* arg, Vector* out, Vector* args, uint32_t index);
// The handler of --qvdebug, --selfinit, --selftest, --nodel, --pragmaconfig.
int qvtcc_privateOption(unsigned kind, const char* arg, Vector* out, Vector* args, uint32_t index);

// What a gcc-style front end brings to the one run of its options.
struct FrontEndPlan {
    uint32_t rows;                          // the table's rows it takes (OPT_QVTCC, OPT_ZORAS)
    std::span<const gcc_option> overrides;  // its own rows in place of the table's of the same name
    option_handler_fn inputHandler;         // what it notes of (or refuses in) an input file
    // The command's start (the program to run and its first words) once the
    // device is known; may add to the user's words before they are translated.
    void (*start)(Vector* command, const DeviceScan& scan, Vector* userWords);
    // The command's end after the translated words; reports a missing device.
    void (*finish)(Vector* command, const DeviceScan& scan);
};
// The run every front end's options_process makes: the device scan, the
// start, the user's words through the option engine, the end. Null for
// null arguments.
Vector* qvtcc_processOptions(Vector* args, const FrontEndPlan& plan);

// The main of a gcc-style front end: cmdline_driver with the engine's
// verbosity and the given command-file mode; an error the translation
// counted (and went on from) fails the run, as a gcc user expects.
int qvtcc_main(int argc, char** argv, options_process_fn options_process, unsigned mode);
