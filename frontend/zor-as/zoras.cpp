// zor-as's run: the device scan of qvt-cc (Zor devices only), qvt's command
// with the zor-as rows translated, a call-graph style always given, and the
// fixed options of an assembly-only build.
#include "zoras.h"

#include <cstdio>
#include <cstdlib>

#include "alert.h"
#include "devices.h"
#include "fileid.h"
#include "options.h"
#include "qvtcc.h"
#include "strcache.h"
#include "vector.h"

namespace {

constexpr unsigned PRODUCT_VERSION = 2320;
constexpr unsigned VERSION_MAJOR = 2, VERSION_MINOR = 32;

// The rows zor-as puts in place of the table's rows of the same name.
const gcc_option OVERRIDES[] = {
    {0x18001, "--version", nullptr, "Display version and immediately exit", zoras_version},
    {0x8001, "-c", nullptr, "Assemble to object file", option_compileOnly},
    {0x18001, "-mprint-devices", nullptr, "List supported devices", devices_printZor},
};

// Without C code there is nothing for the C runtime pieces to do.
void append_fixed(Vector* out) {
    for (const char* o : {"--runtime=-clear", "--runtime=-init", "--runtime=-clib", "--runtime=+no_startup",
                          "--runtime=-cinc", "--runtime=-clink", "--runtime=-cmacros", "-D__ZORAS", "-A--xident"})
        option_add(out, o);
    option_add(out, cache_sprintf("-D__ZORAS_VERSION=%d", PRODUCT_VERSION));
    option_add(out, cache_sprintf("-L-ver=QVT^ZOR(R)^Assembler##%s#V%d.%d", "", VERSION_MAJOR, VERSION_MINOR));
}

bool names_callgraph(Vector* args) {
    for (uint32_t i = 0; i < vec_size(args); ++i)
        if (startsWith(static_cast<const char*>(vec_elementAt(args, i)), "-mcallgraph")) return true;
    return false;
}

// Zor devices only; a call-graph style is always given.
void start_zoras(Vector* out, const DeviceScan& scan, Vector* user) {
    if (scan.kind == DEVICE_VEXA) alert_fatal(2043 /* "target device was not recognized" */);
    if (!(scan.kind & DEVICE_ANY_ZOR)) return;
    qvtcc_startQvtCommand(out, scan.versionRun);
    if (!names_callgraph(user)) vec_add(user, cache_string("-mcallgraph=std"));
}

void finish_zoras(Vector* out, const DeviceScan& scan) {
    append_fixed(out);
    if (!(scan.kind & DEVICE_ANY_ZOR)) qvtcc_noDevice(scan.deviceOption);
    qvtcc_appendFormats(out);
}

}  // namespace

int fileHandler(unsigned kind, const char* arg, Vector* out, Vector* args, uint32_t index) {
    if (arg[0] == '-') return 0;
    if ((kind & DEVICE_ANY_ZOR) && !fileid_is_asm(arg) && (fileid_is_c(arg) || fileid_is_parq(arg)))
        alert_fatal(894 /* "unknown source file type \"%s\"" */, arg);
    return inputHandler(kind, arg, out, args, index);
}

int zoras_version(unsigned, const char*, Vector*, Vector*, uint32_t) {
    alert_printf("RAVIK QVT ZOR(R) Assembler V%u.%u", VERSION_MAJOR, VERSION_MINOR);
    alert_printf("Build date: Feb  1 2021");
    alert_printf("Part of the QVT toolchain for ZOR(R) devices; see the installation's documentation for terms.");
    cleanup(0);
    std::exit(0);
}

Vector* zoras_options_process(Vector* args) {
    return qvtcc_processOptions(args, FrontEndPlan{OPT_ZORAS, OVERRIDES, fileHandler, start_zoras, finish_zoras});
}
