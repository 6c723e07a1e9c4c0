// Statistics and the master-list dump of skip lists under the adt trace
// setting, run in a child process since trace settings are parsed once.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <string>

#include "qvdebug.h"
#include "skiplist.h"
#include "testsupport.h"

namespace {

uint32_t low_byte(const void* k) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(k) & 0xF); }

TEST(SkipListTrace, RecordsAndDumpUnderAdt) {
    ScratchDir tmp("qvsltrace");
    ChildRun run = isolated([&] {
        if (chdir(tmp.path().c_str()) != 0) _exit(2);
        qvdebug_parseOptions("on,adt");
        SkipList* l = skiplist_new(low_byte, nullptr);
        // 0x11, 0x21, 0x31 share the hash 1: each insertion after the first clashes.
        for (uintptr_t k : {0x11, 0x21, 0x31, 0x02}) skiplist_insert(l, reinterpret_cast<void*>(k), nullptr);
        const SkipListDebugRecord* r = l->debug;
        int ok = r && r->inserts == 4 && r->clashes == 2 && r->max_usage == 4 && r->max_chain == 3 &&
                 (r->flags & SKIPLIST_DEFAULT_COMPARE) && !(r->flags & SKIPLIST_DEFAULT_HASH);
        skiplist_destroy(l);
        qvdebug_finish();
        _exit(ok ? 0 : 1);
    });
    EXPECT_EQ(run.status, 0) << "statistics of the record";
    std::string trace;
    if (DIR* d = opendir(tmp.path().c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 4 && n.substr(n.size() - 4) == ".out") trace += read_file(tmp.at(n));
        }
        closedir(d);
    }
    EXPECT_NE(trace.find("clashed 1 times inserting"), std::string::npos) << trace;
    EXPECT_NE(trace.find("# Skiplist Master List:"), std::string::npos) << trace;
    EXPECT_NE(trace.find("# ptr    file:line    max_usage    clashes/inserts    max_chain    voidcmp    voidhash    alive"),
              std::string::npos);
    // max usage 4, clashes/inserts 2/4, max chain 3, default compare, own hash, dead.
    EXPECT_NE(trace.find("    4    2/4    3    Y    n    n"), std::string::npos) << trace;
}

}  // namespace
