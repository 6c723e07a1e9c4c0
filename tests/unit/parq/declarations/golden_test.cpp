// Whole files of declarations against canonical golden p-code: the file is
// read back with the p-code reader and compared in canonical form (symbol,
// tag and enum numbers renumbered in order of first appearance).
#include <gtest/gtest.h>

#include "decl_support.h"
#include "testsupport.h"

namespace {
std::string fixture(const std::string& name) { return read_file(source_path("tests/fixtures/parq2/" + name)); }

struct Golden {
    const char* source;
    const char* golden;
    std::vector<std::string> options;
    std::string letters;
};

const Golden files[] = {
    {"decls.c", "decls.golden", {}, "CV"},
    {"quals.c", "quals.golden", {"-QF,0,far", "-QF,0,__far", "-QN,0,near"}, "CVFN"},
};

TEST(Golden, DeclarationFiles) {
    for (const Golden& g : files) {
        SCOPED_TRACE(g.source);
        ParqRun r = run_parq(fixture(g.source), g.options);
        EXPECT_EQ(r.status, 0) << r.err;
        pcode::File f = read_pcode(r.pcode, g.letters);
        std::string want = fixture(g.golden);
        EXPECT_FALSE(want.empty());
        EXPECT_EQ(pcode::canonical(f), want);
    }
}
}  // namespace
