// Statistics and the master-list dump of skip lists under the adt trace
// setting, run in a child process since trace settings are parsed once.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "qvdebug.h"
#include "skiplist.h"

namespace {

uint32_t low_byte(const void* k) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(k) & 0xF); }

TEST(SkipListTrace, RecordsAndDumpUnderAdt) {
    char tmpl[] = "/tmp/qvsltraceXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(tmpl) != 0) _exit(2);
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
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "statistics of the record";
    std::string trace;
    if (DIR* d = opendir(tmpl)) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 4 && n.substr(n.size() - 4) == ".out") {
                std::ifstream in(std::string(tmpl) + "/" + n);
                std::stringstream ss;
                ss << in.rdbuf();
                trace += ss.str();
            }
        }
        closedir(d);
    }
    EXPECT_NE(trace.find("clashed 1 times inserting"), std::string::npos) << trace;
    EXPECT_NE(trace.find("# Skiplist Master List:"), std::string::npos) << trace;
    EXPECT_NE(trace.find("# ptr    file:line    max_usage    clashes/inserts    max_chain    voidcmp    voidhash    alive"),
              std::string::npos);
    // max usage 4, clashes/inserts 2/4, max chain 3, default compare, own hash, dead.
    EXPECT_NE(trace.find("    4    2/4    3    Y    n    n"), std::string::npos) << trace;
    std::string cmd = std::string("rm -rf ") + tmpl;
    (void)std::system(cmd.c_str());
}

}  // namespace
