// The shared pass options: which words are taken (case, exact keywords,
// values, the pass's own choice of rows) and what each one does.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "alert.h"
#include "isolate.h"
#include "passopt.h"
#include "qvdebug.h"

namespace {

struct MatchCase {
    const char* word;
    unsigned accepted;
    PassOpt opt;
    const char* value;  // null: no value expected
};

TEST(Passopt, MatchTable) {
    const MatchCase cases[] = {
        {"--edf=/x/en_msgs.txt", PASSOPT_ALL, PASSOPT_EDF, "/x/en_msgs.txt"},
        {"--EDF=f", PASSOPT_ALL, PASSOPT_EDF, "f"},  // keywords ignore case, values keep theirs
        {"--emax=5", PASSOPT_ALL, PASSOPT_EMAX, "5"},
        {"--MsgDisable=100,200:off", PASSOPT_ALL, PASSOPT_MSGDISABLE, "100,200:off"},
        {"--ver", PASSOPT_ALL, PASSOPT_VER, nullptr},
        {"--VER", PASSOPT_ALL, PASSOPT_VER, nullptr},
        {"--qvdebug=on,out:t", PASSOPT_ALL, PASSOPT_QVDEBUG, "on,out:t"},
        {"--edf=", PASSOPT_ALL, PASSOPT_EDF, ""},        // an empty value is still the option
        {"--version", PASSOPT_ALL, PASSOPT_VERSION, nullptr},  // --ver is a whole word: not its prefix
        {"--HELP", PASSOPT_ALL, PASSOPT_HELP, nullptr},
        {"--help=x", PASSOPT_ALL, PASSOPT_NONE, nullptr},
        {"--versions", PASSOPT_ALL, PASSOPT_NONE, nullptr},
        {"--help", PASSOPT_VER, PASSOPT_NONE, nullptr},  // a pass that did not ask for it
        {"--ver=1", PASSOPT_ALL, PASSOPT_NONE, nullptr},
        {"--emax", PASSOPT_ALL, PASSOPT_NONE, nullptr},    // a value option needs its '='
        {"-edf=f", PASSOPT_ALL, PASSOPT_NONE, nullptr},    // one dash is a letter option
        {"edf=f", PASSOPT_ALL, PASSOPT_NONE, nullptr},
        {"--udf=f", PASSOPT_ALL, PASSOPT_NONE, nullptr},  // a pass's own row
        {"--", PASSOPT_ALL, PASSOPT_NONE, nullptr},
        // a pass that takes only some of the shared rows sees the others as its own
        {"--emax=5", PASSOPT_VER | PASSOPT_QVDEBUG, PASSOPT_NONE, nullptr},
        {"--qvdebug=on", PASSOPT_VER | PASSOPT_QVDEBUG, PASSOPT_QVDEBUG, "on"},
    };
    for (const MatchCase& c : cases) {
        PassOptMatch m = passopt_match(c.word, c.accepted);
        EXPECT_EQ(m.opt, c.opt) << c.word;
        if (c.value) EXPECT_STREQ(m.value, c.value) << c.word;
        else EXPECT_EQ(m.value, nullptr) << c.word;
    }
}

TEST(Passopt, RowsAreTheSharedOptions) {
    std::string seen;
    unsigned bits = 0;
    for (const PassOptRow& r : passopt_rows()) {
        seen += std::string(r.name) + " ";
        EXPECT_EQ(bits & r.opt, 0u) << r.name;  // each bit once
        EXPECT_EQ(r.kind, r.name[std::strlen(r.name) - 1] == '=' ? OPTK_PREFIX : OPTK_EXACT) << r.name;
        bits |= r.opt;
    }
    EXPECT_EQ(seen, "--edf= --emax= --msgdisable= --ver --qvdebug= --version --help ");
    EXPECT_EQ(bits, PASSOPT_ALL);
}

TEST(Passopt, EffectsOfTheValueOptions) {
    ChildRun run = isolated([] {
        EXPECT_TRUE(passopt_take("--emax=7"));
        alert_printf("limit=%u", alert_setErrorLimit(0));
        EXPECT_TRUE(passopt_take("--msgdisable=200"));
        alert_raise(200);  // silenced
        alert_raise(203, "x");
        EXPECT_TRUE(passopt_take("--edf=/nonexistent/msgs.txt"));
        EXPECT_FALSE(passopt_take("--udf=x"));
        EXPECT_FALSE(passopt_take("--emax=9", PASSOPT_VER));
        alert_printf("limit=%u", alert_setErrorLimit(0));
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "limit=7\n(203) warning with x (warning)\n"
              "Could not open error description file /nonexistent/msgs.txt\n\nlimit=0\n");
}

TEST(Passopt, EdfLoadsAMessageFile) {
    std::string path = write_temp("passopt_msgs.txt", "100\tE\treplaced error\n");
    ChildRun run = isolated([path] {
        EXPECT_TRUE(passopt_take(("--edf=" + path).c_str()));
        alert_raise(100);
    });
    EXPECT_EQ(run.out, "(100) replaced error\n");
}

TEST(Passopt, QvdebugTurnsTracingOn) {
    ChildRun run = isolated([] {
        alert_printf("before=%d", qvdebug_flags() != 0);
        passopt_take("--qvdebug=on,out:/dev/null");
        alert_printf("after=%d", (qvdebug_flags() & QVDEBUG_ON) != 0);
    });
    EXPECT_EQ(run.out, "before=0\nafter=1\n");
}

// --ver and --version end the run with status 0 even when the program's
// cleanup returns.
TEST(Passopt, VerPrintsTheBannerAndEnds) {
    for (bool returns : {false, true}) {
        for (const char* word : {"--ver", "--version"}) {
            ChildRun run = isolated([returns, word] {
                g_cleanupReturns = returns;
                passopt_take(word);
                alert_printf("not reached");
            });
            EXPECT_EQ(run.status, 0) << returns << word;
            EXPECT_NE(run.out.find("Component:\tmsgtest\n"), std::string::npos) << run.out;
            EXPECT_NE(run.out.find("[cleanup 0]\n"), std::string::npos) << run.out;
            EXPECT_EQ(run.out.find("not reached"), std::string::npos) << run.out;
        }
    }
}

// --help prints the pass's usage line (a default form naming the component
// when the pass set none) and ends with status 0.
TEST(Passopt, HelpPrintsTheUsageAndEnds) {
    for (const char* usage : {static_cast<const char*>(nullptr), "Usage: pass [options] input output"}) {
        ChildRun run = isolated([usage] {
            if (usage) passopt_setUsage(usage);
            passopt_take("--help");
            alert_printf("not reached");
        });
        EXPECT_EQ(run.status, 0);
        const std::string want = usage ? std::string(usage) : "Usage: msgtest [options] file...";
        EXPECT_EQ(run.out.rfind(want + "\n", 0), 0u) << run.out;
        EXPECT_EQ(run.out.find("not reached"), std::string::npos) << run.out;
    }
}

// A shared option as a row of a pass's own table: its spelling and id come
// from the shared table, its case rule, pass-through and handler from the
// pass.
struct PassCtx {
    std::string log;
};
void own_limit(PassCtx& c, OptWord& w) { c.log += std::string("limit ") + w.value + "\n"; }

constexpr OptRow<PassCtx> kPassRows[] = {
    passopt_row<PassCtx>(PASSOPT_EMAX, OPTF_NOCASE, own_limit),
    passopt_row<PassCtx>(PASSOPT_MSGDISABLE),
    passopt_row<PassCtx>(PASSOPT_EDF, OPTF_PASS),
    passopt_row<PassCtx>(PASSOPT_VER, 0),  // a pass that keeps the exact case
};

TEST(Passopt, SharedOptionsAsRowsOfAPassTable) {
    static_assert(kPassRows[0].id == PASSOPT_EMAX && kPassRows[2].handler == nullptr);
    EXPECT_STREQ(kPassRows[1].name, "--msgdisable=");
    EXPECT_EQ(kPassRows[3].kind, OPTK_EXACT);
    ChildRun run = isolated([] {
        PassCtx ctx;
        alert_setErrorLimit(9);
        EXPECT_EQ(optable_take(ctx, kPassRows, "--EMAX=4"), OPTR_TAKEN);
        EXPECT_EQ(optable_take(ctx, kPassRows, "--msgdisable=200"), OPTR_TAKEN);
        alert_raise(200);  // silenced by the usual effect
        EXPECT_EQ(optable_take(ctx, kPassRows, "--edf=/nonexistent/msgs.txt"), OPTR_TAKEN);  // let through
        EXPECT_EQ(optable_take(ctx, kPassRows, "--VER"), OPTR_NONE);
        EXPECT_EQ(optable_take(ctx, kPassRows, "--help"), OPTR_NONE);  // not among the pass's rows
        alert_printf("%slimit=%u", ctx.log.c_str(), alert_setErrorLimit(0));
        optable_take(ctx, kPassRows, "--ver");
        alert_printf("not reached");
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("limit 4\nlimit=9\n", 0), 0u) << run.out;  // the pass's own handler, no limit set
    EXPECT_NE(run.out.find("Component:\tmsgtest\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("not reached"), std::string::npos) << run.out;
}

}  // namespace
