// Device lists: deviceSupport.xml first, the drivers' own listings when it
// is missing or unreadable; the listing options and the target help.
#include "devices.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "alert.h"
#include "cmdline_argv.h"
#include "options.h"
#include "osdep.h"
#include "qvdebug.h"
#include "qvinstdir.h"
#include "strcache.h"
#include "uxml2.h"
#include "vector.h"

namespace {

const char* elem(Vector* v, uint32_t i) { return static_cast<const char*>(vec_elementAt(v, i)); }

// The request bit of a device kind.
unsigned request_bit(unsigned kind) {
    switch (kind) {
    case DEVICE_ZOR:
        return DEVLIST_ZOR;
    case DEVICE_ZOR18:
        return DEVLIST_ZOR18;
    case DEVICE_VEXA:
        return DEVLIST_VEXA;
    default:
        // No bit at all, so a test against any request mask fails and getDeviceListFromXML drops
        // names of other kinds.
        return 0;
    }
}

// Null when the bin directory is unknown; getDeviceList then treats the file as missing.
const char* support_file() {
    const char* bin = qvinstdir(QVINSTDIR_BIN);
    return bin ? cache_pathJoin(bin, "deviceSupport.xml") : nullptr;
}

const char* without_line_end(const char* line) { return cache_stripLineEnd(line); }

// Standard error pointed at a temporary file while the drivers talk; put
// back by restore().
struct QuietStderr {
    int saved = -1;  // duplicate of the inherited descriptor 2
    FILE* file = nullptr;
    // When this returns false, descriptor 2 has not been touched, so callers leave without calling
    // restore().
    bool start() {
        char* name = osdep_tempFile();
        if (!name) return false;
        file = std::fopen(name, "w");
        std::free(name);
        if (!file) return false;
        // Text already buffered must reach the real standard error before descriptor 2 is
        // redirected.
        std::fflush(stderr);
        saved = ::dup(2);
        ::dup2(fileno(file), 2);
        return true;
    }
    // The flush comes first, so that what was buffered during the quiet period ends in the
    // temporary file and not on the user's terminal. The fields are reset at the end, which makes
    // a second call do no more than flush.
    void restore() {
        std::fflush(stderr);
        if (saved >= 0) {
            ::dup2(saved, 2);
            ::close(saved);
        }
        if (file) std::fclose(file);
        saved = -1;
        file = nullptr;
    }
};

FILE* run_listing(int driver, const char* option) {
    const char* path = getDriverPath(driver);
    // The cast makes the end marker a real null pointer; a bare 0 could travel through a variable
    // argument list as an int.
    FILE* in = path ? osdep_popen(path, option, static_cast<char*>(nullptr)) : nullptr;
    if (!in) QV_TRACEF("Could not open pipe");
    return in;
}

void print_rows_of_kind_target() {
    option_printRows(
        [](const gcc_option& row, uint32_t) {
            // The first test wants OPT_TARGET set and the other two bits clear: a row with
            // OPT_TARGET and OPT_HIDDEN leaves both bits after the mask and fails the comparison.
            // The second wants at least one of OPT_QVTCC and OPT_ZORAS.
            return (row.flags & (OPT_GROUP_MEMBER | OPT_HIDDEN | OPT_TARGET)) == OPT_TARGET &&
                   (row.flags & (OPT_QVTCC | OPT_ZORAS));
        },
        0);
}

// The Vexa compiler's own target options, between a "The following" line
// and the next "Assembler" line.
void print_vexa_target_specific_options() {
    QV_ENTER("print_vexa_target_specific_options", nullptr);
    QuietStderr quiet;
    if (!quiet.start()) {
        QV_TRACEF("could not get temp file name");
        return;
    }
    FILE* in = run_listing(DRIVER_VEXA_GCC, "--target-help");
    if (!in) {
        QV_TRACEF("could not create pipe to driver");
        quiet.restore();
        return;
    }
    bool inside = false, headed = false;
    // The order of the tests keeps the boundary lines out: "Assembler" closes the section before
    // the print, and "The following" opens it after the print. The heading waits for the first
    // line inside, so a listing without such a section prints nothing.
    while (const char* line = cache_readLine(in)) {
        if (inside && startsWith(line, "Assembler")) inside = false;
        if (inside) {
            if (!headed) std::printf("\nThe following options are VEXA target specific:\n\n");
            headed = true;
            std::fputs(line, stdout);
        }
        if (startsWith(line, "The following")) inside = true;
    }
    osdep_pclose(in);
    quiet.restore();
}

// The exit after cleanup keeps the noreturn promise even if a program's cleanup returns.
[[noreturn]] void end_run() {
    std::fflush(stdout);
    cleanup(0);
    std::exit(0);
}

}  // namespace

// Where each driver kind is installed; debugBuild: the name + "d" is tried too.
constexpr struct {
    int kind;
    const char* name;
    int dir;
    // When true, "bin" is appended to the directory that qvinstdir gives for dir.
    bool bin;
    bool debugBuild;
} DRIVERS[] = {
    {DRIVER_VEXA_GCC, "vexa-gcc", QVINSTDIR_VEXA, true, false},
    {DRIVER_ZORC, "zorc", QVINSTDIR_ZOR, true, true},
    {DRIVER_ZORC18, "zorc18", QVINSTDIR_ZOR, true, true},
    {DRIVER_QVT, "qvt", QVINSTDIR_ZOR, true, true},
    {DRIVER_QVTCC, "qvt-cc", QVINSTDIR_BIN, false, false},
    {DRIVER_QUENRAX, "quenrax", QVINSTDIR_QUENRAX, false, false},
    {DRIVER_ZORAS, "zor-as", QVINSTDIR_ZORAS, true, false},
};

// Returns the first existing candidate for the kind, or null when its directory is unknown or no
// candidate exists.
const char* getDriverPath(int kind) {
    bool exe = osdep_osFlags() & 0x10000;
    for (const auto& d : DRIVERS) {
        if (d.kind != kind) continue;
        const char* dir = qvinstdir(d.dir);
        if (!dir) return nullptr;
        if (d.bin) dir = cache_pathJoin(dir, "bin");
        // The plain name is tried first: zorc gives "zorc" then "zorcd", or "zorc.exe" then
        // "zorcd.exe" when exe is set. A row without a debug build has null as its second entry,
        // which the loop skips.
        const char* names[] = {cache_concat(d.name, exe ? ".exe" : ""),
                               d.debugBuild ? cache_concat(d.name, exe ? "d.exe" : "d") : nullptr};
        for (const char* n : names) {
            if (!n) continue;
            const char* path = cache_pathJoin(dir, n);
            if (osdep_exists(path)) return path;
        }
        return nullptr;
    }
    return nullptr;
}

// Null means the file could not be opened or parsed, and makes getDeviceList ask the drivers. A
// readable file without a match gives an empty list, which counts as an answer. The caller owns
// the list.
Vector* getDeviceListFromXML(unsigned mask, const char* path) {
    FILE* in = path ? std::fopen(path, "r") : nullptr;
    if (!in) return nullptr;
    XmlNode* root = uxml_read(in);
    std::fclose(in);
    if (!root) return nullptr;
    Vector* list = vec_new();
    Vector* groups = uxml_children(root);
    for (uint32_t g = 0; g < vec_size(groups); ++g) {
        Vector* devices = uxml_children(static_cast<XmlNode*>(vec_elementAt(groups, g)));
        for (uint32_t d = 0; d < vec_size(devices); ++d) {
            Vector* attrs = uxml_attributes(static_cast<XmlNode*>(vec_elementAt(devices, d)));
            // Each attribute's value is tried as a device name, whatever the attribute is called;
            // the kind found for it decides whether it is kept. Duplicates are not removed.
            for (uint32_t a = 0; a < vec_size(attrs); ++a) {
                const char* name = cache_toLower(uxml_attrValue(static_cast<XmlAttr*>(vec_elementAt(attrs, a))));
                if (request_bit(option_deviceKindOfName(name)) & mask) vec_add(list, name);
            }
            vec_destroy(attrs);
        }
        vec_destroy(devices);
    }
    vec_destroy(groups);
    uxml_freeTree(root);
    return list;
}

Vector* getZORDeviceList_helper(int kind) {
    FILE* in = run_listing(kind, "--chipinforaw");
    if (!in) return nullptr;
    Vector* list = vec_new();
    while (const char* line = cache_readLine(in)) {
        const char* name = without_line_end(line);
        // Cuts at the last colon, so "a:b:c" becomes "a:b"; a line without a colon is taken whole.
        // Names left empty are dropped by the next test.
        if (const char* colon = std::strrchr(name, ':')) name = cache_substring(name, unsigned(colon - name));
        if (*name) vec_add(list, cache_toLower(name));
    }
    osdep_pclose(in);
    return list;
}

Vector* getVEXADeviceList() {
    FILE* in = run_listing(DRIVER_VEXA_GCC, "--target-help");
    if (!in) return nullptr;
    Vector* list = vec_new();
    bool inside = false;
    while (const char* line = cache_readLine(in)) {
        if (!inside) {
            // The heading line only switches collecting on; its own words are not taken as names.
            // Collecting then runs to a line starting with "Linker" or to the end of the output.
            inside = startsWith(line, "Known MCU names");
            continue;
        }
        if (startsWith(line, "Linker")) break;
        Vector* words = cache_split(line, " \t\n\r");
        for (uint32_t i = 0; i < vec_size(words); ++i) {
            const char* w = cache_toLower(elem(words, i));
            // An architecture name, not a device.
            if (std::strcmp(w, "vexa1") != 0) vec_add(list, w);
        }
        vec_destroy(words);
    }
    osdep_pclose(in);
    return list;
}

// Asks the drivers in turn and appends their names in the order ZOR, ZOR18, VEXA. Their complaints
// go to the temporary file of QuietStderr. Null is returned only when that redirection can't be
// set up.
Vector* getDeviceListFromDrivers(unsigned mask) {
    QuietStderr quiet;
    if (!quiet.start()) return nullptr;
    Vector* list = vec_new();
    // Moves the names into the result and destroys the partial list, so each helper's vector is
    // released here.
    auto take = [&](Vector* part) {
        if (vec_size(part) > 0) vec_addAll(list, part);
        vec_destroy(part);
    };
    if (mask & DEVLIST_ZOR) take(getZORDeviceList_helper(DRIVER_ZORC));
    if (mask & DEVLIST_ZOR18) take(getZORDeviceList_helper(DRIVER_ZORC18));
    if (mask & DEVLIST_VEXA) take(getVEXADeviceList());
    quiet.restore();
    return list;
}

Vector* getDeviceList(unsigned mask) {
    const char* path = support_file();
    bool exists = path && osdep_exists(path);
    // Any list from the file ends the search, even an empty one. The drivers are asked only after
    // one of the two warnings below, chosen by whether the file exists.
    if (exists)
        if (Vector* list = getDeviceListFromXML(mask, path)) return list;
    // a warning with no place, in the form gcc-style tools give one: the command, then the text
    const char* name = cmdline_progname() ? cmdline_progname() : "qvt-cc";
    if (!exists)
        alert_printf("%s: warning: deviceSupport.xml missing. Supported device list may be inaccurate", name);
    else
        alert_printf("%s: warning: deviceSupport.xml could not be read. Supported device list may be inaccurate", name);
    return getDeviceListFromDrivers(mask);
}

// Takes ownership: the list is destroyed after printing, so callers must not use it again. Null is
// accepted and prints nothing.
void printDeviceList(Vector* list, bool onePerLine) {
    if (!list) return;
    uint32_t n = vec_size(list);
    for (uint32_t i = 0; i < n; ++i) {
        if (onePerLine) {
            std::printf("%s\n", elem(list, i));
            continue;
        }
        std::printf("%20s ", elem(list, i));
        // Four names to a row, each 20 wide plus a blank. With five names the break comes after i
        // = 3, and the newline after the loop ends the row holding the fifth.
        if ((i + 1) % 4 == 0) std::printf("\n");
    }
    if (!onePerLine && n > 0) std::printf("\n");
    vec_destroy(list);
}

// Ends the process through end_run, so nothing is ever returned to the option scan; the same holds
// for the two handlers below.
int devices_printAll(unsigned, const char*, Vector*, Vector*, uint32_t) {
    printDeviceList(getDeviceList(DEVLIST_ALL), true);
    end_run();
}

int devices_printZor(unsigned, const char*, Vector*, Vector*, uint32_t) {
    printDeviceList(getDeviceList(DEVLIST_ALL_ZOR), true);
    end_run();
}

int devices_targetHelp(unsigned, const char*, Vector*, Vector*, uint32_t) {
    // Fetched before any heading is printed, so that a warning about deviceSupport.xml is raised
    // ahead of the help text and not in the middle of it.
    Vector* list = getDeviceList(DEVLIST_ALL);
    std::printf("\nThe following options are ZOR10/12/14/16/18 target specific:\n\n");
    print_rows_of_kind_target();
    // Writes out the option rows before the next call starts a driver as a child process.
    std::fflush(stdout);
    print_vexa_target_specific_options();
    std::printf("Known device names:\n");
    printDeviceList(list, false);
    end_run();
}
