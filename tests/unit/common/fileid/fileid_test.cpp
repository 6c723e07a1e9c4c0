// File identification: the kind values by extension and content, the
// content tests' gates, hostile objects and libraries, ELF machines in real
// ELF files, and copy/append.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fileid.h"
#include "testsupport.h"
#include "metadata.h"
#include "objdesc.h"
#include "osdep_exec.h"
#include "osdep_temp.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the characters without a terminating NUL, so the byte count equals the string's length.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// One object module (IDENT .. END).
Bytes objectModule(const char* machine = "ZOR16")
{
    // The module is written as a description and compiled, so its record lengths and layout come
    // from objdesc_compile. If that fails, the test is marked failed and whatever is in out is
    // still returned.
    std::string desc = std::string("ident ") + machine +
                       " 3.11\npsect text GLOBAL\ntext 0 text 01 02 03\nsym _main 0 text GLOBAL\nend\n";
    Bytes out;
    std::string err;
    EXPECT_TRUE(objdesc_compile(desc, out, err)) << err;
    return out;
}

// Puts the version between "Version " and the signature text. The two lines after the heading are
// there as content following the signature.
Bytes pcode(const char* version = "3.2")
{
    return text(std::string("Version ") + version +
                " OMBREL Software Intermediate Code\n\"1 main.c\n[v _main `(i ]\n");
}

// One library member as library() lays it out. The body is copied as raw bytes and not checked, so
// a test can put malformed records in it.
struct Module {
    std::string name;
    // Each pair is a type byte and a name; the name's NUL is added when the directory is written.
    std::vector<std::pair<uint8_t, std::string>> symbols;
    Bytes body;
};

// Appends the low 16 bits, low byte first: 0x1234 becomes 0x34, 0x12. Higher bits are dropped
// without notice, so a larger value wraps modulo 65536.
void le16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void le32(Bytes& b, uint32_t v)
{
    // The low half goes first, which keeps the four bytes in little-endian order.
    le16(b, v & 0xFFFF);
    le16(b, v >> 16);
}

// A library: header, directory, bodies.
Bytes library(const std::vector<Module>& modules)
{
    // Directory and bodies grow separately because the file holds every entry before the first
    // body, and the header needs the finished directory's size.
    Bytes dir, bodies;
    for (const Module& m : modules) {
        uint32_t symSize = 0;
        // A symbol takes its type byte, its name and a NUL, hence size + 2: "_a" counts as 4.
        for (auto& s : m.symbols)
            symSize += static_cast<uint32_t>(s.second.size() + 2);
        // An entry starts with 12 fixed bytes: symbol size (2), symbol count (2), body size (4)
        // and a constant (4). The NUL-terminated name follows, then the symbols. Tests that patch
        // or hand-build a library depend on this order.
        le16(dir, symSize);
        le16(dir, static_cast<uint32_t>(m.symbols.size()));
        le32(dir, static_cast<uint32_t>(m.body.size()));
        le32(dir, 1700000000);
        dir.insert(dir.end(), m.name.begin(), m.name.end());
        dir.push_back(0);
        for (auto& s : m.symbols) {
            dir.push_back(s.first);
            dir.insert(dir.end(), s.second.begin(), s.second.end());
            dir.push_back(0);
        }
        // Bodies are joined with no padding or offsets, so a reader finds a module by adding up
        // the body sizes before it. The order must match the directory's.
        bodies.insert(bodies.end(), m.body.begin(), m.body.end());
    }
    Bytes out;
    // The header is 4 bytes, so the first entry starts at offset 4. The size wraps for a large
    // directory: 20000 modules named "m" without symbols need 280000 bytes, and 17856 is stored.
    le16(out, static_cast<uint32_t>(dir.size()));
    le16(out, static_cast<uint32_t>(modules.size()));
    out.insert(out.end(), dir.begin(), dir.end());
    out.insert(out.end(), bodies.begin(), bodies.end());
    return out;
}

Bytes objLib() { return library({{"a.obj", {{0, "_a"}}, objectModule()}, {"b.obj", {{0, "_b"}, {6, "_a"}}, objectModule()}}); }
Bytes pcodeLib() { return library({{"m.parq", {{0, "_m"}}, pcode()}}); }
// The p-code module must stay first: the truncation test in HostileObjectsAndLibraries accepts a
// p-code result for a cut file for that reason.
Bytes mixedLib() { return library({{"m.parq", {{0, "_m"}}, pcode()}, {"a.obj", {{0, "_a"}}, objectModule()}}); }

Bytes metadataFile()
{
    // Builds a small metadata object and saves it with md_write, so the bytes are in the format
    // the writer produces and no fixture file is needed.
    Metadata* md = md_new();
    md_setStkopt(md, 1);
    md_addFunction(md, "_main");
    FILE* fp = tmpfile();
    md_write(md, fp);
    md_destroy(md);
    Bytes out;
    // The stream is positioned after the written data; without the rewind the loop would read
    // nothing.
    rewind(fp);
    // c is an int so that a 0xFF data byte is not taken for EOF.
    for (int c; (c = getc(fp)) != EOF;)
        out.push_back(uint8_t(c));
    fclose(fp);
    return out;
}

// A minimal 32-bit ELF header with the given machine (class byte settable).
Bytes elfHeader(uint16_t machine, uint8_t cls = 1)
{
    // An ELF32 header is 52 bytes, and the fields not set below stay zero. The buffer keeps this
    // length when cls is 2, so only the class byte tells the two variants apart.
    Bytes h(52, 0);
    h[0] = 0x7F;
    h[1] = 'E';
    h[2] = 'L';
    h[3] = 'F';
    // Class 1 means 32-bit and 2 means 64-bit.
    h[4] = cls;
    // Data encoding 1 means little-endian, which is why the machine number at offset 18 is stored
    // low byte first.
    h[5] = 1;
    h[6] = 1;
    h[18] = uint8_t(machine);
    h[19] = uint8_t(machine >> 8);
    return h;
}

// googletest makes a new fixture object for each test, so every test works in its own scratch
// directory and file names can be reused between tests.
class FileId : public ::testing::Test {
protected:
    ScratchDir scratch{"fileid_test"};
    // Initialised from scratch, so it must stay declared after it.
    std::string dir = scratch.path();
    std::string path(const std::string& name) const { return dir + "/" + name; }
    // Writes b under the given name, replacing earlier contents, and returns the full path for
    // direct use in a call. Loops rely on the replacement when they write one name again and
    // again.
    std::string put(const std::string& name, const Bytes& b) const
    {
        std::string p = path(name);
        FILE* fp = fopen(p.c_str(), "wb");
        EXPECT_NE(fp, nullptr) << p;
        // An empty vector may have a null data pointer, so the write is left out; the fopen has
        // already made the empty file.
        if (!b.empty())
            fwrite(b.data(), 1, b.size(), fp);
        fclose(fp);
        return p;
    }
    // A file that cannot be opened gives an empty result, just as an empty file does, so comparing
    // with non-empty bytes also proves that the file exists.
    Bytes get(const std::string& p) const
    {
        Bytes out;
        FILE* fp = fopen(p.c_str(), "rb");
        if (!fp)
            return out;
        for (int c; (c = getc(fp)) != EOF;)
            out.push_back(uint8_t(c));
        fclose(fp);
        return out;
    }
};

// One row of the kind table. The whole value is compared, so an additional or missing bit fails
// the row.
struct KindCase {
    const char* name;  // file name in the test directory
    int content;       // index into the contents below; -1: the file is not made
    FileKind expect;
};

// Apart from NONE, these are indexes into contents in the next test: EMPTY is 0 and GARBAGE is 11.
// Both lists must keep the same order, or rows would silently use the wrong bytes.
enum { NONE = -1, EMPTY, OBJ, PCODE, OBJLIB, PCODELIB, MIXEDLIB, ARCHIVE, EMPTYLIB, META, ELF83, ELF64, GARBAGE };

TEST_F(FileId, KindsByExtensionAndContent)
{
    const Bytes contents[] = {
        {},
        objectModule(),
        pcode(),
        objLib(),
        pcodeLib(),
        mixedLib(),
        text("!<arch>\nfoo.o/          0           0     0     644     4         `\nabcd"),
        library({}),
        metadataFile(),
        elfHeader(83),
        elfHeader(83, 2),
        text("just some text that is long enough to be read by every content test at all"),
    };
    // A name and its content together decide the value. For example, the mixed library gives
    // 0x4010 as x.lib, 0x2010 as x.lpp, and as x.a 0x6010, which is the two combined. A file that
    // is not made adds 0x1000: main.as gives 0x200209 when present and 0x201209 when absent.
    const KindCase cases[] = {
        // Fixed values; c and usb always carry FID_MISSING.
        {"main.c", NONE, 0x1203},
        {"main.c", EMPTY, 0x1203},
        {"x.usb", EMPTY, 0x80000001203},
        {"main.as", NONE, 0x201209},
        {"main.as", EMPTY, 0x200209},
        {"x.ASM", EMPTY, 0x400209},
        {"x.s", EMPTY, 0x800209},
        {"x.S", EMPTY, 0x400000020d},
        {"x.sx", EMPTY, 0x400000020d},
        {"x.SX", EMPTY, 0x400000020d},
        {"x.i", EMPTY, 0x100205},
        {"x.pre", EMPTY, 0x80205},
        {"x.inc", EMPTY, 0x800000209},
        {"x.h", EMPTY, 0x8000000000a00},
        {"x.H", EMPTY, 0x8000000000a00},
        {"x.hex", EMPTY, 0x1000280},
        {"x.cof", EMPTY, 0x4000180},
        {"x.qvtapp", EMPTY, 0x200000000180},
        {"x.xml", EMPTY, 0x100000000200},
        {"x.lkr", EMPTY, 0x8000600},
        {"x.ini", EMPTY, 0x10000600},
        {"x.cfgmap", EMPTY, 0x20000600},
        {"x.cfgdata", EMPTY, 0x40000600},
        {"x.cmf", EMPTY, 0x80000600},
        {"x.sym", EMPTY, 0x100000600},
        {"x.sdb", EMPTY, 0x200000600},
        {"x.dep", EMPTY, 0x400000600},
        {"x.map", EMPTY, 0x1000000600},
        {"x.hxl", EMPTY, 0x2000000600},
        {"x.lst", EMPTY, 0x10000000600},
        {"x.dmp", EMPTY, 0x40000000600},
        {"x.crf", EMPTY, 0x8000000500},
        {"x.rlf", EMPTY, 0x20000000500},
        {"x.map", NONE, 0x1000001600},
        // Objects and p-code: the content gates compare extensions exactly.
        {"x.obj", OBJ, 0x10020},
        {"X.OBJ", OBJ, 0x20020},
        {"x.obj", GARBAGE, 0x20020},
        {"x.obj", NONE, 0x21020},
        {"x.o", PCODE, 0x20060},
        {"x.o", OBJ, 0x10020},
        {"x.o", GARBAGE, 0x20020},
        {"x.parq", PCODE, 0x40240},
        {"X.PARQ", PCODE, 0},
        {"x.parq", GARBAGE, 0},
        {"x.parq", ELF83, 0x800002000180},
        {"x.parq", NONE, 0x1000},
        // Libraries.
        {"x.lib", OBJLIB, 0x4010},
        {"x.lib", PCODELIB, 0x2010},
        {"x.lib", MIXEDLIB, 0x4010},
        {"x.lib", GARBAGE, 0x4010},
        {"x.lib", NONE, 0x5010},
        {"X.LIB", PCODELIB, 0x4010},
        {"x.lpp", OBJLIB, 0x4010},
        {"x.lpp", PCODELIB, 0x2010},
        {"x.lpp", MIXEDLIB, 0x2010},
        {"X.LPP", OBJLIB, 0x2010},
        {"x.a", MIXEDLIB, 0x6010},
        {"x.a", OBJLIB, 0x4010},
        {"x.a", PCODELIB, 0x2010},
        {"x.a", ARCHIVE, 0x8010},
        {"x.a", EMPTYLIB, 0x8010},
        // ELF, metadata and unknown extensions.
        {"notes.txt", ELF83, 0x800002000180},
        {"notes.txt", ELF64, 0},
        {"x.elf", GARBAGE, 0},
        {"x.elf", ELF83, 0x800002000180},
        {"x.dat", META, 0x10000000000500},
        {"x.dat", ELF83, 0x800002000180},
        {"x.dat", GARBAGE, 0},
        {"prog", META, 0x10000000000500},
        {"prog", NONE, 0x1000},
        {"x.", META, 0x10000000000500},
        {"x.txt", OBJ, 0},
        {"x.txt", PCODE, 0},
    };
    for (const KindCase& c : cases) {
        std::string p = path(c.name);
        // Rows share names, and a NONE row needs the file to be absent. The result is ignored
        // because usually there is nothing to remove.
        unlink(p.c_str());
        if (c.content != NONE)
            put(c.name, contents[c.content]);
        // The failure message calls fileid again, so the file may be removed only after this
        // statement.
        EXPECT_EQ(fileid(p.c_str()), c.expect) << c.name << " content " << c.content << std::hex
                                               << " got 0x" << fileid(p.c_str());
        unlink(p.c_str());
    }
}

TEST_F(FileId, ExtensionIsTakenFromTheWholePath)
{
    // The only dot is in the directory's name, so a search for the last dot in the path finds that
    // one.
    ASSERT_EQ(mkdir(path("dir.old").c_str(), 0755), 0);
    std::string p = put("dir.old/file", elfHeader(204));
    // The extension is no help here, yet the ELF content is still recognised and gives the
    // machine's value.
    EXPECT_EQ(fileid(p.c_str()), 0x400002000180u);
    std::string q = put("dir.old/obj", objectModule());
    EXPECT_EQ(fileid(q.c_str()), 0u) << "the extension is old/obj: no gate lets it through";
    EXPECT_EQ(fileid(nullptr), 0u);
}

TEST_F(FileId, Predicates)
{
    // The low bits alone do not decide: 0x800000209, the value of x.inc, ends in 209 like the
    // assembler values but is not one. 0x201209 shows that the missing-file bit does not matter.
    struct {
        FileKind kind;
        bool isAsm;
    } asmCases[] = {{0x200209, true},  {0x400209, true},  {0x800209, true},  {0x400000020d, true},
                    {0x800000209, false}, {0x1203, false}, {0x201209, true}, {0x100205, false}};
    for (auto& c : asmCases)
        EXPECT_EQ(fileid_is_asm_fid(c.kind), c.isAsm) << std::hex << c.kind;
    // Neither file exists, so the extension alone must give the answer.
    EXPECT_TRUE(fileid_is_asm(path("missing.asm").c_str()));
    EXPECT_FALSE(fileid_is_asm(path("missing.inc").c_str()));
    EXPECT_TRUE(fileid_is_c(path("x.c").c_str()));
    EXPECT_TRUE(fileid_is_c_fid(0x80000001203));
    EXPECT_FALSE(fileid_is_c_fid(0x100205));
    // A match needs all bits of the second value. 0x6010 contains 0x2010, whereas 0x4010 shares
    // only 0x0010 with it, and that is not enough.
    EXPECT_TRUE(fileid_match(0x6010, 0x2010));
    EXPECT_FALSE(fileid_match(0x4010, 0x2010));
    EXPECT_TRUE(fileid_match(0x1000280, FID_EXT_HEX));

    // The rows show that the list may be split by colon, comma or semicolon, that empty words are
    // passed over, and that a word must match the extension in full and in case. The result is the
    // matching word, or null.
    struct {
        const char* path;
        const char* list;
        const char* word;
    } extCases[] = {
        {"a.obj", "obj:o", "obj"}, {"a.o", "obj:o", "o"},       {"a.OBJ", "obj:o", nullptr},
        {"a.lpp", "lib,,lpp;a", "lpp"}, {"a.a", ";;a:", "a"},    {"a", "a", nullptr},
        {"a.", "", nullptr},       {"a.ob", "obj:o", nullptr},   {"x.b/c", "b/c", "b/c"},
    };
    for (auto& c : extCases) {
        const char* got = valid_ext(c.path, c.list);
        if (c.word) {
            EXPECT_STREQ(got, c.word) << c.path;
        } else {
            EXPECT_EQ(got, nullptr) << c.path;
        }
    }
}

TEST_F(FileId, PcodeSignatureTest)
{
    // Spaces and tabs around the version are optional, but letter case counts and nothing else may
    // stand before the signature. The short row has 40 bytes. In the last row the signature starts
    // at offset 33 and is 33 bytes long, so it ends at 66, past the limit of 60.
    struct {
        std::string head;
        bool yes;
    } cases[] = {
        {"Version 3.2 OMBREL Software Intermediate Code\n", true},
        {"Version 10.25 OMBREL Software Intermediate Code\n", true},
        {"Version\t\t3.2\t\tOMBREL Software Intermediate Code and more after it", true},
        {"Version3.2OMBREL Software Intermediate Code\n", true},
        {"version 3.2 OMBREL Software Intermediate Code\n", false},
        {"Version 3.2 Ombrel Software Intermediate Code\n", false},
        {"Version 3.2 X OMBREL Software Intermediate Code\n", false},
        // Fewer than 42 bytes in all.
        {"Version OMBREL Software Intermediate Cod", false},
        // The signature must lie within the first 60 bytes.
        {"Version 3.2 " + std::string(20, '9') + " OMBREL Software Intermediate Code\n", false},
    };
    for (auto& c : cases) {
        std::string p = put("t.parq", text(c.head));
        EXPECT_EQ(fileid_is_parq(p.c_str()), c.yes) << c.head;
    }
    // From the stream's position, as the library test uses it.
    FILE* fp = tmpfile();
    fputs("xxxxVersion 3.2 OMBREL Software Intermediate Code\n", fp);
    // Skips the four x bytes; a test that went back to the start of the file would meet them and
    // answer no. C also requires a seek or flush between writing and reading the same stream.
    fseek(fp, 4, SEEK_SET);
    EXPECT_TRUE(fileid_is_parq_fp(fp));
    fclose(fp);
    EXPECT_FALSE(fileid_is_parq_fp(nullptr));
}

TEST_F(FileId, RecordReader)
{
    // A record is a 16-bit little-endian body length, a type byte and the body. Thus {0, 2, 1}
    // announces 512 body bytes of type 1, and {1, 2, 1} announces 513, one over the limit. Types 1
    // to 23 are accepted.
    struct {
        const char* what;
        Bytes bytes;
        bool ok;
    } cases[] = {
        {"END", {0, 0, 6}, true},
        {"type 23 with body", {2, 0, 23, 'a', 0}, true},
        {"type 0", {0, 0, 0}, false},
        {"type 24", {0, 0, 24}, false},
        {"length 512", [] { Bytes b{0, 2, 1}; b.resize(3 + 512); return b; }(), true},
        {"length 513", [] { Bytes b{1, 2, 1}; b.resize(3 + 513); return b; }(), false},
        {"cut body", {5, 0, 1, 'a', 'b'}, false},
        {"cut header", {5, 0}, false},
        {"nothing", {}, false},
    };
    for (auto& c : cases) {
        FILE* fp = tmpfile();
        if (!c.bytes.empty())
            fwrite(c.bytes.data(), 1, c.bytes.size(), fp);
        rewind(fp);
        EXPECT_EQ(getrec(fp), c.ok) << c.what;
        // getrec_type reports on the record just read, so it is asked only after a success. The
        // guard also protects bytes[2], since some failing rows hold fewer than three bytes.
        if (c.ok) {
            EXPECT_EQ(getrec_type(), c.bytes[2]) << c.what;
        }
        fclose(fp);
    }
}

TEST_F(FileId, StringReader)
{
    FILE* fp = tmpfile();
    // The count is explicit because of the embedded NULs. Nine bytes leave out the literal's own
    // terminator, so "tail" is ended by the end of the stream.
    fwrite("abc\0\0tail", 1, 9, fp);
    rewind(fp);
    EXPECT_STREQ(getString(fp), "abc");
    EXPECT_STREQ(getString(fp), "");
    EXPECT_STREQ(getString(fp), "tail") << "the end of the stream ends it as well";
    fclose(fp);

    // The two lengths lie on either side of the limit: 31999 characters are accepted and 32000 are
    // not.
    std::string longest(31999, 'x'), tooLong(32000, 'y');
    fp = tmpfile();
    // The extra byte writes the terminating NUL, which separates the two strings.
    fwrite(longest.c_str(), 1, longest.size() + 1, fp);
    fwrite(tooLong.c_str(), 1, tooLong.size() + 1, fp);
    rewind(fp);
    const char* s = getString(fp);
    // An assertion, because strlen on a null pointer would crash the test program.
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(strlen(s), 31999u);
    EXPECT_EQ(getString(fp), nullptr) << "32000 characters are too many";
    fclose(fp);

    fp = tmpfile();
    // Unlike the empty string above, which had a NUL to read, a stream with no bytes gives null.
    EXPECT_EQ(getString(fp), nullptr) << "nothing at all";
    fclose(fp);
}

TEST_F(FileId, HostileObjectsAndLibraries)
{
    // Every cut of a good object or library reads as neither.
    Bytes obj = objectModule();
    // Starts with an empty file and ends one byte short; the full length is left out because that
    // is a good object.
    for (size_t n = 0; n < obj.size(); n++) {
        std::string p = put("cut.obj", Bytes(obj.begin(), obj.begin() + n));
        EXPECT_FALSE(fileid_is_obj(p.c_str())) << n;
    }
    Bytes lib = mixedLib();
    // The longest cut lacks two bytes, so the object module at the end is incomplete in each file
    // tried.
    for (size_t n = 0; n + 1 < lib.size(); n++) {
        std::string p = put("cut.lib", Bytes(lib.begin(), lib.begin() + n));
        int k = fileid_is_library(p.c_str());
        // 2 is the p-code result and 0 means no library. Once the first module is readable, 2 is a
        // fair answer, but 1, the object result, would mean that a cut object had passed.
        EXPECT_TRUE(k == 0 || k == 2) << n << " gives " << k;  // the p-code module comes first
    }

    // Writes just the 4-byte header with any numbers given, so the cases can claim sizes and
    // counts that library() would not produce.
    auto header = [](uint32_t dirSize, uint32_t count) {
        Bytes b;
        le16(b, dirSize);
        le16(b, count);
        return b;
    };
    struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"65535 modules, no directory", header(0xFFFF, 0xFFFF)},
        {"empty module name",
         [&] { Bytes b = header(13, 1); le16(b, 0); le16(b, 0); le32(b, 3); le32(b, 0); b.push_back(0); b.insert(b.end(), obj.begin(), obj.end()); return b; }()},
        {"65535 symbols, two present",
         [&] { Bytes b = header(0, 1); le16(b, 0); le16(b, 0xFFFF); le32(b, 3); le32(b, 0); for (char c : std::string("m\0\0s\0\0t\0", 8)) b.push_back(uint8_t(c)); return b; }()},
        {"body far beyond the end",
         [&] { Bytes b = header(0, 2); for (int i = 0; i < 2; i++) { le16(b, 0); le16(b, 0); le32(b, 0xFFFFFFFFu); le32(b, 0); b.push_back('m'); b.push_back(0); } return b; }()},
        {"object with a huge record length", [&] { Bytes b = library({{"a.obj", {}, {0xFF, 0xFF, 1, 0}}}); return b; }()},
    };
    for (auto& c : cases) {
        std::string p = put("bad.lib", c.bytes);
        EXPECT_EQ(fileid_is_library(p.c_str()), 0) << c.what;
        // A failed content test does not clear the kind: the .lib extension still gives 0x4010, as
        // it does for the garbage row in the kind table.
        EXPECT_EQ(fileid(p.c_str()), 0x4010u) << c.what;
    }

    // The directory's size field is not trusted: the walk works it out.
    Bytes lying = objLib();
    // The true directory size is 48: 22 bytes for a.obj and 26 for b.obj. The header now claims
    // 0xEEEE, or 61166, and the library must still be recognised as one of objects.
    lying[0] = 0xEE;
    lying[1] = 0xEE;
    EXPECT_EQ(fileid_is_library(put("lying.lib", lying).c_str()), 1);

    // Many small modules over a body of bytes that read as an endless chain
    // of valid records from any offset: each module's test stays inside its
    // own body, so the whole test reads the file about once (unbounded, it
    // would read the 1 MiB body once per module).
    {
        std::vector<Module> many(20000, Module{"m", {}, {}});
        // Read as a record, 0x01 bytes give length 0x0101 and type 1, so each record takes 3 + 257
        // = 260 bytes and no END record turns up.
        many.back().body = Bytes(1 << 20, 0x01);
        // A 50-byte body is too short for even one 260-byte record, so a reader that ignored the
        // body's end would run on into the following bodies.
        for (size_t i = 0; i + 1 < many.size(); i++)
            many[i].body = Bytes(50, 0x01);
        std::string p = put("endless.lib", library(many));
        EXPECT_EQ(fileid_is_library(p.c_str()), 0);
    }
    // A module whose records run past its declared size is not an object.
    {
        Bytes o = objectModule();
        Bytes lib = library({{"a.obj", {}, o}});
        // The body size follows the 4-byte header and the entry's two 16-bit fields, so its low
        // byte is at offset 8. Changing that byte alone subtracts one as long as the object's size
        // is not a multiple of 256.
        lib[4 + 4] = uint8_t(o.size() - 1);  // body size one byte short
        EXPECT_EQ(fileid_is_library(put("short.lib", lib).c_str()), 0);
    }

    // Library contents under an object file's name never pass the gate.
    EXPECT_EQ(fileid_is_library(put("gate.obj", objLib()).c_str()), 0) << "library gate";
}

TEST_F(FileId, HostileMetadataIsNotMetadata)
{
    Bytes good = metadataFile();
    // Shows that the uncut file is accepted, without which the refusals below would prove little.
    // The name has no extension, so the content decides.
    EXPECT_TRUE(fileid_is_metadata(put("good", good).c_str()));
    // Tries every seventh length, starting with the empty file and stopping before the full one.
    for (size_t n = 0; n < good.size(); n += 7)
        EXPECT_FALSE(fileid_is_metadata(put("cut", Bytes(good.begin(), good.begin() + n)).c_str())) << n;
    EXPECT_FALSE(fileid_is_metadata(path("absent").c_str()));
    EXPECT_FALSE(fileid_is_metadata(nullptr));
}

int objcopy(const char* format, const std::string& in, const std::string& out)
{
    std::vector<std::string> args = {"objcopy", "-I", "binary", "-O", format, in, out};
    // argv points into the strings in args, so args must stay unchanged and alive until the call
    // returns. The list starts with the program's name and ends with a null pointer.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return osdep_execWait("/usr/bin/objcopy", argv.data());
}

// Real ELF files: objcopy wraps a few bytes in an ELF32 object, and the
// machine field is patched to each machine number.
TEST_F(FileId, ElfMachinesInRealElfFiles)
{
    // objcopy is an optional tool on the machine running the tests, so its absence skips this test
    // instead of failing it.
    if (access("/usr/bin/objcopy", X_OK) != 0)
        GTEST_SKIP() << "no objcopy";
    std::string raw = put("raw.bin", text("hello"));
    std::string elf32 = path("x32.o"), elf64 = path("x64.bin");
    ASSERT_EQ(objcopy("elf32-i386", raw, elf32), 0);
    ASSERT_EQ(objcopy("elf64-x86-64", raw, elf64), 0);
    Bytes base = get(elf32);
    // The code below patches bytes 18 and 19 and cuts the file at 51 bytes, so a shorter file
    // would lead to access out of range.
    ASSERT_GT(base.size(), 52u);
    // The first five machines each add one bit of their own to 0x2000180. Machines 3 and 0 add
    // none, so an ELF file with another machine number is still recognised as ELF.
    struct {
        uint16_t machine;
        FileKind expect;
    } cases[] = {{204, 0x400002000180}, {83, 0x800002000180}, {118, 0x1000002000180},
                 {8, 0x2000002000180}, {40, 0x4000002000180}, {3, 0x2000180}, {0, 0x2000180}};
    for (auto& c : cases) {
        Bytes b = base;
        b[18] = uint8_t(c.machine);
        b[19] = uint8_t(c.machine >> 8);
        std::string p = put("m.elf", b);
        EXPECT_EQ(which_elf(p.c_str()), c.expect) << c.machine;
        EXPECT_EQ(fileid(p.c_str()), c.expect) << c.machine;
        EXPECT_TRUE(fileid_is_elf(p.c_str()));
    }
    EXPECT_EQ(fileid(elf64.c_str()), 0u) << "a 64-bit ELF file is not recognised";
    // One byte less than the 52-byte ELF32 header must be refused.
    EXPECT_EQ(which_elf(put("short.elf", Bytes(base.begin(), base.begin() + 51)).c_str()), 0u);
}

TEST_F(FileId, CopyAndAppend)
{
    // The two functions take their arguments in opposite order: copyfile wants the source first,
    // appendfile the destination. Both return 1 on success and 0 on failure.
    std::string a = put("a", text("alpha\n")), b = put("b", text("beta\n"));
    std::string big = put("big", Bytes(5000, 'z'));
    EXPECT_EQ(copyfile(big.c_str(), path("c").c_str()), 1);
    EXPECT_EQ(get(path("c")), Bytes(5000, 'z'));
    EXPECT_EQ(appendfile(a.c_str(), b.c_str()), 1) << "destination first";
    EXPECT_EQ(get(a), text("alpha\nbeta\n"));
    // The target holds 11 bytes and the source 5, so this also proves that copying discards the
    // old tail.
    EXPECT_EQ(copyfile(b.c_str(), a.c_str()), 1);
    EXPECT_EQ(get(a), text("beta\n"));

    // The same file, by name, through a link or a second path: refused,
    // and the file is untouched.
    ASSERT_EQ(symlink(b.c_str(), path("link").c_str()), 0);
    ASSERT_EQ(link(b.c_str(), path("hard").c_str()), 0);
    // Only the first entry equals b as a string. The symbolic link, the hard link and the path
    // with "/./" would get past a plain comparison of names.
    for (std::string other : {b, path("link"), path("hard"), dir + "/./b"}) {
        EXPECT_EQ(copyfile(b.c_str(), other.c_str()), 0) << other;
        EXPECT_EQ(appendfile(other.c_str(), b.c_str()), 0) << other;
        // Opening the target for writing would empty the shared file before it was read, so the
        // content is checked as well as the results.
        EXPECT_EQ(get(b), text("beta\n")) << other;
    }

    EXPECT_EQ(copyfile(path("absent").c_str(), path("d").c_str()), 0);
    EXPECT_EQ(copyfile(a.c_str(), path("no/such/dir/d").c_str()), 0);
    EXPECT_EQ(copyfile(nullptr, a.c_str()), 0);
    // On Linux /dev/full can be opened, but writes to it fail for lack of space. With buffered
    // output such an error may show only at the flush or close, so copyfile has to notice it there
    // too.
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_EQ(copyfile(big.c_str(), "/dev/full"), 0) << "a failed write is a failure";
    }
}

}  // namespace
