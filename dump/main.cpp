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

}  // namespace

int main(int argc, char** argv) {
    DumpState st;
    std::vector<std::string> files;
    std::vector<std::string> words = read_arguments(argc, argv);
    for (const std::string& w : words) {
        if (w.size() >= 2 && w[0] == '-' && w[1] == '-') {
            // Of the shared options dump takes only these two; any other
            // long option, the shared ones included, turns on the ASCII column.
            if (!passopt_take(w.c_str(), PASSOPT_VER | PASSOPT_QVDEBUG)) st.ascii = true;
            continue;
        }
        if (!w.empty() && w[0] == '-') {
            char letter = static_cast<char>(w.size() > 1 ? w[1] : 0);
            if (letter == 'V' || letter == 'v') {
                st.ascii = true;
            } else if (letter == 'O' || letter == 'o') {
                if (!freopen(w.c_str() + 2, "w", stdout))
                    alert_fatal(378 /* "can't create %s file \"%s\"" */, "output", w.c_str() + 2);
            }
            continue;
        }
        files.push_back(w);
    }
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
