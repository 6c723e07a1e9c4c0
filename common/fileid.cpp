// File identification: the extension table, the content tests (p-code
// signature, object records, library directory, ELF header, metadata) and
// file copy/append. Every test closes what it opened and answers 0/false
// when it cannot tell.
#include "fileid.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "mdfile.h"
#include "osdep_out.h"
#include "osdep_path.h"
#include "qvdebug.h"
#include "strcache.h"

namespace {

// How a row of the extension table is decided.
enum class Test { Fixed, AlwaysMissing, LibA, LibLib, LibLpp, O, Obj, Parq, Dat, Elf };

struct ExtRow {
    const char* ext;
    bool exactCase;  // "s" and "S" are told apart; every other row ignores case
    Test test;
    FileKind value;  // the fixed value (Fixed and AlwaysMissing rows)
};

// findRow takes the first match, so a case-blind row for "s" placed above the exact ones would
// hide both: "x.s" must give 0x800209 and "x.S" 0x400000020d. Rows decided by content carry 0,
// which fileid does not read.
constexpr ExtRow kExtTable[] = {
    {"a", false, Test::LibA, 0},
    {"lib", false, Test::LibLib, 0},
    {"lpp", false, Test::LibLpp, 0},
    {"o", false, Test::O, 0},
    {"obj", false, Test::Obj, 0},
    {"parq", false, Test::Parq, 0},
    {"dat", false, Test::Dat, 0},
    {"elf", false, Test::Elf, 0},
    {"c", false, Test::AlwaysMissing, 0x1203},
    {"usb", false, Test::AlwaysMissing, 0x80000001203},
    {"as", false, Test::Fixed, 0x200209},
    {"asm", false, Test::Fixed, 0x400209},
    {"s", true, Test::Fixed, 0x800209},
    {"S", true, Test::Fixed, 0x400000020d},
    {"sx", false, Test::Fixed, 0x400000020d},
    {"i", false, Test::Fixed, 0x100205},
    {"pre", false, Test::Fixed, 0x80205},
    {"inc", false, Test::Fixed, 0x800000209},
    {"h", false, Test::Fixed, 0x8000000000a00},
    {"hex", false, Test::Fixed, 0x1000280},
    {"cof", false, Test::Fixed, 0x4000180},
    {"qvtapp", false, Test::Fixed, 0x200000000180},
    {"xml", false, Test::Fixed, 0x100000000200},
    {"lkr", false, Test::Fixed, 0x8000600},
    {"ini", false, Test::Fixed, 0x10000600},
    {"cfgmap", false, Test::Fixed, 0x20000600},
    {"cfgdata", false, Test::Fixed, 0x40000600},
    {"cmf", false, Test::Fixed, 0x80000600},
    {"sym", false, Test::Fixed, 0x100000600},
    {"sdb", false, Test::Fixed, 0x200000600},
    {"dep", false, Test::Fixed, 0x400000600},
    {"map", false, Test::Fixed, 0x1000000600},
    {"hxl", false, Test::Fixed, 0x2000000600},
    {"lst", false, Test::Fixed, 0x10000000600},
    {"dmp", false, Test::Fixed, 0x40000000600},
    {"crf", false, Test::Fixed, 0x8000000500},
    {"rlf", false, Test::Fixed, 0x20000000500},
};

// Library test result -> kind, per extension row.
constexpr FileKind kLibA[4] = {0x8010, 0x4010, 0x2010, 0x6010};
// For "lib", a result of 0 (nothing recognised) or 3 (both sorts) gives the same kind as 1, object
// files; only a pure p-code library differs.
constexpr FileKind kLibLib[4] = {0x4010, 0x4010, 0x2010, 0x4010};
// For "lpp" the fallback goes the other way: results 0 and 3 give the p-code kind.
constexpr FileKind kLibLpp[4] = {0x2010, 0x4010, 0x2010, 0x2010};

constexpr FileKind kPcodeO = 0x20060;
// Given to "o" and "obj" names whose content passes no test, so the extension still counts for
// something.
constexpr FileKind kUnconfirmedObj = 0x20020;
constexpr FileKind kPcodeParq = 0x40240;
// The OR of the four kinds below. A new assembler kind must be added to both, or its extra bits
// are masked off before the comparison.
constexpr FileKind kAsmMask = 0x4000e0020d;
constexpr FileKind kAsmKinds[] = {0x200209, 0x400209, 0x800209, 0x400000020d};

constexpr char kPcodeWord[] = "Version";
constexpr char kPcodeSignature[] = "OMBREL Software Intermediate Code";
constexpr size_t kPcodeHeadMax = 60;
constexpr size_t kPcodeHeadMin = 42;

constexpr int kRecTypeMax = 23;
constexpr int kRecEnd = 6;
constexpr size_t kRecBodyMax = 512;

constexpr size_t kStringChunk = 1000;
constexpr size_t kStringMax = 31999;

// The object record getrec read last.
struct LastRecord {
    int type = 0;       // its type (getrec_type)
    size_t length = 0;  // its body's length
};
// Written only by a fully successful getrec, so after a failure it still describes the previous
// good record. The object tests read it straight after a true result.
LastRecord lastRecord;

// RAII stream for the content tests.
struct File {
    FILE* fp;
    // A null path or a failed open both leave fp null, which the stream tests answer with false.
    File(const char* path, const char* mode) : fp(path ? fopen(path, mode) : nullptr) {}
    ~File() {
        if (fp) fclose(fp);
    }
    // A copy would close the same stream twice.
    File(const File&) = delete;
    File& operator=(const File&) = delete;
};

// The text after the last '.', or null when there is none.
const char* extensionOf(const char* path) {
    const char* dot = osdep_extension(path);
    // A name ending in a bare dot counts as having no extension, like a name with no dot.
    if (!dot || *dot != '.' || dot[1] == '\0') return nullptr;
    return dot + 1;
}

const ExtRow* findRow(const char* ext) {
    for (const ExtRow& row : kExtTable) {
        bool same = row.exactCase ? strcmp(row.ext, ext) == 0 : strcasecmp(row.ext, ext) == 0;
        if (same) return &row;
    }
    return nullptr;
}

bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Reads a little-endian field from a byte buffer.
uint32_t le(const unsigned char* p, int n) {
    uint32_t v = 0;
    // Starts at the highest byte: 02 01 with n = 2 gives 1, then 1 * 256 + 2 = 258. At most four
    // bytes fit the result.
    for (int i = n - 1; i >= 0; i--) v = (v << 8) | p[i];
    return v;
}

}  // namespace

// ---- stream readers ---------------------------------------------------------------

const char* getString(FILE* fp) {
    if (!fp) return nullptr;
    std::string buf;
    buf.reserve(kStringChunk);
    int c = EOF;
    // Tells an empty string from the end of the file: a lone NUL byte yields "", while no byte at
    // all yields null.
    bool any = false;
    while ((c = getc(fp)) != EOF) {
        any = true;
        if (c == 0) break;
        // Tested after the NUL check, so a string of exactly 31999 characters is still accepted
        // and only one more character rejects it. This also bounds the memory a file without NUL
        // bytes can take.
        if (buf.size() >= kStringMax) {
            QV_TRACEF("expected string has exceeded reasonable length");
            return nullptr;
        }
        if (buf.size() == buf.capacity()) buf.reserve(buf.capacity() + kStringChunk);
        buf.push_back(static_cast<char>(c));
    }
    // Text cut short by the end of the file is returned as if it had been terminated.
    if (!any) return nullptr;
    return cache_string(buf.c_str());
}

bool getrec(FILE* fp) {
    if (!fp) return false;
    unsigned char head[3];
    if (fread(head, 1, 3, fp) != 3) return false;
    int type = head[2];
    // The head is a two-byte length and a type byte, and the length leaves out these three bytes:
    // 04 00 02 is a type 2 record with a four-byte body.
    size_t length = le(head, 2);
    if (type < 1 || type > kRecTypeMax) {
        QV_TRACEF("Unknown record type: %d", type);
        return false;
    }
    // Must come before the read, because the body goes into a fixed array of kRecBodyMax bytes.
    if (length > kRecBodyMax) {
        QV_TRACEF("Record too long: type %d (%d)", type, static_cast<int>(length));
        return false;
    }
    unsigned char body[kRecBodyMax];
    // The body is read only to move past it and to prove it is complete; its bytes are dropped. A
    // zero length passes, as 0 bytes are asked for and 0 are read.
    if (fread(body, 1, length, fp) != length) {
        QV_TRACEF("Incomplete record: type %d (%d)", type, static_cast<int>(length));
        return false;
    }
    lastRecord.type = type;
    lastRecord.length = length;
    return true;
}

int getrec_type() { return lastRecord.type; }

// ---- extension gate and simple predicates ------------------------------------------

const char* valid_ext(const char* path, const char* list) {
    if (!path || !list) return nullptr;
    const char* ext = extensionOf(path);
    if (!ext) return nullptr;
    std::string_view rest(list);
    while (!rest.empty()) {
        size_t cut = rest.find_first_of(",;:");
        std::string_view word = rest.substr(0, cut);
        // The whole word must match, in exact case. For "a.o" and the list "obj:o", "obj" fails,
        // four characters are dropped and "o" matches. The result is interned, so it does not
        // depend on the caller's path or list.
        if (!word.empty() && word == ext) return cache_string(std::string(word).c_str());
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    return nullptr;
}

// Demands all the wanted bits, so a wanted value of 0 matches every kind. fileid_is_c_fid differs:
// one shared bit is enough there.
bool fileid_match(FileKind kind, FileKind wanted) { return (kind & wanted) == wanted; }

bool fileid_is_asm_fid(FileKind kind) {
    // After masking, the value must equal one whole kind. The "inc" kind 0x800000209 leaves 0x209,
    // which matches none, so sharing the low bits is not enough.
    FileKind k = kind & kAsmMask;
    for (FileKind v : kAsmKinds)
        if (k == v) return true;
    return false;
}

bool fileid_is_asm(const char* path) {
    bool yes = fileid_is_asm_fid(fileid(path));
    QV_TRACEF("%s", yes ? "found asm file" : "did not find asm file");
    return yes;
}

bool fileid_is_c_fid(FileKind kind) { return (kind & FID_C) != 0; }
bool fileid_is_c(const char* path) { return fileid_is_c_fid(fileid(path)); }

// ---- content tests -------------------------------------------------------------------

bool fileid_is_parq_fp(FILE* fp) {
    // Reads from the stream's current position, which lets the library test use it on a module in
    // the middle of a file.
    if (!fp) return false;
    unsigned char head[kPcodeHeadMax];
    size_t n = fread(head, 1, sizeof head, fp);
    if (n < kPcodeHeadMin) return false;
    const size_t wordLen = sizeof kPcodeWord - 1, sigLen = sizeof kPcodeSignature - 1;
    if (memcmp(head, kPcodeWord, wordLen) != 0) return false;
    size_t i = wordLen;
    while (i < n && !isLetter(head[i])) i++;
    // The first letter after "Version" must start the 33-character signature. With at most 60
    // bytes read, it has to begin at index 27 or earlier, leaving room for up to 20 other
    // characters in between.
    return n - i >= sigLen && memcmp(head + i, kPcodeSignature, sigLen) == 0;
}

bool fileid_is_parq(const char* path) {
    // The extension gate runs before the open, so a file with another extension is refused unread.
    if (!valid_ext(path, "parq:o")) return false;
    File f(path, "rb");
    bool yes = fileid_is_parq_fp(f.fp);
    QV_TRACEF("%s", yes ? "file identified as a parq file" : "file doesn't have parq markers");
    return yes;
}

bool fileid_is_obj_fp(FILE* fp) {
    if (!fp) return false;
    // One record of type kRecEnd after an unbroken run of valid records is the proof. A malformed
    // record or the end of the file stops the loop first and gives false; bytes after the end
    // record are not looked at.
    while (getrec(fp))
        if (lastRecord.type == kRecEnd) return true;
    return false;
}

namespace {

// The object test bounded by a library module's body size: a module's
// records lie within its body, and the bound keeps the whole library test
// linear in the file whatever the directory claims.
bool objectWithin(FILE* fp, uint32_t size) {
    uint64_t used = 0;
    while (used < size && getrec(fp)) {
        // Adds the three head bytes that the record length leaves out. With a size of 10, a
        // four-byte body brings the count to 7 and a two-byte end record to 12, so that end record
        // lies outside the module and is refused.
        used += 3 + lastRecord.length;
        if (used > size) return false;
        if (lastRecord.type == kRecEnd) return true;
    }
    return false;
}

}  // namespace

bool fileid_is_obj(const char* path) {
    if (!valid_ext(path, "obj:o")) return false;
    File f(path, "rb");
    bool yes = fileid_is_obj_fp(f.fp);
    if (yes) QV_TRACEF("Identified file as an object file");
    return yes;
}

int fileid_is_library(const char* path) {
    if (!valid_ext(path, "lib:lpp:a")) return 0;
    File f(path, "rb");
    if (!f.fp) return 0;
    unsigned char head[4];
    if (fread(head, 1, 4, f.fp) != 4) return 0;
    // Only the second half of the four-byte head is used: the module count.
    uint32_t modules = le(head + 2, 2);
    // The directory is walked here rather than trusting its size field;
    // offsets are 64-bit so that hostile sizes cannot wrap.
    uint64_t dirSize = 0, bodyOffset = 0;
    struct Body {
        uint64_t offset;
        uint32_t size;
    };
    std::vector<Body> bodies;
    for (uint32_t m = 0; m < modules; m++) {
        unsigned char entry[12];
        if (fread(entry, 1, 12, f.fp) != 12) return 0;
        uint32_t symbols = le(entry + 2, 2);
        uint32_t size = le(entry + 4, 4);
        const char* name = getString(f.fp);
        if (!name || !*name) return 0;
        // Counts exactly the bytes consumed: the fixed entry, the name and its NUL. A module "a"
        // with one symbol "go" takes 14 + 4 = 18 bytes, so the first body starts at 4 + 18 = 22.
        dirSize += 12 + strlen(name) + 1;
        for (uint32_t s = 0; s < symbols; s++) {
            // One byte stands before each symbol name; its value is not used, but it must be
            // skipped and counted.
            if (getc(f.fp) == EOF) return 0;
            const char* sym = getString(f.fp);
            if (!sym || !*sym) return 0;
            dirSize += 1 + strlen(sym) + 1;
        }
        // Bodies follow one another in directory order, so each offset is the sum of the sizes
        // before it. They are tested only after the walk, because the place of the first one
        // depends on the full directory size.
        bodies.push_back({bodyOffset, size});
        bodyOffset += size;
    }
    bool objects = false, pcode = false;
    for (const Body& body : bodies) {
        uint64_t at = 4 + dirSize + body.offset;
        // A larger value would turn negative as a file offset. Offsets never decrease from one
        // module to the next, so the remaining ones can be given up too.
        if (at > static_cast<uint64_t>(INT64_MAX)) break;
        if (fseeko(f.fp, static_cast<off_t>(at), SEEK_SET) != 0) continue;
        if (objectWithin(f.fp, body.size)) {
            objects = true;
        } else {
            // The object test may have run to the end of the file. Its stream state is cleared and
            // the position set back so that the p-code test sees the body from its first byte.
            clearerr(f.fp);
            if (fseeko(f.fp, static_cast<off_t>(at), SEEK_SET) == 0 && fileid_is_parq_fp(f.fp)) pcode = true;
        }
        clearerr(f.fp);
        if (objects && pcode) break;
    }
    // Bit 1 means objects and bit 2 p-code, so the result is 0 to 3. It indexes both the verdict
    // texts and the kLib tables, which must keep this order.
    int result = (objects ? 1 : 0) | (pcode ? 2 : 0);
    static const char* const kVerdicts[4] = {
        "Not identified as a library", "Identified as a library containing obj files",
        "Identified as a library containing parq files", "Identified as a library containing parq and obj files"};
    QV_TRACEF("%s", kVerdicts[result]);
    return result;
}

FileKind which_elf(const char* path) {
    File f(path, "rb");
    if (!f.fp) return 0;
    unsigned char h[52];
    // 52 bytes is the size of a 32-bit ELF header; a shorter file cannot be one.
    if (fread(h, 1, sizeof h, f.fp) != sizeof h) return 0;
    if (h[0] != 0x7F || h[1] != 'E' || h[2] != 'L' || h[3] != 'F') {
        QV_TRACEF("did not recognize ELF magic number");
        return 0;
    }
    // Class 1 is 32-bit ELF, so 64-bit files are answered with 0.
    if (h[4] != 1) {
        QV_TRACEF("did not recognize ELF class");
        return 0;
    }
    struct Machine {
        uint32_t number;
        FileKind bit;
        const char* trace;
    };
    static constexpr Machine kMachines[] = {
        {204, FID_ELF_ZOR, "found ZOR ELF file"},     {83, FID_ELF_VEXA, "found VEXA ELF file"},
        {118, FID_ELF_MIREL, "found MIREL ELF file"}, {8, FID_ELF_MIPS, "found MIPS ELF file"},
        {40, FID_ELF_ARM, "found ARM ELF file"},
    };
    uint32_t machine = le(h + 18, 2);
    for (const Machine& m : kMachines) {
        if (m.number == machine) {
            QV_TRACEF("%s", m.trace);
            return FID_KIND_ELF | m.bit;
        }
    }
    QV_TRACEF("found ELF file");
    // An unlisted machine still counts as ELF, only without a machine bit.
    return FID_KIND_ELF;
}

bool fileid_is_elf(const char* path) { return which_elf(path) != 0; }

bool fileid_is_metadata(const char* path) {
    File f(path, "rb");
    if (!f.fp) return false;
    Metadata* md = md_new();
    bool yes = md && md_read(md, f.fp);
    md_destroy(md);
    QV_TRACEF("\"%s\" %s a metadata file", path, yes ? "is" : "is not");
    return yes;
}

// ---- identification ------------------------------------------------------------------

FileKind scan(const char* path) {
    if (!path) return 0;
    // The first test to succeed decides. The p-code and object tests keep their own extension
    // gates, so a name with an extension outside the table is settled by the ELF and metadata
    // tests.
    if (fileid_is_parq(path)) return FID_PCODE;
    if (fileid_is_obj(path)) return FID_KIND_OBJECT;
    if (FileKind elf = which_elf(path)) return elf;
    if (fileid_is_metadata(path)) return FID_KIND_METADATA;
    QV_TRACEF("did not recognize file");
    return 0;
}

FileKind fileid(const char* path) {
    if (!path) return 0;
    // Worked out once and merged into the result by every path but AlwaysMissing, whose table
    // value is returned whether or not the file exists.
    FileKind missing = osdep_exists(path) ? 0 : FID_MISSING;
    const char* ext = extensionOf(path);
    const ExtRow* row = ext ? findRow(ext) : nullptr;
    if (!row) return scan(path) | missing;
    switch (row->test) {
    case Test::Fixed:
        // The file is not opened here: the extension alone decides.
        return row->value | missing;
    case Test::AlwaysMissing:
        return row->value;
    case Test::LibA:
        return kLibA[fileid_is_library(path)] | missing;
    case Test::LibLib:
        return kLibLib[fileid_is_library(path)] | missing;
    case Test::LibLpp:
        return kLibLpp[fileid_is_library(path)] | missing;
    case Test::O:
        // An "o" name may hold p-code or object records, so p-code is tried before falling back to
        // the object kinds.
        if (fileid_is_parq(path)) return kPcodeO | missing;
        return (fileid_is_obj(path) ? FID_KIND_OBJECT : kUnconfirmedObj) | missing;
    case Test::Obj:
        return (fileid_is_obj(path) ? FID_KIND_OBJECT : kUnconfirmedObj) | missing;
    case Test::Parq:
        // If the extension's own test fails, the other content tests get a turn, so a "parq" file
        // with an ELF header is still reported as ELF.
        return (fileid_is_parq(path) ? kPcodeParq : scan(path)) | missing;
    case Test::Dat:
        return (fileid_is_metadata(path) ? FID_KIND_METADATA : scan(path)) | missing;
    case Test::Elf:
        return which_elf(path) | missing;
    }
    return 0;
}

// ---- copy and append -------------------------------------------------------------------

int copyfile_helper(const char* src, const char* dst, int append) {
    if (!src || !dst) return 0;
    // Must come before the opens: "wb" would empty the source before a byte was read, and
    // appending a file to itself would feed the loop its own output.
    if (osdep_sameFile(src, dst)) {
        QV_TRACEF("source and destination files seem to be the same");
        return 0;
    }
    FILE* in = fopen(src, "rb");
    if (!in) return 0;
    // Opened only once the source is open, so an unreadable source leaves the destination
    // untouched.
    FILE* out = osdep_outOpen(dst, append ? "ab" : "wb");
    if (!out) {
        fclose(in);
        return 0;
    }
    bool ok = true;
    char block[1024];
    size_t n;
    while ((n = fread(block, 1, sizeof block, in)) > 0) {
        if (fwrite(block, 1, n, out) != n) {
            QV_TRACEF("error copying file");
            ok = false;
            break;
        }
    }
    // fread returns 0 both at the end of the file and on an error; only this check tells them
    // apart.
    if (ferror(in)) ok = false;
    if (fclose(in) != 0) ok = false;
    // The last buffered bytes may be written only at the close, so its result decides success as
    // much as the writes do.
    if (osdep_outClose(out) != 0) ok = false;
    if (ok) QV_TRACEF("file \"%s\" was successfully %s to \"%s\"", src, append ? "appended" : "copied", dst);
    return ok ? 1 : 0;
}

int copyfile(const char* src, const char* dst) { return copyfile_helper(src, dst, 0); }
// Takes the destination first, the reverse of copyfile, and swaps the two for the helper.
int appendfile(const char* dst, const char* src) { return copyfile_helper(src, dst, 1); }
