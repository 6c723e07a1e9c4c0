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

constexpr PassOptRow kRows[] = {
    {PASSOPT_EDF, "edf="}, {PASSOPT_EMAX, "emax="},       {PASSOPT_MSGDISABLE, "msgdisable="},
    {PASSOPT_VER, "ver"},  {PASSOPT_QVDEBUG, "qvdebug="},   {PASSOPT_VERSION, "version"},
    {PASSOPT_HELP, "help"},
};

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

bool takes_value(const char* keyword) {
    const char* end = keyword;
    while (*end) ++end;
    return end > keyword && end[-1] == '=';
}

}  // namespace

std::span<const PassOptRow> passopt_rows() { return kRows; }

PassOptMatch passopt_match(const char* word, unsigned accepted) {
    const char* body = cache_afterPrefix(word, "--");
    if (!body) return {PASSOPT_NONE, nullptr};
    for (const PassOptRow& row : kRows) {
        if (!(accepted & row.opt)) continue;
        const char* rest = cache_afterPrefixNoCase(body, row.keyword);
        if (!rest) continue;
        if (takes_value(row.keyword)) return {row.opt, rest};
        if (!*rest) return {row.opt, nullptr};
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

void passopt_setUsage(const char* usage) { st.usage = usage; }

bool passopt_take(const char* word, unsigned accepted) {
    PassOptMatch m = passopt_match(word, accepted);
    if (m.opt == PASSOPT_NONE) return false;
    passopt_apply(m);
    return true;
}
