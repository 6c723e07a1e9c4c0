// The run the gcc-style front ends share: the device scan, the paths of qvt
// and the Vexa compiler, the formats, the input handler, the private
// options, and the one translation of the options through the engine that
// each front end's plan shapes.
#include "qvtcc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "alert.h"
#include "alertprint.h"
#include "cmdline_argv.h"
#include "fileid.h"
#include "hash.h"
#include "machdep.h"
#include "options.h"
#include "osdep.h"
#include "qvdebug.h"
#include "qvinstdir.h"
#include "reg.h"
#include "selftest.h"
#include "strcache.h"
#include "vector.h"

namespace {

// The formats qvt and every program below it report in.
constexpr const char* ERR_FORMAT = "%f:%l:%c: error: (%n) %s";
constexpr const char* WARN_FORMAT = "%f:%l:%c: warning: (%n) %s";
constexpr const char* MSG_FORMAT = "%f:%l:%c: advisory: (%n) %s";
constexpr unsigned PRODUCT_VERSION = 2320;  // 2.32
// Every bit of the kind of an assembler source that is preprocessed (S, sx).
constexpr FileKind PREPROCESSED_ASM = 0x400000020D;

// Callers pass the bare program name, and the suffix is added here so that the searches below test
// the name as it stands on disk.
const char* host_name(const char* name) { return (osdep_osFlags() & 0x10000) ? cache_concat(name, ".exe") : name; }

// Null stands both for an unknown folder and for a file that is not there, so callers can try one
// folder after another without testing the folder first.
const char* existing(const char* dir, const char* name) {
    if (!dir) return nullptr;
    const char* path = cache_pathJoin(dir, name);
    return osdep_exists(path) ? path : nullptr;
}

}  // namespace

// Only the first device option sets the kind; a second -mcpu is passed over, but the walk goes on
// because a later --version still counts. deviceOption is set whatever kind option_DeviceType
// returns, which lets qvtcc_noDevice tell an unrecognized device from none given.
DeviceScan qvtcc_scanDevice(Vector* args) {
    DeviceScan scan{DEVICE_NONE, false, false};
    for (uint32_t i = 0; i < vec_size(args); ++i) {
        const char* arg = static_cast<const char*>(vec_elementAt(args, i));
        if (!scan.deviceOption && option_matchAny(arg, "-mmcu", "-mcpu", "-mprocessor", nullptr)) {
            scan.kind = option_DeviceType(arg);
            scan.deviceOption = true;
        } else if (startsWith(arg, "--version")) {
            // A version run takes the Zor kind whatever device was named before it, so it needs no
            // device option.
            scan.kind = DEVICE_ZOR;
            scan.versionRun = true;
            break;
        }
    }
    return scan;
}

const char* qvtcc_findQvt() {
    const char* name = host_name("qvt");
    const char* path = existing(reg_instdir(REG_BIN), name);
    if (!path) path = existing(qvinstdir(QVINSTDIR_BIN), name);
    if (!path) alert_fatal(2045 /* "could not find executable \"%s\"" */, name);
    return path;
}

const char* qvtcc_findVexaCompiler() {
    const char* name = host_name("vexa-gcc");
    const char* vexa = qvinstdir(QVINSTDIR_VEXA);
    // The join is made only for a known Vexa folder; otherwise the null passes through as not
    // found and leads to the second search.
    const char* path = existing(vexa ? cache_pathJoin(vexa, "bin") : nullptr, name);
    if (!path) {
        QV_TRACEF("Could not locate driver in path: \"%s\"", vexa ? vexa : "");
        path = existing(qvinstdir(QVINSTDIR_BIN), name);
    }
    if (!path) {
        QV_TRACEF("Also could not locate driver in path: \"%s\"",
                  qvinstdir(QVINSTDIR_BIN) ? qvinstdir(QVINSTDIR_BIN) : "");
        alert_fatal(2045 /* "could not find executable \"%s\"" */, name);
    }
    return path;
}

// Belongs after the translation, because printBuiltins is read from the option state that the
// user's words fill in. The version goes out as a plain number: -D__QVT_VERSION=2320.
void qvtcc_finishVexaCommand(Vector* out) {
    for (const char* macro : {"-D__QV", "-D__QVT", "-D__QV__", "-D__QVT__"}) option_add(out, macro);
    option_add(out, cache_sprintf("-D__QVT_VERSION=%d", PRODUCT_VERSION));
    if (option_state()->printBuiltins) printBuiltinList();
}

void qvtcc_startQvtCommand(Vector* out, bool versionRun) {
    option_add(out, qvtcc_findQvt());
    option_add(out, "--qvtcc");
    if (!versionRun) option_add(out, "-q");
    option_add(out, "--opt=none");
    // When a plan's start calls this, the formats are in place before the user's words are
    // translated, so messages raised by the translation already use them.
    qvtcc_useFormats();
}

void qvtcc_useFormats() {
    alert_init();
    alert_setFormats(ERR_FORMAT, WARN_FORMAT, MSG_FORMAT);
    alert_setUseFormats(1);
    osdep_setenv("OBC_ERR_FORMAT", ERR_FORMAT);
    osdep_setenv("OBC_WARN_FORMAT", WARN_FORMAT);
    osdep_setenv("OBC_MSG_FORMAT", MSG_FORMAT);
    // messages with no place, from this program or any below it, name the command the user ran
    if (cmdline_progname()) osdep_setenv(ALERT_PROGRAM_VARIABLE, cmdline_progname());
}

// Must follow the translation: the three Given flags in the option state tell which formats the
// user has supplied, and those are left out here.
void qvtcc_appendFormats(Vector* out) {
    const OptionState* s = option_state();
    if (!s->errFormatGiven) option_add(out, cache_concat("--errformat=", ERR_FORMAT));
    if (!s->warnFormatGiven) option_add(out, cache_concat("--warnformat=", WARN_FORMAT));
    if (!s->msgFormatGiven) option_add(out, cache_concat("--msgformat=", MSG_FORMAT));
}

void qvtcc_noDevice(bool deviceOption) {
    if (deviceOption) alert_fatal(2043 /* "target device was not recognized" */);
    alert_fatal(2042 /* "no target device specified; use the -mcpu option to specify a target device" */);
}

int inputHandler(unsigned kind, const char* arg, Vector*, Vector*, uint32_t) {
    if (!(kind & DEVICE_ANY_ZOR) || arg[0] == '-') return 0;
    FileKind fid = fileid(arg);
    OptionState* s = option_state();
    if (fileid_is_c_fid(fid)) {
        s->sawCSource = true;
    } else if (fileid_is_asm_fid(fid)) {
        s->sawAsmSource = true;
        if (fileid_match(fid, PREPROCESSED_ASM)) s->sawPreprocessedAsm = true;
    }
    return 0;
}

int qvtcc_privateOption(unsigned kind, const char* arg, Vector* out, Vector*, uint32_t) {
    if (kind & DEVICE_ANY_ZOR) {
        if (startsWith(arg, "--qvdebug")) {
            // The child's text is owned here and freed once added; null means there is nothing to
            // pass on.
            if (char* child = qvdebug_childOption(DBC_QVT, "driver")) {
                option_add(out, child);
                std::free(child);
            }
            return 0;
        }
        if (startsWith(arg, "--pragmaconfig")) {
            option_add(out, arg);
            return 0;
        }
        if (startsWith(arg, "--nodel")) {
            osdep_keepTempFiles(1);
            option_add(out, arg);
            return 0;
        }
    }
    // These two stand outside the Zor test, so they work with no device named. They end the
    // program here, leaving later options unhandled. "--selftest=docs" passes "docs", while a bare
    // "--selftest" passes null, which selects the default tests.
    if (startsWith(arg, "--selfinit") || startsWith(arg, "--selftest")) {
        const char* equals = std::strchr(arg, '=');
        const char* value = equals ? equals + 1 : nullptr;
        int status = startsWith(arg, "--selfinit") ? selftest_selfinit(value) : selftest(value);
        cleanup(status);
        std::exit(status);
    }
    return 0;
}

// The result is built in a fixed order: the words of plan.start, the translated words, then those
// of plan.finish. The scan reads the caller's arguments before start runs, so words that start
// adds cannot change the device kind.
Vector* qvtcc_processOptions(Vector* args, const FrontEndPlan& plan) {
    if (!args) {
        QV_TRACEF("options vector was NULL");
        return nullptr;
    }
    Vector* result = vec_new();
    DeviceScan scan = qvtcc_scanDevice(args);
    // start may add words, so it works on a copy and the caller's vector keeps its contents.
    Vector* user = vec_copy(args);
    plan.start(result, scan, user);
    HashTable* overrides = plan.overrides.empty() ? nullptr : hash_new(127, hash_string, hash_strcmp);
    // The table holds pointers to the plan's own rows, not copies. With no overrides the loop does
    // not run, so the null table is not touched.
    for (const gcc_option& row : plan.overrides) hash_insert(overrides, row.name, &row);
    options_initialize(plan.rows, true, overrides);
    if (overrides) hash_destroy(overrides);
    Vector* translated = options_handler(user, scan.kind, nullptr, true, plan.inputHandler);
    vec_addAll(result, translated);
    vec_destroy(translated);
    vec_destroy(user);
    plan.finish(result, scan);
    return result;
}

// A failing status from the driver is kept as it is; only a 0 with counted errors becomes 1.
// alert_stdoutStatus has the last word on the exit status.
int qvtcc_main(int argc, char** argv, options_process_fn options_process, unsigned mode) {
    int status = cmdline_driver(argc, argv, options_process, mode, &option_state()->verbosity);
    if (status == 0 && alert_errorCount() > 0) status = 1;
    return alert_stdoutStatus(status);
}
