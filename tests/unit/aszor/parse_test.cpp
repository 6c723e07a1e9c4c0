// Reading statements into nodes: checked through a dump of the nodes.
#include <gtest/gtest.h>

#include "lex.h"
#include "parse.h"
#include "support.h"

namespace {

class Parse : public ::testing::Test {
protected:
    void SetUp() override {
        asz_reset();
        asz_select("16W1330");
    }
};

TEST_F(Parse, Smoke) {
    asz_parse("\tpsect text,class=CODE,delta=2\nstart:\tmovlw 0FFh\n\tmovwf 2\n\tgoto start\n");
    for (auto& l : asz_nodes()) printf("%s\n", l.c_str());
    for (unsigned m : asz_messages()) printf("msg %u\n", m);
}

}  // namespace
