// dump: prints object files, relocatable listings and program metadata files
// as text. The argument scan and the per-file loop; the record printers are
// in dumprec, the metadata side in dumpmeta.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alert.h"
#include "dumpmeta.h"
#include "dumprec.h"
#include "getargs.h"
#include "optable.h"
#include "passopt.h"
#include "qvdebug.h"

const char* component_name = "dump";

void cleanup(int status) {
    qvdebug_finish();
    fflush(stdout);
    exit(status);
}

namespace {

const char* commandFile;

std::vector<std::string> read_arguments(int argc, char** argv) {
    std::string file;
    std::vector<std::string> words = getargs_pass(argc, argv, "dump", &file);
    if (!file.empty()) commandFile = argv[1];
    return words;
}

// Of the shared options dump takes only --ver and --qvdebug=; any other long
// option, the shared ones included, turns on the ASCII column as -V does.
// -O names the output; any other letter is passed over.
void opt_ascii(DumpState& st, OptWord&) { st.ascii = true; }
void opt_output(DumpState&, OptWord& w) {
    if (!freopen(w.value, "w", stdout)) alert_fatal(378 /* "can't create %s file \"%s\"" */, "output", w.value);
}

constexpr OptRow<DumpState> kRows[] = {
    passopt_row<DumpState>(PASSOPT_VER),
    passopt_row<DumpState>(PASSOPT_QVDEBUG),
    {"--", OPTK_PREFIX, 0, opt_ascii},
    {"-V", OPTK_PREFIX, OPTF_NOCASE, opt_ascii},
    {"-O", OPTK_PREFIX, OPTF_NOCASE, opt_output},
    {"-", OPTK_PREFIX, OPTF_PASS, nullptr},
};

}  // namespace

int main(int argc, char** argv) {
    DumpState st;
    std::vector<std::string> files;
    std::vector<std::string> words = read_arguments(argc, argv);
    for (const std::string& w : words)
        if (optable_take(st, kRows, w.c_str()) == OPTR_NONE) files.push_back(w);
    if (qvdebug_flags()) qvdebug_traceWords(commandFile, words);  // the response file's word first
    if (files.empty()) files.emplace_back("l.obj");
    for (const std::string& f : files) {
        alert_setLocation(f.c_str(), static_cast<const uint32_t*>(nullptr), nullptr, nullptr);
        if (dumpmeta_handle(f.c_str(), st.out)) continue;
        if (!f.empty() && !freopen(f.c_str(), "rb", stdin))
            alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "input", f.c_str());
        dumprec_module(st, stdin, f.c_str());
    }
    fflush(stdout);
    cleanup(alert_failed() ? 1 : 0);
    return 0;
}
