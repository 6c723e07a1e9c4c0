// The driver's containers and small modules: linked list, argument lists,
// the directed graph, the compiler information registry, file names and the
// linker-option filter.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "arglist.h"
#include "compiler_info.h"
#include "dag.h"
#include "drvstate.h"
#include "llist.h"
#include "obopt.h"
#include "strcache.h"
#include "support.h"
#include "util.h"
#include "osdep_temp.h"
#include "reg.h"
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Copies each entry's text into a std::string, so the result stays valid after arglist_free and
// can be compared with a literal list.
std::vector<std::string> texts(const arglist* a) {
    std::vector<std::string> v;
    for (uint32_t i = 0; i < arglist_count(a); i++) v.push_back(arglist_at(a, i)->text);
    return v;
}

// List payloads in these tests are small integers carried in the pointer itself. They are never
// dereferenced, so nothing has to be allocated or freed for them.
intptr_t num(void* v) { return reinterpret_cast<intptr_t>(v); }
void* val(intptr_t n) { return reinterpret_cast<void*>(n); }

// Follows the forward links from the head until null, so it checks the chain itself and not just
// the count the list keeps.
std::vector<intptr_t> values(const llist* l) {
    std::vector<intptr_t> v;
    for (llist_node* n = llist_head(l); n; n = llist_next(n)) v.push_back(num(llist_value(n)));
    return v;
}

// Visitor for llist_traverse: arg is the vector to fill. It returns 0 because any other result
// stops the walk, as the stopping case in the traverse test relies on.
int collect(void* arg, void* value) {
    static_cast<std::vector<intptr_t>*>(arg)->push_back(num(value));
    return 0;
}
}  // namespace

TEST(LinkedList, RemovingTheOnlyNodeEmptiesTheList) {
    llist* l = llist_new();
    llist_node* n = llist_append(l, val(7));
    // Removal hands back the stored value, so the caller gets the payload even though the node has
    // left the list.
    EXPECT_EQ(num(llist_remove(l, n)), 7);
    EXPECT_EQ(llist_count(l), 0u);
    EXPECT_EQ(llist_head(l), nullptr);
    EXPECT_EQ(llist_tail(l), nullptr);
    // The list works again afterwards: insertAfter into an empty list sets both ends.
    llist_insertAfter(l, nullptr, val(1));
    EXPECT_EQ(llist_head(l), llist_tail(l));
    llist_free(l);
}

TEST(LinkedList, JoinFrontOntoAnEmptyListTakesBothEnds) {
    llist* a = llist_new();
    llist* b = llist_new();
    llist_append(b, val(1));
    llist_append(b, val(2));
    // The node pointers are noted before the join. Finding the same pointers at the ends of a
    // afterwards shows that the nodes themselves move across and are not copied.
    llist_node* bh = llist_head(b);
    llist_node* bt = llist_tail(b);
    // The returned list replaces a, and it is the only one freed at the end: b and c are not
    // touched again once joined.
    a = llist_joinFront(a, b);
    EXPECT_EQ(llist_head(a), bh);
    EXPECT_EQ(llist_tail(a), bt);
    EXPECT_EQ(llist_count(a), 2u);
    llist* c = llist_new();
    llist_append(c, val(0));
    a = llist_joinFront(a, c);
    EXPECT_EQ(values(a), (std::vector<intptr_t>{0, 1, 2}));
    // bh was the head until c went in front of it. This checks the backward link at the seam,
    // which values() can't see because it only walks forward.
    EXPECT_EQ(num(llist_value(llist_prev(bh))), 0);
    llist_free(a);
}

TEST(LinkedList, TraverseWrapsAndIsBounded) {
    llist* l = llist_new();
    std::vector<llist_node*> nodes;
    // nodes[i] holds the value i + 1, so nodes[2] is the node with 3. The expected sequences below
    // read more easily with that in mind.
    for (int i = 1; i <= 4; i++) nodes.push_back(llist_append(l, val(i)));
    std::vector<intptr_t> seen;
    // From a middle node to the one before it: every node once, wrapping.
    llist_traverse(l, nodes[2], nodes[1], &seen, collect, 0);
    EXPECT_EQ(seen, (std::vector<intptr_t>{3, 4, 1, 2}));
    seen.clear();
    // Backwards from nodes[1] the walk sees 2 and 1, wraps from head to tail, then sees 4 and
    // stops after 3, which is nodes[2]. The last node is visited too.
    llist_traverse(l, nodes[1], nodes[2], &seen, collect, LLIST_BACKWARD);
    EXPECT_EQ(seen, (std::vector<intptr_t>{2, 1, 4, 3}));
    // A last node that is not in the list ends the walk after one round.
    llist* other = llist_new();
    llist_node* stranger = llist_append(other, val(9));
    seen.clear();
    llist_traverse(l, nodes[0], stranger, &seen, collect, 0);
    EXPECT_EQ(seen, (std::vector<intptr_t>{1, 2, 3, 4}));
    // The node form and a stopping result.
    int calls = 0;
    // Returns 0 for the first two calls so the walk goes on. On the third call it gives 42 if the
    // node holds 3, otherwise -1, so a wrong order can't pass for a correct stop. The cast to
    // llist_node is valid only with LLIST_PASS_NODE; without that flag the visitor gets the value.
    auto stop_at_third = [](void* arg, void* node) {
        int* c = static_cast<int*>(arg);
        return ++*c == 3 ? num(llist_value(static_cast<llist_node*>(node))) == 3 ? 42 : -1 : 0;
    };
    EXPECT_EQ(llist_traverse(l, nodes[0], nodes[3], &calls, stop_at_third, LLIST_PASS_NODE), 42);
    llist_free(other);
    llist_free(l);
}

TEST(LinkedList, CopyAndForeach) {
    llist* l = llist_new();
    llist_append(l, val(2));
    llist_prepend(l, val(1));
    llist_insertAfter(l, llist_tail(l), val(3));
    llist* c = llist_copy(l);
    EXPECT_EQ(values(c), (std::vector<intptr_t>{1, 2, 3}));
    // Equal values but a different head node: the copy has nodes of its own, so both lists are
    // freed separately below.
    EXPECT_NE(llist_head(c), llist_head(l));
    // Foreach stops at the first non-zero result and returns it, here 5 at the second element.
    auto stop_at_two = [](void*, void* v) { return num(v) == 2 ? 5 : 0; };
    EXPECT_EQ(llist_foreach(c, nullptr, stop_at_two), 5);
    llist_free(c);
    llist_free(l);
}

// Each insertion at the head goes before the earlier ones: a, then b a, then c b a, and d is added
// at the tail. The four calls with a null text must leave no entry, or the indexes 4 and 5 used
// further down would shift.
TEST(ArgumentList, HeadInsertionsReverseAndNullsAreIgnored) {
    arglist* a = arglist_new(5);
    arglist_addFirst(a, "a");
    arglist_addFirst(a, "b");
    arglist_addFirstRaw(a, "c");
    arglist_add(a, "d");
    arglist_add(a, nullptr);
    arglist_addRaw(a, nullptr);
    arglist_addFirst(a, nullptr);
    arglist_addWithFlags(a, ARG_CONFIGURABLE, nullptr);
    EXPECT_EQ(texts(a), (std::vector<std::string>{"c", "b", "a", "d"}));
    EXPECT_EQ(a->pass, 5u);
    EXPECT_EQ(a->debugger, 0u);
    arglist_addf(a, "-x%d", 3);
    arglist_addWithFlags(a, ARG_CONFIGURABLE, "-pcfg=1h");
    EXPECT_EQ(arglist_at(a, 4)->text, std::string("-x3"));
    EXPECT_EQ(arglist_at(a, 5)->flags, ARG_CONFIGURABLE);
    arglist_free(a);
    // Freeing a null list has to be accepted without effect.
    arglist_free(nullptr);
}

TEST(ArgumentList, DefineIsRecordedForInfo) {
    // The registry is shared by the whole process, so names left by an earlier test would show up
    // in the exact output compared below.
    compiler_info_reset();
    arglist* a = arglist_new(1);
    arglist_addDefine(a, "FOO", "3");
    arglist_addDefine(a, "BAR", nullptr);
    EXPECT_EQ(texts(a), (std::vector<std::string>{"-DFOO=3", "-DBAR"}));
    arglist_free(a);
    // The child sees the registry as it was filled above, although the argument list is already
    // freed. BAR comes out before FOO despite being added second, because the writer sorts the
    // names; a macro without a value is written as its bare name.
    ChildRun r = isolated([] {
        drv().info = INFO_DEFVALS;
        compiler_info_write();
    });
    EXPECT_EQ(r.out, "#define BAR\n#define FOO 3\n");
}

// Without underscores the names read c, b, a, a, a, so the three forms of a come first. Among
// those, the underscore sorts before lower-case letters in ASCII, which puts "__a" before "_a" and
// "_a" before "a".
TEST(CompilerInfo, SortingSkipsLeadingUnderscoresFirst) {
    std::vector<const char*> names{"c", "_b", "__a", "a", "_a"};
    Vector* v = vec_new();
    for (const char* n : names) vec_add(v, n);
    vec_sort(v, name_compareSkipUnderscores);
    std::vector<std::string> got;
    for (uint32_t i = 0; i < vec_size(v); i++) got.push_back(static_cast<const char*>(vec_elementAt(v, i)));
    // "__a", "_a" and "a" tie without underscores; the whole names then order them.
    EXPECT_EQ(got, (std::vector<std::string>{"__a", "_a", "a", "_b", "c"}));
    const char* x = "same";
    const char* y = "same";
    // The comparison takes pointers to the elements, as a sort callback does. For identical names
    // it gives 1 and not 0, so its result can't be used to detect duplicates.
    EXPECT_EQ(name_compareSkipUnderscores(&x, &y), 1);
    vec_destroy(v);
}

TEST(CompilerInfo, WriterSelections) {
    struct Case {
        uint64_t word;
        const char* expected;
    } cases[] = {
        {INFO_BUILTINS, "__a\n_b\nc\n"},
        {INFO_DEFINES | INFO_DEFVALS, "#define M\n#define V\n"},  // defines wins
        {INFO_DEFVALS, "#define M\n#define V 1\n"},
        {INFO_CONF, "#define M\n#define V\n\n#function __a\n#function _b\n#function c\n"},
    };
    for (const Case& c : cases) {
        // Each case fills the registry in its own child, starting from a reset, so no selection
        // sees what another case left.
        ChildRun r = isolated([&] {
            compiler_info_reset();
            // "c" is registered twice but expected once in the output, and the names are given out
            // of order so that the writer has to sort them.
            for (const char* b : {"c", "_b", "__a", "c"}) compiler_info_addBuiltin(b);
            compiler_info_addMacro("V", "0");
            compiler_info_addMacro("V", "1");  // a later definition replaces
            compiler_info_addMacro("M", nullptr);
            drv().info = c.word;
            compiler_info_write();
        });
        EXPECT_EQ(r.out, c.expected) << c.word;
    }
}

TEST(CompilerInfo, DevicesAreAppendedAfterTheInfoFile) {
    // The path is worked out before the child starts, because the child writes the file and the
    // parent reads it back afterwards.
    const std::string path = scratch_dir() + "/info.txt";
    ChildRun r = isolated([&] {
        use_staged_data();
        drv().ini_dir = cache_pathJoin(reg_instdir(REG_DAT), "ini");
        compiler_info_reset();
        compiler_info_addBuiltin("_nop");
        drv().info = INFO_DEVICES | INFO_BUILTINS;
        drv().info_file = path.c_str();
        compiler_info_write();
    });
    EXPECT_EQ(r.status, 0) << r.out;
    FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[256];
    // The built-in must be the first line. The lines counted after it are then the devices, which
    // shows that they follow in the same file and do not replace it.
    ASSERT_TRUE(std::fgets(line, sizeof line, f));
    EXPECT_STREQ(line, "_nop\n");
    int devices = 0;
    while (std::fgets(line, sizeof line, f)) devices++;
    std::fclose(f);
    EXPECT_GT(devices, 5);
    // A file that can't be created has to be reported with message 461 and not be skipped
    // silently.
    ChildRun bad = isolated([] {
        drv().info = INFO_BUILTINS;
        drv().info_file = "/nonexistent-dir/info.txt";
        compiler_info_write();
    });
    EXPECT_NE(bad.out.find("(461)"), std::string::npos) << bad.out;
}

// ---- the directed graph -------------------------------------------------------

namespace {
// Takes ownership of the vector and destroys it, so each result of dag_order may be passed here
// only once. Every node in it must carry a string as its data.
std::string names(Vector* order) {
    std::string s;
    for (uint32_t i = 0; i < vec_size(order); i++)
        s += static_cast<const char*>(static_cast<DagNode*>(vec_elementAt(order, i))->data);
    vec_destroy(order);
    return s;
}
}  // namespace

TEST(Dag, DiamondOrderAndLevels) {
    DagUniverse* u = dag_new(nullptr);
    DagNode* n = dag_add_node(u, const_cast<char*>("n"));
    DagNode* a = dag_add_node(u, const_cast<char*>("a"));
    DagNode* b = dag_add_node(u, const_cast<char*>("b"));
    DagNode* c = dag_add_node(u, const_cast<char*>("c"));
    // This order is asked for before there are any arcs. The later calls on the same universe must
    // not be answered from what was worked out here.
    EXPECT_EQ(names(dag_order(c, 1, 0)), "c");  // no out-arcs: the node alone
    dag_add_arc(n, a, 0, 0, 0);
    dag_add_arc(n, b, 0, 0, 0);
    dag_add_arc(a, c, 0, 0, 0);
    dag_add_arc(b, c, 0, 0, 0);
    // A second argument of 1 lists nodes before their targets, and 0 gives the exact reverse. c
    // comes after both a and b because it waits for all of its incoming arcs, not just the first
    // one reached.
    EXPECT_EQ(names(dag_order(n, 1, 0)), "nbac");
    EXPECT_EQ(names(dag_order(n, 0, 0)), "cabn");
    // Levels count from 1 at the starting node, and c gets 3 because it lies two arcs away.
    EXPECT_EQ(n->level, 1u);
    EXPECT_EQ(a->level, 2u);
    EXPECT_EQ(b->level, 2u);
    EXPECT_EQ(c->level, 3u);
    EXPECT_TRUE(dag_reaches(n, c, 0));
    EXPECT_FALSE(dag_reaches(c, n, 0));
    EXPECT_FALSE(dag_find_cycles(n, 0, nullptr));
    dag_destroy(u);
}

TEST(Dag, CycleStallsAndEveryNodeIsPlacedOnce) {
    DagUniverse* u = dag_new(nullptr);
    DagNode* n = dag_add_node(u, const_cast<char*>("n"));
    DagNode* a = dag_add_node(u, const_cast<char*>("a"));
    DagNode* b = dag_add_node(u, const_cast<char*>("b"));
    dag_add_arc(n, a, 0, 0, 0);
    dag_add_arc(a, b, 0, 0, 0);
    dag_add_arc(b, a, 0, 0, 0);
    // a waits for b, b for a: the stall list gives b (lowest level) first.
    EXPECT_EQ(names(dag_order(n, 1, 0)), "nba");
    Vector* found = vec_new();
    // Only a and b belong to the cycle. n leads into it but can't be reached from it, so it is
    // neither collected nor marked.
    EXPECT_TRUE(dag_find_cycles(n, 0, found));
    EXPECT_EQ(vec_size(found), 2u);
    EXPECT_TRUE(a->user_flags & DAG_ON_CYCLE);
    EXPECT_FALSE(n->user_flags & DAG_ON_CYCLE);
    vec_destroy(found);
    dag_destroy(u);
}

TEST(Dag, ArcsKindsAndCaching) {
    DagUniverse* u = dag_new(nullptr);
    DagNode* n = dag_add_node(u, const_cast<char*>("n"));
    DagNode* a = dag_add_node(u, const_cast<char*>("a"));
    DagNode* b = dag_add_node(u, const_cast<char*>("b"));
    // The return value tells whether an arc was created. A second arc with the same ends, third
    // argument and kind is merged: the flags become 0x1 | 0x4 = 0x5, and the in-degree of a stays
    // 1 because there is still one arc.
    EXPECT_EQ(dag_add_arc(n, a, 1, 0x2, 0x1), 1);
    EXPECT_EQ(dag_add_arc(n, a, 1, 0x2, 0x4), 0);  // equal arc: flags ORed
    EXPECT_EQ(a->in_degree, 1u);
    EXPECT_EQ(static_cast<DagArc*>(vec_elementAt(n->arcs, 0))->flags, 0x5u);
    dag_add_arc(n, b, 0, 0x1, 0);
    // Only the arc to a has kind 0x2; the one to b has 0x1. The mask therefore leaves one target
    // here, and the order below omits b.
    Vector* t = dag_targets(n, 0x2);
    EXPECT_EQ(vec_size(t), 1u);
    vec_destroy(t);
    EXPECT_EQ(names(dag_order(n, 1, 0x2)), "na");
    // Two requests without a change in between. names() destroys both results, so each call must
    // return a vector of its own even if the order behind it is cached.
    Vector* first = dag_order(n, 1, 0);
    Vector* second = dag_order(n, 1, 0);
    EXPECT_EQ(names(first), names(second));
    dag_add_arc(a, b, 0, 0x2, 0);
    EXPECT_EQ(names(dag_order(n, 1, 0x2)), "nab");  // recomputed after the change
    // The first removal reports 1 and the second 0, as the arc is gone. The arc from a to b still
    // exists, but n no longer has a way to a through kind 0x2, so only n itself is left in the
    // order.
    EXPECT_EQ(dag_remove_arc(n, a, 1, 0x2), 1);
    EXPECT_EQ(dag_remove_arc(n, a, 1, 0x2), 0);
    EXPECT_EQ(a->in_degree, 0u);
    EXPECT_EQ(names(dag_order(n, 1, 0x2)), "n");
    dag_destroy(u);
}

TEST(Dag, MixingUniversesIsReported) {
    // Run in a child so that the message can be captured and the parent doesn't depend on what
    // happens to the process after it.
    ChildRun r = isolated([] {
        DagUniverse* u1 = dag_new(nullptr);
        DagUniverse* u2 = dag_new(nullptr);
        dag_add_arc(dag_add_node(u1, nullptr), dag_add_node(u2, nullptr), 0, 0, 0);
    });
    EXPECT_NE(r.out.find("attempt to mix DAG universes"), std::string::npos) << r.out;
}

// ---- file names and the linker-option filter -----------------------------------

TEST(DriverFiles, PerSourceAndOutputNames) {
    ChildRun r = isolated([] {
        DriverState& d = drv();
        d.obj_dir = "obj";
        d.output_dir = "out";
        d.output_name = "prog.hex";
        // The directory of the source is dropped and only the last extension is replaced, so
        // "dir/x.y.c" gives "x.y.parq" under the object directory. An empty extension still leaves
        // the dot.
        std::printf("%s\n", src_output_name("dir/x.y.c", "parq"));
        std::printf("%s\n", src_output_name("x", ""));
        std::printf("%s\n", out_output_name("map"));
        // With compile-only and a named output, the object file takes its directory and base name
        // from the output, not from the source: the same "dir/x.y.c" now gives "out/prog.obj".
        d.compile_only = 1;
        d.output_named = 1;
        std::printf("%s\n", src_output_name("dir/x.y.c", "obj"));
        // The extension is matched without regard to case, and a name that is just "s" with no dot
        // does not count as assembler, hence 1100.
        std::printf("%d%d%d%d\n", is_asm_name("a.AS"), is_asm_name("b.sx"), is_asm_name("c.c"), is_asm_name("s"));
    });
    EXPECT_EQ(r.out, "obj/x.y.parq\nobj/x.\nout/prog.map\nout/prog.obj\n1100\n");
}

TEST(DriverFiles, RemovalHonoursNodelAndVerbose) {
    const std::string a = write_temp("rm_a", "x");
    const std::string b = write_temp("rm_b", "x");
    // The keeping run has to come first, because the second run deletes the same file. Verbose is
    // on in both, so the empty output here shows that no removal was even announced.
    ChildRun kept = isolated([&] {
        drv().nodel = 1;
        osdep_keepTempFiles(1);  // as the driver's --nodel does
        drv().verbose = 1;
        util_registerTemp(a.c_str());
        util_removeTemps();
    });
    EXPECT_EQ(kept.out, "");
    EXPECT_EQ(::access(a.c_str(), F_OK), 0);
    ChildRun removed = isolated([&] {
        drv().verbose = 1;
        util_registerTemp(a.c_str());
        // This file does not exist. Verbose output names only files that were really removed, so
        // it must be missing from the expected text while b, registered after it, is still
        // handled.
        util_registerTemp((scratch_dir() + "/never-made").c_str());
        util_registerTemp(b.c_str());
        util_removeTemps();
    });
    EXPECT_EQ(removed.out, "rm " + a + "\nrm " + b + "\n");
    EXPECT_NE(::access(a.c_str(), F_OK), 0);
}

TEST(DriverFiles, TemporaryNamesLiveInAPrivateDirectory) {
    ChildRun r = isolated([] {
        // Two requests with the same extension must give different names, since both files may be
        // in use at once.
        const char* x = util_tempWithExt("as");
        const char* y = util_tempWithExt("as");
        std::printf("%s\n%s\n%s\n", util_privateDir(), x, y);
        struct stat st {};
        ::stat(util_privateDir(), &st);
        // Masked to the permission bits and printed in octal: 700 means only the owner can list or
        // enter the directory.
        std::printf("%o\n", unsigned(st.st_mode & 0777));
        osdep_cleanup();  // what the exit handler does when the driver exits
    });
    std::vector<std::string> lines;
    // Splits the output at line feeds: the directory, the two names, then the mode. The count is
    // asserted next because the checks index the lines directly.
    for (size_t p = 0, q; (q = r.out.find('\n', p)) != std::string::npos; p = q + 1) lines.push_back(r.out.substr(p, q - p));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].rfind(lines[0] + "/", 0), 0u);
    EXPECT_NE(lines[1], lines[2]);
    EXPECT_EQ(lines[1].substr(lines[1].size() - 3), ".as");
    EXPECT_EQ(lines[3], "700");
    EXPECT_NE(::access(lines[0].c_str(), F_OK), 0);  // removed when the run ended
}

TEST(DriverFiles, UserLinkerOptionsWin) {
    struct Case {
        std::vector<const char*> user;
        const char* driver;
        const char* added;  // "" when nothing is added
        const char* why;
    } cases[] = {
        {{}, "-pconfig=300000h", "-pconfig=300000h", "no user options"},
        {{"-pconfig=1h"}, "-pconfig=300000h", "", "the user placed config"},
        {{"-pb=99h"}, "-pa=10h,b=20h,c=30h", "-pa=10h", "cut before b; c goes with it"},
        {{"-pA=99h"}, "-pa=10h,b=20h", "", "cut before the first item"},
        {{"-pq=1h"}, "-pa=10h,b=20h", "-pa=10h,b=20h", "no item matches"},
        {{"-Acode=0-FFh"}, "-ACODE=0-7FFFh", "", "class names ignore case"},
        {{"-ACODEX=0-FFh"}, "-ACODE=0-7FFFh", "-ACODE=0-7FFFh", "same length required"},
        {{"-Map"}, "-Ndebug", "-Ndebug", "an option without = passes"},
        {{"-Abank0=0-FFh,Q=2"}, "-AQ=1-2", "", "items after a comma count too"},
    };
    // An option is cut at the first item the user has also set, and whatever is left is added.
    // With "-pb=99h" given, "-pa=10h,b=20h,c=30h" shrinks to "-pa=10h"; if the first item matches,
    // nothing is added at all.
    for (const Case& c : cases) {
        ChildRun r = isolated([&] {
            // The lists must be made first, since the user's options are put into linker_options
            // on the next line.
            drv_makeLists();
            for (const char* u : c.user) vec_add(drv().linker_options, u);
            arglist* a = arglist_new(5);
            add_link_option(a, c.driver);
            for (uint32_t i = 0; i < arglist_count(a); i++)
                std::printf("%s %u", arglist_at(a, i)->text, arglist_at(a, i)->flags);
        });
        // The 1 is the flags value expected on the added entry. Entries are printed without a
        // separator, so a second one would break the comparison.
        EXPECT_EQ(r.out, *c.added ? std::string(c.added) + " 1" : std::string()) << c.why;
    }
}
