// weldor, the linker stand-in: links the objects and libraries of the
// response file for real (placement, symbols, relocations) and writes the
// absolute object, map, symbol and CMF files. Like the other stand-ins it
// insists on the calling protocol (one argument, @ and a response file),
// logs each run to the file named by QV_STANDIN_LOG (with every option it
// accepted but does not act on), fails on request (QV_STANDIN_STATUS, with
// QV_STANDIN_ONLY naming weldor or unset), and lets a scenario folder
// (QV_STANDIN_SCENARIO/weldor.out, .map, .sym, .cmf) replace its outputs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "getargs.h"
#include "standin.h"
#include "wl_link.h"

const char* component_name = "weldor";
void cleanup(int status) { std::exit(status); }

namespace {

// A scenario file replaces an output the link was asked to write.
void copy_scenario(const char* ext, const std::string& to) {
    if (!to.empty()) standin_copyScenario("weldor", ext, to);
}

// The steps of a link; each stops the link when it found a user error.
bool link_steps(WlLink& l) {
    void (*const steps[])(WlLink&) = {wl_load, wl_place, wl_resolve, wl_relocate, wl_writeOutputs};
    for (auto step : steps) {
        step(l);
        if (!l.errors.empty()) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string log = "tool weldor\nargc " + std::to_string(argc - 1) + "\n";
    for (int i = 1; i < argc; ++i) log += std::string("arg ") + argv[i] + "\n";
    bool protocol_ok = false;
    std::vector<std::string> words;
    if (argc == 2 && argv[1][0] == '@') {
        log += std::string("cmdfile ") + (argv[1] + 1) + "\n";
        if (std::freopen(argv[1] + 1, "r", stdin)) {
            char** w = getargs(nullptr, "weldor");
            for (int i = 1; i < getargs_count(); ++i) {
                log += std::string("word ") + w[i] + "\n";
                words.emplace_back(w[i]);
            }
            protocol_ok = true;
        } else {
            log += "cmdfile-unreadable\n";
        }
    }
    if (!protocol_ok) {
        standin_appendLog(log + "protocol-error\nend\n");
        std::fprintf(stderr, "weldor: expected one argument, @ and a response file\n");
        return 2;
    }
    WlLink l;
    wl_parseOptions(l, words);
    if (const char* status = standin_request("QV_STANDIN_STATUS", "weldor"); status && std::atoi(status) != 0) {
        standin_appendLog(log + "end\n");
        return std::atoi(status);
    }
    bool ok = l.errors.empty() && link_steps(l);
    for (const std::string& o : l.opt.logged) log += "ignored " + o + "\n";
    standin_appendLog(log + "end\n");
    if (!ok) {
        for (const std::string& e : l.errors) std::fprintf(stderr, "weldor: error: %s\n", e.c_str());
        wl_removeOutputs(l);
        return 1;
    }
    copy_scenario("out", l.opt.output);
    copy_scenario("map", l.opt.mapFile);
    copy_scenario("sym", l.opt.symFile);
    copy_scenario("cmf", l.opt.cmfFile);
    return 0;
}
