// The object and library reader over small hand-made objects: symbols and
// their first definitions, psect bounds, function-graph records, the link
// order built from keyed references, and hostile files that must end with
// their messages (each run is a child: fatal messages end the process).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "drvstate.h"
#include "obj.h"
#include "reg.h"
#include "support.h"

namespace {
using Bytes = std::string;

// Low byte first, so 0x0110 becomes 10 01. Bits above the sixteenth are dropped, which lets u32le
// build on it by passing the low half and then the high half.
Bytes u16le(unsigned v) { return Bytes{char(v & 0xFF), char(v >> 8 & 0xFF)}; }
Bytes u32le(uint32_t v) { return u16le(v & 0xFFFF) + u16le(v >> 16); }
// The terminator becomes part of the std::string, so it survives the later concatenations and
// counts towards the record and directory sizes.
Bytes str(const std::string& s) { return s + '\0'; }
// The stored length covers the body alone, not the three header bytes (two of length, one of
// type). A body of 7 bytes and type 4 gives 07 00 04 and then the body. A body above 65535 bytes
// would get a truncated length.
Bytes record(int type, const Bytes& body) { return u16le(unsigned(body.size())) + char(type) + body; }
Bytes end_record() { return record(6, Bytes(4, '\0')); }
// The body is six map bytes and then the name without a terminator, so the record length is what
// ends the name. The first four maps give the byte order of 32-bit fields and the last two that of
// 16-bit fields; the default is least significant byte first, which matches u16le and u32le.
Bytes ident(const Bytes& maps = Bytes{0, 1, 2, 3, 0, 1}) { return record(7, maps + "zor18"); }

// A symbol entry: value, flags, psect, name.
Bytes sym(uint32_t value, unsigned flags, const std::string& psect, const std::string& name) {
    // Entries have no count or length of their own. Callers put them back to back in one record,
    // and the two terminators mark where the next entry starts.
    return u32le(value) + u16le(flags) + str(psect) + str(name);
}
// A range-check relocation whose expression names `symbols` after a key.
Bytes keyed_reloc(const std::vector<std::string>& symbols, bool with_key = true) {
    // The kind sits in the high four bits: 0x30 >> 4 is 3. In the expression that follows, code 19
    // carries the key, code 32 carries a symbol name and code 0 ends it. keyed_reloc({"_y"}) is
    // therefore 00 00 30, 13 "key" 00, 20 "_y" 00, 00.
    Bytes e = u16le(0) + char(0x30);  // kind 3: a complex expression
    // Without the key the same symbols are still named, but the ordering tests expect no arc from
    // them.
    if (with_key) e += char(19) + str("key");
    for (const std::string& s : symbols) e += char(32) + str(s);
    return e + char(0);
}

// An object defining `defines` and referencing `uses` through a key.
Bytes object(const std::vector<std::string>& defines, const std::vector<std::string>& uses = {}) {
    Bytes syms;
    // Each symbol gets value 0x10 and flags 0x10, the flags that the symbol tests expect to be
    // kept as a definition.
    for (const std::string& d : defines) syms += sym(0x10, 0x10, "text", d);
    Bytes o = ident();
    // An empty list writes no record at all, so an object may be just IDENT and END. The
    // definitions come before the relocations that may refer to them.
    if (!syms.empty()) o += record(4, syms);
    if (!uses.empty()) o += record(3, keyed_reloc(uses));
    return o + end_record();
}

// The symbols here are what the library directory lists, kept apart from what the body really
// defines. A test can thus let the two differ, as with m1.obj in dep.lib, whose body defines _m1
// while the directory lists nothing.
struct Member {
    std::string name;
    Bytes body;
    std::vector<std::string> symbols = {};
};
Bytes library(const std::vector<Member>& members) {
    // The directory and the bodies grow side by side in the same member order, since the file
    // holds the whole directory before the first body.
    Bytes dir, bodies;
    for (const Member& m : members) {
        Bytes syms;
        for (const std::string& s : m.symbols) syms += char(0) + str(s);
        // An entry is the byte size of its symbol list, the symbol count, the body size, a zero
        // 32-bit field, the name and then the symbols. LibraryDirectories overwrites the count by
        // its offset, so a change to this layout has to be carried over there.
        dir += u16le(unsigned(syms.size())) + u16le(unsigned(m.symbols.size())) + u32le(uint32_t(m.body.size())) +
               u32le(0) + str(m.name) + syms;
        bodies += m.body;
    }
    // The four header bytes are the directory size and the member count. The first entry thus
    // starts at offset 4.
    return u16le(unsigned(dir.size())) + u16le(unsigned(members.size())) + dir + bodies;
}

// Names such as cut.obj are used again and again inside loops, so a child has to finish with one
// file before the next is written under the same name.
std::string fixture(const std::string& name, const Bytes& bytes) { return write_temp("obj/" + name, bytes); }

// Orders `paths` in a child; prints the new list, one path's base name a line.
ChildRun order(const std::vector<std::string>& paths) {
    // The object tables outlast a single call, so a fresh child for each ordering also keeps the
    // symbols of one case out of the next.
    return isolated([&] {
        Vector* v = vec_new();
        for (const std::string& p : paths) vec_add(v, p.c_str());
        order_objects(v);
        // order_objects reorders the vector it is given, so the result is read back from v itself.
        for (uint32_t i = 0; i < vec_size(v); i++) {
            std::string p = static_cast<const char*>(vec_elementAt(v, i));
            // With no slash in the path, rfind gives npos, and npos + 1 wraps to 0, which prints
            // the whole string.
            std::printf("link %s\n", p.substr(p.rfind('/') + 1).c_str());
        }
    });
}

std::string links(const std::string& out) {
    std::string s;
    std::istringstream in(out);
    // Messages of the reader can stand between the printed paths. Looking for "link " at position
    // 0 skips them, and substr(5) drops the prefix, so "link b.obj" and "link a.obj" become "b.obj
    // a.obj".
    for (std::string line; std::getline(in, line);)
        if (line.rfind("link ", 0) == 0) s += (s.empty() ? "" : " ") + line.substr(5);
    return s;
}

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

// Reads one file in a child and prints what the tables hold.
ChildRun read_one(const std::string& path) {
    return isolated([&] {
        Vector* libs = vec_new();
        read_object_file(path.c_str(), libs);
        Vector* syms = object_symbols();
        for (uint32_t i = 0; i < vec_size(syms); i++) {
            const ObjSymbol* s = static_cast<ObjSymbol*>(vec_elementAt(syms, i));
            // A symbol that has been referenced but not defined has no defining module and shows
            // as undef.
            std::printf("sym %s %llx %llx %s %s\n", s->name, (unsigned long long)s->flags,
                        (unsigned long long)s->value, s->psect, s->defined_by ? "def" : "undef");
        }
        Vector* ranges = object_ranges();
        for (uint32_t i = 0; i < vec_size(ranges); i++) {
            const ObjRange* r = static_cast<ObjRange*>(vec_elementAt(ranges, i));
            // The class may be null, for instance when a relocation named the psect before its
            // bounds came, and is then shown as a dash.
            std::printf("range %s %s %llx %llx %llx\n", r->name, r->class_name ? r->class_name : "-",
                        (unsigned long long)r->flags, (unsigned long long)r->start, (unsigned long long)r->size);
        }
        for (uint32_t i = 0; i < vec_size(object_fncalls()); i++) {
            const FnCall* c = static_cast<FnCall*>(vec_elementAt(object_fncalls(), i));
            std::printf("call %s %s\n", c->caller, c->callee);
        }
        for (uint32_t i = 0; i < vec_size(object_fnsizes()); i++) {
            const FnSize* f = static_cast<FnSize*>(vec_elementAt(object_fnsizes(), i));
            std::printf("size %s %u %u\n", f->name, f->first, f->second);
        }
        // This line is reached when the reader returns. Tests use its absence to tell a message
        // that ended the process from one after which reading went on.
        std::printf("done\n");
    });
}
}  // namespace

TEST(ObjectOrder, UnrelatedObjectsComeOutReversedAndLibrariesUnchanged) {
    const std::string a = fixture("a.obj", object({"_a"}));
    const std::string b = fixture("b.obj", object({"_b"}));
    const std::string lib = fixture("plain.lib", library({{"m.obj", object({"_m"})}}));
    ChildRun r = order({a, b, lib});
    EXPECT_EQ(r.status, 0) << r.out;
    // The two objects change places while the library keeps its position at the end.
    EXPECT_EQ(links(r.out), "b.obj a.obj plain.lib") << r.out;
}

// Out-arcs A 5, B 3, C 2, D 1 (E and F none): the group puts the most
// connected in the middle, alternating front and back: C A B D inside E/F.
TEST(ObjectOrder, GroupAlternatesAroundTheMostConnected) {
    // Placing by falling arc count gives A, then B behind it, C in front, D behind, and the last
    // two at the front and the back: E C A B D F. lone.obj shares no arc with the group and
    // follows it.
    const std::string fa = fixture("A.obj", object({"_A"}, {"_B", "_C", "_D", "_E", "_F"}));
    const std::string fb = fixture("B.obj", object({"_B"}, {"_C", "_D", "_E"}));
    const std::string fc = fixture("C.obj", object({"_C"}, {"_D", "_E"}));
    const std::string fd = fixture("D.obj", object({"_D"}, {"_E"}));
    const std::string fe = fixture("E.obj", object({"_E"}));
    const std::string ff = fixture("F.obj", object({"_F"}));
    const std::string lone = fixture("lone.obj", object({"_lone"}));
    ChildRun r = order({fa, fb, fc, fd, fe, ff, lone});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string l = links(r.out);
    // E and F tie with no out-arcs, so the test does not fix which of them goes to which end.
    EXPECT_TRUE(l == "E.obj C.obj A.obj B.obj D.obj F.obj lone.obj" ||
                l == "F.obj C.obj A.obj B.obj D.obj E.obj lone.obj")
        << l;
}

TEST(ObjectOrder, ArcsFollowOnlyKeyedReferencesToOtherModules) {
    // x names its own symbol after a key (no arc) and y's without a key (no arc):
    // both stay in plain reverse order. z's keyed reference to y joins them.
    const Bytes unkeyed = ident() + record(4, sym(0, 0x10, "text", "_x")) +
                          record(3, keyed_reloc({"_x"}) + keyed_reloc({"_y"}, false)) + end_record();
    const std::string x = fixture("x.obj", unkeyed);
    const std::string y = fixture("y.obj", object({"_y"}));
    // An arc between the two would make them a group. Plain reversal of x, y shows that neither
    // the self-reference nor the reference without a key made one.
    EXPECT_EQ(links(order({x, y}).out), "y.obj x.obj");
    const std::string z = fixture("z.obj", object({"_z"}, {"_y"}));
    // Plain reversal of y, z, x would give x z y. Having z and y together ahead of x shows that
    // the group was formed.
    EXPECT_EQ(links(order({y, z, x}).out), "z.obj y.obj x.obj");
}

TEST(ObjectOrder, LibraryMembersBoundByReferencesAreMovedFirstByTheLibrarian) {
    // The librarian stand-in records the words of its response file.
    const std::string bin = scratch_dir() + "/objbin";
    const std::string log = bin + "/stowr.words";
    // The librarian gets its words through a response file passed as @name. The expansion ${1#@}
    // strips the @, and cat copies the file to the log before the caller can remove it.
    const std::string script = write_temp("objbin/bin/stowr", "#!/bin/sh\ncat \"${1#@}\" > '" + log + "'\n");
    ::chmod(script.c_str(), 0755);
    // m3.obj is the member that both defines and lists _m3. The body of skip.PARQ is no valid
    // object and would bring up a message if it were read as one, so a clean exit shows that the
    // member is passed over.
    const std::string lib = fixture("dep.lib", library({{"m1.obj", object({"_m1"})},
                                                        {"skip.PARQ", Bytes("\xFF\xFF\xFF not an object")},
                                                        {"m3.obj", object({"_m3"}), {"_m3"}}}));
    const std::string user = fixture("user.obj", object({"_main"}, {"_m3"}));
    // A log left by an earlier run could otherwise satisfy the final check although the script was
    // never started.
    std::remove(log.c_str());
    ChildRun r = isolated([&] {
        reg_set_path(REG_BIN, bin.c_str());
        drv_makeLists();
        Vector* v = vec_new();
        vec_add(v, user.c_str());
        vec_add(v, lib.c_str());
        order_objects(v);
        // Full paths are printed here rather than base names, hence the comparison with user and
        // lib as they stand.
        for (uint32_t i = 0; i < vec_size(v); i++) std::printf("link %s\n", static_cast<const char*>(vec_elementAt(v, i)));
    });
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(links(r.out), user + " " + lib) << r.out;
    std::ifstream in(log);
    std::stringstream words;
    words << in.rdbuf();
    // One word per line: the operation, the library and the one member that user.obj refers to.
    // m1.obj is absent because nothing binds it.
    EXPECT_EQ(words.str(), "o\n" + lib + "\nm3.obj\n") << r.out;
}

TEST(ObjectRecords, SymbolsFirstDefinitionAbsolutesAndExterns) {
    // Flags 0x10 mark the kept definition and 0x16 the external reference; 0x00 is the local
    // symbol and 0x13 the other type, and both are left out. The second entry of the type 20
    // record has an empty name and is left out too.
    const Bytes first = ident() +
                        record(4, sym(0x100, 0x10, "text", "_f") + sym(0, 0x16, "", "_ext") +
                                      sym(5, 0x00, "text", "_local") + sym(7, 0x13, "text", "_other")) +
                        record(20, char(1) + u32le(0x300) + u32le(2) + str("_abs") + char(1) + u32le(9) + u32le(1) +
                                       str("")) +
                        end_record();
    // This module offers a second definition of _f, which must lose to 0x100, and the first real
    // definition of _ext, which must replace the bare reference.
    const Bytes second = ident() + record(4, sym(0x200, 0x10, "data", "_f") + sym(0x50, 0x10, "text", "_ext")) +
                         end_record();
    const std::string a = fixture("s1.obj", first);
    const std::string b = fixture("s2.obj", second);
    ChildRun r = isolated([&] {
        Vector* libs = vec_new();
        // Both files are read in the same child, because the rule under test is how the second
        // read meets the symbols the first one left in the tables.
        read_object_file(a.c_str(), libs);
        read_object_file(b.c_str(), libs);
        std::printf("f=%llx %s\n", (unsigned long long)lookup_symbol("_f")->value, lookup_symbol("_f")->psect);
        std::printf("ext=%llx %llx\n", (unsigned long long)lookup_symbol("_ext")->flags,
                    (unsigned long long)lookup_symbol("_ext")->value);
        const ObjSymbol* abs = lookup_symbol("_abs");
        // The quotes make the empty psect of an absolute symbol visible in the output.
        std::printf("abs=%llx %llx '%s'\n", (unsigned long long)abs->flags, (unsigned long long)abs->value, abs->psect);
        std::printf("symbols=%u\n", vec_size(object_symbols()));
    });
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "f=100 text")) << r.out;  // the first module read keeps it
    EXPECT_TRUE(has(r.out, "ext=10 50")) << r.out;   // defined by the second module
    EXPECT_TRUE(has(r.out, "abs=10 300 ''")) << r.out;
    EXPECT_TRUE(has(r.out, "symbols=3")) << r.out;   // no local, no other type, no empty name
}

// Psect bounds: merging by the new bounds' flags; the first class stays.
TEST(ObjectRecords, PsectBoundsMerge) {
    // The record holds the low and high bounds, while the table is printed with start and size.
    // Bounds 0x100 and 0x110 thus appear as 100 10.
    auto bound = [](const std::string& name, const std::string& cls, unsigned flags, uint32_t lo, uint32_t hi) {
        return record(23, char(11) + u16le(flags) + u32le(lo) + u32le(hi) + str(name) + str(cls));
    };
    // With flags 0xC0 the ranges unite: 0x100-0x110 and 0x108-0x120 give start 0x100 and size 0x20
    // in either order. With 0x40 they overlay, so sizes 8 and 12 give the larger, 0xc. With 0 they
    // are added: 8 + 12 is 20, or 0x14. A high bound below the low one gives size 0 instead of a
    // wrapped difference.
    struct Case {
        Bytes records;
        std::string expect;
    } cases[] = {
        {bound("abs", "CODE", 0xC0, 0x100, 0x110) + bound("abs", "CODE", 0xC0, 0x108, 0x120), "range abs CODE c0 100 20"},
        {bound("abs", "CODE", 0xC0, 0x108, 0x120) + bound("abs", "CODE", 0xC0, 0x100, 0x110), "range abs CODE c0 100 20"},
        {bound("ovl", "RAM", 0x40, 0, 8) + bound("ovl", "RAM", 0x40, 0, 12), "range ovl RAM 40 0 c"},
        {bound("txt", "CODE", 0, 0, 8) + bound("txt", "CODE", 0, 0, 12), "range txt CODE 0 0 14"},
        {bound("bk", "BANK0", 0, 0x20, 0x10), "range bk BANK0 0 20 0"},  // ends before it starts
        // A relocation names the psect first: it keeps no class.
        {record(3, u16le(0) + char(0x30) + char(16) + str("late") + char(2) + char(0)) + bound("late", "CODE", 0, 0, 4),
         "range late - 300000 0 4"},
    };
    for (const Case& c : cases) {
        ChildRun r = read_one(fixture("b.obj", ident() + c.records + end_record()));
        // The newline added to the expected text ends the last number, so a size of 14 cannot be
        // matched by 140.
        EXPECT_TRUE(has(r.out, c.expect + "\n")) << c.expect << "\n" << r.out;
    }
}

TEST(ObjectRecords, FunctionGraphAndItsUnknownType) {
    // Types 1 and 5 are the ones that leave a call and a size. The others between and after them
    // have operands of different shapes, and the reader must step over exactly those bytes to find
    // the next entry.
    const Bytes fn = char(1) + str("_main") + str("_f") + char(5) + str("_f") + u32le(12) + u32le(3) + char(2) +
                     str("a") + str("b") + char(3) + str("c") + u16le(1) + char(4) + str("d") + char(9) + str("e") +
                     str("f");
    ChildRun r = read_one(fixture("fn.obj", ident() + record(12, fn) + end_record()));
    EXPECT_EQ(r.status, 0) << r.out;
    // The three lines are matched as one piece, so an extra call or size appearing after the first
    // call would break the match.
    EXPECT_TRUE(has(r.out, "call _main _f\nsize _f 12 3\ndone")) << r.out;
    // The type is printed in decimal, and this message ends the run, unlike the types above that
    // are passed over quietly.
    r = read_one(fixture("fn10.obj", ident() + record(12, char(10) + str("x")) + end_record()));
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(has(r.out, "unknown FNREC type \"10\"")) << r.out;
}

TEST(ObjectRecords, LaterIdentDifferencesAndTheFirstMapsStay) {
    // The first IDENT reads 32-bit fields most significant byte first.
    const Bytes big = Bytes{3, 2, 1, 0, 1, 0};
    // The value bytes 00 00 01 00 read as 0x100 and the flag bytes 00 10 as 0x10 when the most
    // significant byte comes first. Read the other way round they would be 0x10000 and 0x1000.
    const Bytes o = ident(big) + ident(Bytes{3, 2, 0, 1, 1, 0}) +
                    record(4, Bytes{0, 0, 1, 0} + Bytes{0, 0x10} + str("text") + str("_v")) + end_record();
    ChildRun r = read_one(fixture("id.obj", o));
    EXPECT_EQ(r.status, 0) << r.out;
    size_t count = 0;
    for (size_t at = r.out.find("ident records do not match"); at != std::string::npos;
         at = r.out.find("ident records do not match", at + 1))
        count++;
    // The two IDENT records differ in their third and fourth map bytes, and the message is
    // expected once for each of them.
    EXPECT_EQ(count, 2u) << r.out;
    EXPECT_TRUE(has(r.out, "sym _v 10 100 text def")) << r.out;
}

TEST(ObjectRecords, ComplexExpressions) {
    // No key: symbols named add no reference; an unknown code is reported and skipped.
    const Bytes noref = ident() + record(4, sym(0, 0x10, "text", "_t")) +
                        record(3, u16le(0) + char(0x70) + char(32) + str("_t") + char(99) + char(3) + u32le(7) +
                                      char(0) + u16le(2) + char(0x12) + str("plain")) +
                        end_record();
    // Code 99 stands in the middle of the expression. After it come code 3 with a four-byte value,
    // the terminator and a second relocation, so the reader has to resume at the very next byte.
    const std::string src = fixture("noref.obj", noref);
    const std::string t = fixture("t.obj", object({"_q"}));
    ChildRun r = order({src, t});
    // Reversed order means that no arc was made, and that the reader came through the unknown code
    // to finish the ordering.
    EXPECT_EQ(links(r.out), "t.obj noref.obj") << r.out;
    EXPECT_TRUE(has(r.out, "unknown complex operator 0x63")) << r.out;
}

// Every cut of a good object and of a good library ends with a message and
// a status, or (cut at a record boundary after END) reads cleanly: never a crash.
TEST(ObjectHostile, EveryTruncation) {
    // The object has one record each of types 7, 4, 3, 12, 23 and 6, so the cuts fall inside the
    // header and the body of every record kind built here.
    const Bytes good = ident() + record(4, sym(1, 0x10, "text", "_g")) + record(3, keyed_reloc({"_h"})) +
                       record(12, char(5) + str("_g") + u32le(1) + u32le(2)) +
                       record(23, char(11) + u16le(0) + u32le(0) + u32le(4) + str("text") + str("CODE")) + end_record();
    // The range starts with the empty file and stops one byte short of the whole object, so END is
    // never complete.
    for (size_t cut = 0; cut < good.size(); cut++) {
        ChildRun r = read_one(fixture("cut.obj", good.substr(0, cut)));
        // A status of 128 or more is taken as a crash. Ordinary error exits stay below it and are
        // accepted.
        EXPECT_TRUE(r.status < 128) << cut << "\n" << r.out;
        // A cut between records leaves END missing, and a cut inside one meets the end of the
        // file. The test takes either message at any cut rather than working out which applies.
        EXPECT_TRUE(has(r.out, "no end record found") || has(r.out, "end of file encountered")) << cut << "\n" << r.out;
    }
    const Bytes lib = library({{"a.obj", good, {"_g"}}, {"b.obj", object({"_b"})}});
    for (size_t cut = 0; cut < lib.size(); cut++) {
        const std::string path = fixture("cut.lib", lib.substr(0, cut));
        ChildRun r = read_one(path);
        EXPECT_TRUE(r.status < 128) << cut << "\n" << r.out;
        // The library goes through read_object_file like any other path, so messages about objects
        // and records are accepted beside the one about a short library.
        EXPECT_TRUE(has(r.out, "unexpected end of file") || has(r.out, "no end record found") ||
                    has(r.out, "end of file encountered") || has(r.out, "unknown record type"))
            << cut << "\n" << r.out;
    }
}

TEST(ObjectHostile, BadHeadsCountsAndEntries) {
    // The fatal field says whether the message ends the process. The overlong record is not fatal:
    // its three header bytes and 600 body bytes are reported as 3+600 and reading goes on. The
    // incomplete records are fatal, for example an expression ending in code 32 without the name
    // that should follow.
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
        bool fatal;
    } cases[] = {
        {"type0.obj", record(0, ""), "unknown record type (0)", true},
        {"type24.obj", record(24, ""), "unknown record type (24)", true},
        {"long.obj", ident() + record(9, Bytes(600, 'x')) + end_record(), "object file record too long: 3+600", false},
        {"longcut.obj", ident() + u16le(0xFFFF) + char(9) + Bytes(100, 'x'), "end of file encountered", false},
        {"symcut.obj", ident() + record(4, u32le(1) + u16le(0x10)), "incomplete record: type = 4", true},
        {"dabscut.obj", ident() + record(20, Bytes{1, 0, 0}), "incomplete record: type = 20", true},
        {"boundcut.obj", ident() + record(23, Bytes{50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'p'}), "incomplete record: type = 23",
         true},
        {"exprcut.obj", ident() + record(3, u16le(0) + char(0x30) + char(19) + str("k") + char(32)),
         "incomplete record: type = 3", true},
        {"identcut.obj", record(7, Bytes{0, 1}), "incomplete record: type = 7", true},
    };
    for (const Case& c : cases) {
        ChildRun r = read_one(fixture(c.name, c.bytes));
        EXPECT_TRUE(has(r.out, c.message)) << c.name << "\n" << r.out;
        // The comparison works both ways: a fatal case must not reach the last line of read_one,
        // and any other case must.
        EXPECT_EQ(has(r.out, "done"), !c.fatal) << c.name << "\n" << r.out;
        if (c.fatal) {
            EXPECT_TRUE(r.status > 0 && r.status < 128) << c.name << " " << r.status;
        }
    }
}

// Libraries whose directory claims more than it holds stop at once, and a
// member without END cannot run on into the next member.
TEST(ObjectHostile, LibraryDirectories) {
    // Bytes 2 and 3 are the member count of the header, so the directory claims 65535 members and
    // holds one.
    Bytes huge_count = library({{"a.obj", object({"_a"})}});
    huge_count[2] = char(0xFF);
    huge_count[3] = char(0xFF);
    Bytes huge_symbols = library({{"a.obj", object({"_a"}), {"_a"}}});
    // Past the four header bytes, the first entry starts with its two-byte symbol size. The next
    // two bytes are the symbol count, raised here from 1 to 65535.
    huge_symbols[4 + 2] = char(0xFF);
    huge_symbols[4 + 3] = char(0xFF);
    const Bytes no_end = ident();
    const Bytes runs_on = library({{"a.obj", no_end}, {"b.obj", object({"_b"})}});
    // std::pair deduces const char* for both names although their lengths differ, which gives the
    // list a single element type.
    for (const auto& [name, bytes] : {std::pair{"count.lib", huge_count}, std::pair{"symbols.lib", huge_symbols}}) {
        // The init capture writes the file in the parent, before the child runs. It also keeps the
        // structured bindings name and bytes out of the lambda, where C++17 does not allow them to
        // be captured.
        ChildRun r = isolated([&, path = fixture(name, bytes)] {
            FILE* f = std::fopen(path.c_str(), "rb");
            read_library(f, path.c_str());
            std::printf("done\n");
        });
        EXPECT_TRUE(has(r.out, "unexpected end of file")) << name << "\n" << r.out;
        EXPECT_FALSE(has(r.out, "done")) << name;
        EXPECT_EQ(r.status, 1) << name;
    }
    // The body of a.obj stops after IDENT. If reading ran on, the records of b.obj would be taken
    // as part of a.obj and _b would be credited to the wrong module. The missing END is reported,
    // yet the library is read to its end.
    ChildRun r = isolated([&, path = fixture("runs_on.lib", runs_on)] {
        FILE* f = std::fopen(path.c_str(), "rb");
        read_library(f, path.c_str());
        std::printf("b defined: %d\n", lookup_symbol("_b")->defined_by != nullptr);
        std::printf("b's module: %s\n", lookup_symbol("_b")->defined_by->name);
    });
    EXPECT_TRUE(has(r.out, "no end record found")) << r.out;
    EXPECT_TRUE(has(r.out, "b's module: b.obj")) << r.out;
}
