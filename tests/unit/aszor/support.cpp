// Program hooks of the unit-test program and the reset of the assembler's
// process-wide state.
#include "support.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "alert.h"
#include "asmmain.h"
#include "chipinfo.h"
#include "device.h"
#include "keyword.h"
#include "node.h"
#include "options.h"
#include "srcpos.h"
#include "sym.h"
#include "tlab.h"

const char* component_name = "assembler";

namespace {
std::vector<std::string> lines;
void collect(const char* line) { lines.emplace_back(line); }
}  // namespace

// A test that ends through the message engine says why.
void cleanup(int status) {
    if (!lines.empty()) std::fprintf(stderr, "last diagnostic: %s\n", lines.back().c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}

void asz_reset() {
    sym_reset();
    node_reset();
    dev_reset();
    kw_reset();
    tlab_init();
    options_reset();
    asm_run_reset();
    pos_reset();
    alert_setOutputHook(collect);
    alert_setPreHook(set_report_location);
    alert_setFormats("(%n) %s", "(%n) %s", "(%n) %s");
    alert_setUseFormats(1);
    alert_setWarningLevel(-9);
    alert_setErrorLimit(~0u);
    alert_setWarnAsError(0);
    alert_warningState(0, ALERT_OVR_CLEAR);
    lines.clear();
}

std::vector<unsigned> asz_messages() {
    std::vector<unsigned> out;
    for (const std::string& l : lines)
        if (l.size() > 1 && l[0] == '(') out.push_back(unsigned(std::strtoul(l.c_str() + 1, nullptr, 10)));
    return out;
}

bool asz_raised(unsigned n) {
    for (unsigned m : asz_messages())
        if (m == n) return true;
    return false;
}

ChipInfo* asz_select(const char* name) {
    dev_state.chip_path = QV_SOURCE_DIR "/dat/ini";
    if (!select_chip(name)) return nullptr;
    dev_state.bank_bits = 0;
    return dev_state.chip;
}

std::string asz_stdout(void (*fn)()) {
    std::fflush(stdout);
    FILE* tmp = std::tmpfile();
    int saved = dup(1);
    dup2(fileno(tmp), 1);
    fn();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::rewind(tmp);
    std::string out;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) out.append(buf, n);
    std::fclose(tmp);
    return out;
}
