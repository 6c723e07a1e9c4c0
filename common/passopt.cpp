// The long options every pass shares: their table, the matcher that a
// pass's option scan calls first, and their common effects.
#include "passopt.h"

#include <cstdio>
#include <cstdlib>

#include "alert.h"
#include "getargs.h"
#include "qvdebug.h"
#include "strcache.h"

namespace {

struct PassOptState {
    const char* usage = nullptr;  // the line --help prints; none: the default form
};
PassOptState st;

[[noreturn]] void end_run() {
    std::fflush(stdout);
    cleanup(0);
    // A cleanup that returns (the parser's) leaves the ending to us.
    std::exit(alert_stdoutStatus(0));
}

}  // namespace

std::span<const PassOptRow> passopt_rows() { return passopt_table; }

PassOptMatch passopt_match(const char* word, unsigned accepted) {
    for (const PassOptRow& row : passopt_table) {
        if (!(accepted & row.opt)) continue;
        if (const char* value = optable_match(row.name, row.kind, OPTF_NOCASE, word))
            return {row.opt, row.kind == OPTK_EXACT ? nullptr : cache_string(value)};
    }
    return {PASSOPT_NONE, nullptr};
}

void passopt_apply(const PassOptMatch& m) {
    switch (m.opt) {
    case PASSOPT_EDF:
        if (!alert_loadMessageFile(m.value)) alert_printf("Could not open error description file %s\n", m.value);
        break;
    case PASSOPT_EMAX:
        alert_setErrorLimit(static_cast<unsigned>(std::strtoul(m.value, nullptr, 10)));
        break;
    case PASSOPT_MSGDISABLE:
        alert_disableList(m.value);
        break;
    case PASSOPT_VER:
    case PASSOPT_VERSION:
        version_print();
        end_run();
    case PASSOPT_HELP:
        if (st.usage) std::printf("%s\n", st.usage);
        else std::printf("Usage: %s [options] file...\n", component_name);
        end_run();
    case PASSOPT_QVDEBUG:
        qvdebug_parseOptions(m.value);
        break;
    case PASSOPT_NONE:
        break;
    }
}

void passopt_applyWord(const OptWord& w) {
    passopt_apply(PassOptMatch{static_cast<PassOpt>(w.id), cache_string(w.value)});
}

void passopt_setUsage(const char* usage) { st.usage = usage; }

bool passopt_take(const char* word, unsigned accepted) {
    PassOptMatch m = passopt_match(word, accepted);
    if (m.opt == PASSOPT_NONE) return false;
    passopt_apply(m);
    return true;
}
