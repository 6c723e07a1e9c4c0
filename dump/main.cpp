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
#include "osdep_out.h"
#include "passopt.h"
#include "qvdebug.h"

const char* component_name = "dump";

void cleanup(int status) {
    qvdebug_finish();
    fflush(stdout);
    exit(status);
}

namespace {

// The run's command line: what the option rows write (the dump's state
// and the -O file) and the response file the words came from.
struct DumpArgs {
    explicit DumpArgs(DumpState& s) : st(s) {}
    DumpState& st;
    std::string output;                 // the -O file, "" for standard output as it is
    const char* commandFile = nullptr;  // the response file's word, for the trace; null when none
    std::string commandName;            // the response file's own name ("" when none)
};

std::vector<std::string> read_arguments(DumpArgs& a, int argc, char** argv) {
    std::vector<std::string> words = getargs_pass(argc, argv, "dump", &a.commandName);
    if (!a.commandName.empty()) a.commandFile = argv[1];
    return words;
}

// Standard output goes to the -O file once every input is known: the file
// may not be one of them, nor the response file.
void open_output(const DumpArgs& a, const std::vector<std::string>& files) {
    const std::string& out = a.output;
    if (out.empty()) return;
    std::vector<std::string> inputs = files;
    inputs.push_back(a.commandName);
    const int i = osdep_outputClash(out.c_str(), inputs);
    if (i >= 0) alert_fatal(1296 /* "source file \"%s\" conflicts with \"%s\"" */, inputs[size_t(i)].c_str(), out.c_str());
    if (!osdep_outReopen(out.c_str(), "w", stdout))
        alert_fatal(378 /* "can't create %s file \"%s\"" */, "output", out.c_str());
}

// Everything printed must have reached the output; an output file that did
// not take it all is not left behind.
void finish_output(const std::string& out) {
    if (osdep_outFlush(stdout) == 0) return;
    if (!out.empty()) osdep_outRemove(out.c_str());
    alert_fatal(413 /* "write error on \"%s\"" */, out.empty() ? "standard output" : out.c_str());
}

// Of the shared options dump takes only --ver and --qvdebug=; any other long
// option, the shared ones included, turns on the ASCII column as -V does.
// -O names the output; any other letter is passed over.
void opt_ascii(DumpArgs& a, OptWord&) { a.st.ascii = true; }
void opt_output(DumpArgs& a, OptWord& w) { a.output = w.value; }

constexpr OptRow<DumpArgs> kRows[] = {
    passopt_row<DumpArgs>(PASSOPT_VER),
    passopt_row<DumpArgs>(PASSOPT_QVDEBUG),
    {"--", OPTK_PREFIX, 0, opt_ascii},
    {"-V", OPTK_PREFIX, OPTF_NOCASE, opt_ascii},
    {"-O", OPTK_PREFIX, OPTF_NOCASE, opt_output},
    {"-", OPTK_PREFIX, OPTF_PASS, nullptr},
};

}  // namespace

int main(int argc, char** argv) {
    DumpState st;
    DumpArgs args(st);
    std::vector<std::string> files;
    std::vector<std::string> words = read_arguments(args, argc, argv);
    for (const std::string& w : words)
        if (optable_take(args, kRows, w.c_str()) == OPTR_NONE) files.push_back(w);
    const std::string& output = args.output;
    if (qvdebug_flags()) qvdebug_traceWords(args.commandFile, words);  // the response file's word first
    if (files.empty()) files.emplace_back("l.obj");
    open_output(args, files);
    for (const std::string& f : files) {
        alert_setLocation(f.c_str(), static_cast<const uint32_t*>(nullptr), nullptr, nullptr);
        if (dumpmeta_handle(f.c_str(), st.out)) continue;
        if (!f.empty() && !freopen(f.c_str(), "rb", stdin))
            alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "input", f.c_str());
        dumprec_module(st, stdin, f.c_str());
    }
    finish_output(output);
    cleanup(alert_failed() ? 1 : 0);
    return 0;
}
