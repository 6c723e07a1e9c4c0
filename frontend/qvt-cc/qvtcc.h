// qvt-cc's run: the device scan, the program to start (qvt for Zor devices,
// the Vexa compiler for Vexa devices), the input handler, the private
// options and the message formats handed to qvt and exported to the tree
// of programs below it. zor-as shares the scan, qvt's path and the formats.
#pragma once

#include <cstdint>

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

// qvt-cc's options_process.
Vector* qvtcc_options_process(Vector* args);
