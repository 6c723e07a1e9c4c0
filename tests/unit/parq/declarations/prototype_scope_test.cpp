// The records of a file-level prototype's parameter scope go back to the
// store when the scope is closed, so that long headers fit; long parameter
// lists are read in linear time; K&R parameters left undeclared are ints.
#include <gtest/gtest.h>

#include <chrono>

#include "decl_support.h"

namespace {
TEST(PrototypeScope, ManyPrototypesFitTheStore) {
    std::string many;
    for (int i = 0; i < 11000; i++) many += "int f" + std::to_string(i) + "(int a, int b);\n";
    ParqRun r = run_parq(many);
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 400);

    std::string header;
    for (int i = 0; i < 100; i++) header += "int h" + std::to_string(i) + "(int a, char *b);\n";
    std::string unit;
    for (int k = 0; k < 150; k++) unit += "# 1 \"h.h\"\n" + header;
    ParqRun h = run_parq(unit);
    EXPECT_EQ(h.status, 0) << h.err.substr(0, 400);
}

// A repeat of a parameter name is still found, and a list of many
// thousand parameters (in both forms) takes no more than a moment: the
// repeat check once compared each name with every earlier one.
TEST(PrototypeScope, LongParameterLists) {
    std::string proto = "void p(", kr = "void k(", krdecl;
    for (int i = 0; i < 25000; i++) {
        std::string n = "a" + std::to_string(i);
        proto += (i ? ", int " : "int ") + n;
        kr += (i ? ", " : "") + n;
        krdecl += "long " + n + ";\n";
    }
    for (const std::string& unit : {proto + ") { }\n", kr + ")\n" + krdecl + "{ }\n"}) {
        auto start = std::chrono::steady_clock::now();
        ParqRun r = run_parq(unit);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(r.status, 0) << r.err.substr(0, 400);
        EXPECT_LT(seconds, 5.0);
    }
    ParqRun twice = run_parq("void d(int a, int b, int a) { }\n");
    EXPECT_EQ(message_numbers(twice.err), (std::vector<int>{278, 253})) << twice.err;
    EXPECT_EQ(message_numbers(run_parq("void d(a, b, a) { }\n").err), (std::vector<int>{278, 349}));
}

// Names of a K&R list without a declaration are ints, usable in the body.
TEST(PrototypeScope, UndeclaredKrParametersAreInts) {
    ParqRun r = run_parq("int f(a, b, p) int *p; { return a + b + *p; }\nint g(a, b) { return a - b; }\n");
    EXPECT_EQ(message_numbers(r.err), (std::vector<int>{349, 349})) << r.err;
    EXPECT_EQ(r.status, 0);
}
}  // namespace
