// Program metadata: the in-memory object, its binary reader and writer, the
// text dump and the accessors. The reader trusts nothing in the file: every
// count is met by records really read before anything is sized by it, and
// every id is checked against its section before it is linked.
#include "metadata.h"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "getargs.h"
#include "hash.h"
#include "osdep_io.h"
#include "strcache.h"
#include "vector.h"

struct MdAttr {
    const char* name;  // interned
    uint64_t value;
};

// An attribute table: chains by the string hash of the name (23 of them,
// which fixes the order attributes are written in: chain by chain, then in
// insertion order), with an index so that lookups do not walk the chains.
constexpr uint32_t kAttrChains = 23;
struct AttrTable {
    std::vector<MdAttr*> chains[kAttrChains];
    std::unordered_map<std::string_view, MdAttr*> index;  // names are interned
};

struct MdCallee {
    uint32_t id;
    Metadata* owner;
    MdFunction* fcallee;
    MdFunction* fcaller;
    uint8_t argCall;
    uint8_t indirect;
};

struct MdFunction {
    uint32_t id;
    Metadata* owner;
    uint32_t mask;
    const char* file;  // interned or null
    uint32_t line;
    const char* name;  // interned or null
    uint8_t isExtern;
    const char* key;  // interned, never null
    uint32_t hwStack;
    uint32_t swStack;
    uint8_t usesCstack;
    uint8_t isRecursive;
    uint8_t spare;  // set by no operation; written back as read
    uint8_t externCall;
    std::vector<MdCallee*> callees;
    MdFunction* duplicate;
};

struct MdRoot {
    uint32_t id;
    Metadata* owner;
    MdFunction* function;
    MdIntLevel* ilvl;
    uint32_t hwStack;
    uint32_t swStack;
};

struct MdIntLevel {
    uint32_t id;
    Metadata* owner;
    uint32_t mask;
    const char* name;  // interned or null
    uint32_t hwStack;
    uint32_t swStack;
    uint32_t swAlloc;
    std::vector<MdRoot*> roots;
};

struct Metadata {
    char magic[8];
    char title[128 + 1];  // 128 bytes in the file; the extra NUL keeps md_title a string
    uint16_t major;
    uint16_t minor;
    uint8_t reserved[128];
    AttrTable genAttrs;
    AttrTable prfAttrs;
    std::vector<MdCallee*> callees;      // [id - 1]
    std::vector<MdFunction*> functions;  // [id - 1]
    // Key lookup only: its order is never seen, so it need not be one of
    // the system's fixed-size tables (which would make adding n functions
    // quadratic).
    std::unordered_map<std::string_view, MdFunction*> byKey;  // keys are interned
    std::vector<MdRoot*> roots;                               // [id - 1]
    std::vector<MdIntLevel*> levels;                          // [bit number], null for an empty slot
    uint32_t nextLevelId;
    uint32_t error;
};

namespace {

constexpr char kMagic[8] = {'!', 'Q', 'V', 'T', 'M', 'E', 'T', 'A'};
constexpr char kGenTag[8] = {'G', 'E', 'N', 'A', 'T', 'T', 'R', 'S'};
constexpr char kPrfTag[8] = {'P', 'R', 'F', 'A', 'T', 'T', 'R', 'S'};
constexpr char kCalleeTag[8] = {'F', 'C', 'A', 'L', 'L', 'E', 'E', 'S'};
constexpr char kFunctionTag[8] = {'F', 'U', 'N', 'C', 'T', 'N', 'S', ' '};
constexpr char kRootTag[8] = {'I', 'N', 'T', 'R', 'O', 'O', 'T', 'S'};
constexpr char kLevelTag[8] = {'I', 'N', 'T', 'L', 'V', 'L', 'S', ' '};
constexpr uint32_t kMaxLevels = 32;  // one slot per bit of a 32-bit mask
constexpr size_t kTitleSize = 128;

constexpr const char* kErrorTexts[] = {
    "OK",
    "Null argument",
    "Empty string",
    "Out of memory",
    "Reading/writing header magic number",
    "Reading/writing header title",
    "Reading/writing header version",
    "Reading/writing header reserved area",
    "Reading/writing general attributes magic number",
    "Reading/writing general attributes list",
    "Reading/writing printf attributes magic number",
    "Reading/writing printf attributes list",
    "Bad source line-number",
    "Data stack conflict",
    "Invalid circular reference",
    "Reading/writing function list magic number",
    "Reading/writing the function list",
    "Callee has no function",
    "Callee does not exist",
    "Reading/writing function callees magic number",
    "Reading/writing fucntion callees list",
    "Invalid interrupt-level mask",
    "Reading/writing interrupt-level list magic number",
    "Reading/writing the interrupt-level list",
    "Root has no function",
    "Reading/writing root list magic number",
    "Reading/writing the root list",
    "Foreign metadata",
};
static_assert(sizeof kErrorTexts / sizeof kErrorTexts[0] == 28);

// Named general attributes and their values when absent.
constexpr const char* kStbisypw = "stbisypw";
constexpr const char* kStkopt = "stkopt";
constexpr const char* kStkguideopt = "stkguideopt";
constexpr const char* kOptimlevel = "optimlevel";
constexpr const char* kDebuggerHwstk = "debugger_hwstk";
constexpr const char* kHwstkSize = "hwstk_size";

bool fail(Metadata* md, uint32_t code) {
    md->error = code;
    return false;
}

template <class T> T* failNull(Metadata* md, uint32_t code) {
    md->error = code;
    return nullptr;
}

bool oneBit(uint32_t mask) { return mask != 0 && (mask & (mask - 1)) == 0; }

uint32_t lowBit(uint32_t mask) {
    uint32_t n = 0;
    while (!(mask & 1u)) {
        mask >>= 1;
        n++;
    }
    return n;
}

uint32_t countBits(uint32_t mask) {
    uint32_t n = 0;
    for (; mask; mask &= mask - 1) n++;
    return n;
}

// A record argument must exist and belong to this object.
template <class R> bool owned(Metadata* md, const R* r) {
    if (!r) return fail(md, MD_ENULL);
    if (r->owner != md) return fail(md, MD_EFOREIGN);
    return true;
}

// ---- attribute tables ---------------------------------------------------------

bool insertAttr(AttrTable& t, const char* name, uint64_t value) {
    if (t.index.count(name)) return false;  // the first value stays
    auto* a = new MdAttr{name, value};
    t.index.emplace(a->name, a);
    t.chains[hash_string(a->name) % kAttrChains].push_back(a);
    return true;
}

void clearAttrs(AttrTable& t) {
    for (auto& chain : t.chains) {
        for (MdAttr* a : chain) delete a;
        chain.clear();
    }
    t.index.clear();
}

bool setAttr(Metadata* md, AttrTable& t, const char* name, uint64_t value) {
    if (!name) return fail(md, MD_ENULL);
    if (!*name) return fail(md, MD_EEMPTY);
    insertAttr(t, cache_string(name), value);
    return true;
}

const MdAttr* findAttr(const AttrTable& t, const char* name) {
    if (!name || !*name) return nullptr;
    auto it = t.index.find(name);
    return it == t.index.end() ? nullptr : it->second;
}

uint32_t attrCount(const AttrTable& t) { return static_cast<uint32_t>(t.index.size()); }

// Attributes in table order (chain by chain, then insertion order).
std::vector<const MdAttr*> attrsInOrder(const AttrTable& t) {
    std::vector<const MdAttr*> out;
    for (const auto& chain : t.chains) out.insert(out.end(), chain.begin(), chain.end());
    return out;
}

// ---- emptying -----------------------------------------------------------------

void clearSections(Metadata* md) {
    clearAttrs(md->genAttrs);
    clearAttrs(md->prfAttrs);
    for (MdCallee* c : md->callees) delete c;
    md->callees.clear();
    for (MdFunction* f : md->functions) delete f;
    md->functions.clear();
    md->byKey.clear();
    for (MdRoot* r : md->roots) delete r;
    md->roots.clear();
    for (MdIntLevel* l : md->levels) delete l;
    md->levels.clear();
    md->nextLevelId = 1;
}

// ---- reading --------------------------------------------------------------------

struct Reader {
    FILE* in;
    std::string buf;

    bool bytes(void* p, size_t n) { return fread(p, 1, n, in) == n; }
    bool u8(uint8_t* v) { return osdep_readU8(in, v) == 1; }
    bool u16(uint16_t* v) { return osdep_readLEU16(in, v) == 1; }
    bool u32(uint32_t* v) { return osdep_readLEU32(in, v) == 1; }
    bool u64(uint64_t* v) { return osdep_readLEU64(in, v) == 1; }
    // A string up to its NUL; an empty string is an absent one (null). The
    // end of the file before the NUL is a failure.
    bool str(const char** out) {
        buf.clear();
        for (;;) {
            int c = getc(in);
            if (c == EOF) return false;
            if (c == 0) break;
            buf.push_back(static_cast<char>(c));
        }
        *out = buf.empty() ? nullptr : cache_string(buf.c_str());
        return true;
    }
    bool tag(const char expect[8]) {
        char t[8];
        return bytes(t, 8) && memcmp(t, expect, 8) == 0;
    }
};

bool readAttrs(Metadata* md, Reader& r, AttrTable& t, const char tagText[8], uint32_t tagErr, uint32_t listErr) {
    if (!r.tag(tagText)) return fail(md, tagErr);
    uint32_t count;
    if (!r.u32(&count)) return fail(md, listErr);
    for (uint32_t i = 0; i < count; i++) {
        const char* name;
        uint64_t value;
        if (!r.str(&name) || !name || !r.u64(&value)) return fail(md, listErr);
        insertAttr(t, name, value);
    }
    return true;
}

// Places records read in any order into slots by id. Ids must be 1..count,
// each once; the records really read prove the count.
template <class R> bool placeById(std::vector<R*>& read, std::vector<R*>& slots) {
    slots.assign(read.size(), nullptr);
    for (R* rec : read) {
        if (rec->id == 0 || rec->id > read.size() || slots[rec->id - 1]) return false;
        slots[rec->id - 1] = rec;
    }
    read.clear();
    return true;
}

template <class R> void freeAll(std::vector<R*>& v) {
    for (R* r : v) delete r;
    v.clear();
}

bool readCallees(Metadata* md, Reader& r, std::vector<uint32_t>& calledIds) {
    if (!r.tag(kCalleeTag)) return fail(md, MD_ECALLEE_MAGIC);
    uint32_t count;
    if (!r.u32(&count)) return fail(md, MD_ECALLEE_LIST);
    std::vector<MdCallee*> read;
    std::vector<std::pair<uint32_t, uint32_t>> ids;  // (record id, called id)
    for (uint32_t i = 0; i < count; i++) {
        uint32_t id, fid;
        uint8_t arg, ind;
        if (!r.u32(&id) || !r.u32(&fid) || !r.u8(&arg) || !r.u8(&ind) || id == 0 || id > count || fid == 0) {
            freeAll(read);
            return fail(md, MD_ECALLEE_LIST);
        }
        read.push_back(new MdCallee{id, md, nullptr, nullptr, uint8_t(arg != 0), uint8_t(ind != 0)});
        ids.emplace_back(id, fid);
    }
    if (!placeById(read, md->callees)) {
        freeAll(read);
        md->callees.clear();
        return fail(md, MD_ECALLEE_LIST);
    }
    calledIds.assign(count, 0);
    for (auto [id, fid] : ids) calledIds[id - 1] = fid;
    return true;
}

bool readFunctions(Metadata* md, Reader& r, std::vector<uint32_t>& dupIds) {
    if (!r.tag(kFunctionTag)) return fail(md, MD_EFUN_MAGIC);
    uint32_t count;
    if (!r.u32(&count)) return fail(md, MD_EFUN_LIST);
    std::vector<MdFunction*> read;
    std::vector<std::pair<uint32_t, uint32_t>> dups;
    auto bad = [&] {
        // Undo the links into the callee records and the key table.
        for (MdCallee* c : md->callees) c->fcaller = nullptr;
        md->byKey.clear();
        freeAll(read);
        return fail(md, MD_EFUN_LIST);
    };
    for (uint32_t i = 0; i < count; i++) {
        auto* f = new MdFunction{};
        f->owner = md;
        read.push_back(f);
        uint32_t ncallees, dup;
        if (!r.u32(&f->id) || !r.u32(&f->mask) || !r.str(&f->file) || !r.u32(&f->line) || !r.str(&f->name) ||
            !r.u8(&f->isExtern) || !r.str(&f->key) || !r.u32(&f->hwStack) || !r.u32(&f->swStack) ||
            !r.u8(&f->usesCstack) || !r.u8(&f->isRecursive) || !r.u8(&f->spare) || !r.u8(&f->externCall) ||
            !r.u32(&ncallees))
            return bad();
        if (f->id == 0 || f->id > count || !f->key || !md->byKey.emplace(f->key, f).second) return bad();
        for (uint32_t k = 0; k < ncallees; k++) {
            uint32_t cid;
            if (!r.u32(&cid) || cid == 0 || cid > md->callees.size()) return bad();
            MdCallee* c = md->callees[cid - 1];
            if (c->fcaller)  // a record has one caller
                return bad();
            c->fcaller = f;
            f->callees.push_back(c);
        }
        if (!r.u32(&dup) || dup > count) return bad();
        dups.emplace_back(f->id, dup);
    }
    if (!placeById(read, md->functions)) {
        md->functions.clear();
        return bad();
    }
    dupIds.assign(count, 0);
    for (auto [id, dup] : dups) dupIds[id - 1] = dup;
    return true;
}

bool readRoots(Metadata* md, Reader& r) {
    if (!r.tag(kRootTag)) return fail(md, MD_EROOT_MAGIC);
    uint32_t count;
    if (!r.u32(&count)) return fail(md, MD_EROOT_LIST);
    std::vector<MdRoot*> read;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t id, fid, hw, sw;
        if (!r.u32(&id) || !r.u32(&fid) || !r.u32(&hw) || !r.u32(&sw) || id == 0 || id > count || fid == 0 ||
            fid > md->functions.size()) {
            freeAll(read);
            return fail(md, MD_EROOT_LIST);
        }
        read.push_back(new MdRoot{id, md, md->functions[fid - 1], nullptr, hw, sw});
    }
    if (!placeById(read, md->roots)) {
        freeAll(read);
        md->roots.clear();
        return fail(md, MD_EROOT_LIST);
    }
    return true;
}

bool readLevels(Metadata* md, Reader& r) {
    if (!r.tag(kLevelTag)) return fail(md, MD_ELVL_MAGIC);
    uint32_t count;
    if (!r.u32(&count) || count > kMaxLevels) return fail(md, MD_ELVL_LIST);
    std::vector<MdIntLevel*> slots(kMaxLevels, nullptr);
    std::vector<bool> idUsed(count + 1, false);
    uint32_t maxId = 0, slotsUsed = count;
    auto bad = [&] {
        for (MdRoot* root : md->roots) root->ilvl = nullptr;
        freeAll(slots);
        return fail(md, MD_ELVL_LIST);
    };
    for (uint32_t i = 0; i < count; i++) {
        uint32_t id;
        if (!r.u32(&id)) return bad();
        if (id == 0) continue;
        auto* l = new MdIntLevel{};
        l->id = id;
        l->owner = md;
        uint32_t nroots;
        bool ok = r.u32(&l->mask) && r.str(&l->name) && r.u32(&l->hwStack) && r.u32(&l->swStack) &&
                  r.u32(&l->swAlloc) && r.u32(&nroots);
        if (!ok || id > count || idUsed[id] || !oneBit(l->mask) || slots[lowBit(l->mask)]) {
            delete l;
            return bad();
        }
        idUsed[id] = true;
        slots[lowBit(l->mask)] = l;
        if (lowBit(l->mask) + 1 > slotsUsed) slotsUsed = lowBit(l->mask) + 1;
        if (id > maxId) maxId = id;
        for (uint32_t k = 0; k < nroots; k++) {
            uint32_t rid;
            if (!r.u32(&rid) || rid == 0 || rid > md->roots.size()) return bad();
            MdRoot* root = md->roots[rid - 1];
            if (root->ilvl)  // a root belongs to one level
                return bad();
            root->ilvl = l;
            l->roots.push_back(root);
        }
    }
    slots.resize(slotsUsed);
    md->levels = std::move(slots);
    md->nextLevelId = maxId + 1;
    return true;
}

bool readAll(Metadata* md, FILE* in) {
    Reader r{in, {}};
    char magic[8];
    if (!r.bytes(magic, 8) || memcmp(magic, kMagic, 8) != 0) return fail(md, MD_EHDR_MAGIC);
    memcpy(md->magic, magic, 8);
    if (!r.bytes(md->title, kTitleSize)) return fail(md, MD_EHDR_TITLE);
    if (!r.u16(&md->major) || !r.u16(&md->minor)) return fail(md, MD_EHDR_VERSION);
    if (!r.bytes(md->reserved, sizeof md->reserved)) return fail(md, MD_EHDR_RESERVED);
    if (!readAttrs(md, r, md->genAttrs, kGenTag, MD_EGEN_MAGIC, MD_EGEN_LIST) ||
        !readAttrs(md, r, md->prfAttrs, kPrfTag, MD_EPRF_MAGIC, MD_EPRF_LIST))
        return false;
    std::vector<uint32_t> calledIds, dupIds;
    if (!readCallees(md, r, calledIds) || !readFunctions(md, r, dupIds)) return false;
    uint32_t nfun = static_cast<uint32_t>(md->functions.size());
    for (size_t i = 0; i < md->callees.size(); i++) {
        if (calledIds[i] > nfun) return fail(md, MD_EFUN_LIST);
        md->callees[i]->fcallee = md->functions[calledIds[i] - 1];
    }
    for (size_t i = 0; i < md->functions.size(); i++)
        md->functions[i]->duplicate = dupIds[i] ? md->functions[dupIds[i] - 1] : nullptr;
    return readRoots(md, r) && readLevels(md, r);
}

// ---- writing --------------------------------------------------------------------

struct Writer {
    FILE* out;
    bool bytes(const void* p, size_t n) { return fwrite(p, 1, n, out) == n; }
    bool u8(uint8_t v) { return osdep_writeU8(out, v) == 1; }
    bool u16(uint16_t v) { return osdep_writeLEU16(out, v) == 1; }
    bool u32(uint32_t v) { return osdep_writeLEU32(out, v) == 1; }
    bool u64(uint64_t v) { return osdep_writeLEU64(out, v) == 1; }
    bool str(const char* s) {
        if (!s) s = "";
        return bytes(s, strlen(s) + 1);
    }
};

bool writeAttrs(Writer& w, const AttrTable& t) {
    if (!w.u32(attrCount(t))) return false;
    for (const MdAttr* a : attrsInOrder(t))
        if (!w.str(a->name) || !w.u64(a->value)) return false;
    return true;
}

uint32_t idOf(const MdFunction* f) { return f ? f->id : 0; }

bool writeAll(Metadata* md, FILE* out) {
    Writer w{out};
    if (!w.bytes(md->magic, 8)) return fail(md, MD_EHDR_MAGIC);
    if (!w.bytes(md->title, kTitleSize)) return fail(md, MD_EHDR_TITLE);
    if (!w.u16(md->major) || !w.u16(md->minor)) return fail(md, MD_EHDR_VERSION);
    if (!w.bytes(md->reserved, sizeof md->reserved)) return fail(md, MD_EHDR_RESERVED);
    if (!w.bytes(kGenTag, 8)) return fail(md, MD_EGEN_MAGIC);
    if (!writeAttrs(w, md->genAttrs)) return fail(md, MD_EGEN_LIST);
    if (!w.bytes(kPrfTag, 8)) return fail(md, MD_EPRF_MAGIC);
    if (!writeAttrs(w, md->prfAttrs)) return fail(md, MD_EPRF_LIST);

    if (!w.bytes(kCalleeTag, 8)) return fail(md, MD_ECALLEE_MAGIC);
    bool ok = w.u32(static_cast<uint32_t>(md->callees.size()));
    for (const MdCallee* c : md->callees)
        ok = ok && w.u32(c->id) && w.u32(idOf(c->fcallee)) && w.u8(c->argCall) && w.u8(c->indirect);
    if (!ok) return fail(md, MD_ECALLEE_LIST);

    if (!w.bytes(kFunctionTag, 8)) return fail(md, MD_EFUN_MAGIC);
    ok = w.u32(static_cast<uint32_t>(md->functions.size()));
    for (const MdFunction* f : md->functions) {
        ok = ok && w.u32(f->id) && w.u32(f->mask) && w.str(f->file) && w.u32(f->line) && w.str(f->name) &&
             w.u8(f->isExtern) && w.str(f->key) && w.u32(f->hwStack) && w.u32(f->swStack) && w.u8(f->usesCstack) &&
             w.u8(f->isRecursive) && w.u8(f->spare) && w.u8(f->externCall) &&
             w.u32(static_cast<uint32_t>(f->callees.size()));
        for (const MdCallee* c : f->callees) ok = ok && w.u32(c->id);
        ok = ok && w.u32(idOf(f->duplicate));
    }
    if (!ok) return fail(md, MD_EFUN_LIST);

    if (!w.bytes(kRootTag, 8)) return fail(md, MD_EROOT_MAGIC);
    ok = w.u32(static_cast<uint32_t>(md->roots.size()));
    for (const MdRoot* r : md->roots)
        ok = ok && w.u32(r->id) && w.u32(idOf(r->function)) && w.u32(r->hwStack) && w.u32(r->swStack);
    if (!ok) return fail(md, MD_EROOT_LIST);

    if (!w.bytes(kLevelTag, 8)) return fail(md, MD_ELVL_MAGIC);
    ok = w.u32(static_cast<uint32_t>(md->levels.size()));
    for (const MdIntLevel* l : md->levels) {
        if (!l) {
            ok = ok && w.u32(0);
            continue;
        }
        ok = ok && w.u32(l->id) && w.u32(l->mask) && w.str(l->name) && w.u32(l->hwStack) && w.u32(l->swStack) &&
             w.u32(l->swAlloc) && w.u32(static_cast<uint32_t>(l->roots.size()));
        for (const MdRoot* r : l->roots) ok = ok && w.u32(r->id);
    }
    // A buffered write that fails shows at the flush: the file is not good.
    if (!ok || fflush(out) != 0 || ferror(out)) return fail(md, MD_ELVL_LIST);
    return true;
}

// ---- dump -----------------------------------------------------------------------

const char kSeparator[] = "================================================================================\n";

void dumpBytes(FILE* out, const void* p, size_t n) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; i++) {
        if (isprint(b[i]))
            fprintf(out, " '%c'", b[i]);
        else
            fprintf(out, " %02X", b[i]);
    }
    fputc('\n', out);
}

void dumpSection(FILE* out, const char* heading, const char tagText[8], uint32_t count) {
    fputs(kSeparator, out);
    fprintf(out, "%s\n", heading);
    fputs("\tmagic :", out);
    dumpBytes(out, tagText, 8);
    fprintf(out, "\tcount : %u\n", count);
}

void dumpAttrs(FILE* out, const AttrTable& t) {
    for (const MdAttr* a : attrsInOrder(t))
        fprintf(out, "\t\t%s => 0x%llX\n", a->name, static_cast<unsigned long long>(a->value));
}

const char* text(const char* s) { return s ? s : ""; }

void dumpAll(const Metadata* md, FILE* out) {
    fputs("QVT METADATA DUMP\n", out);
    fputs(kSeparator, out);
    fputs("HEADER:\n", out);
    fputs("\tmagic        :", out);
    dumpBytes(out, md->magic, 8);
    fputs("\ttitle:       :", out);
    dumpBytes(out, md->title, kTitleSize);
    fprintf(out, "\tversion.major: %hu\n", md->major);
    fprintf(out, "\tversion.minor: %hu\n", md->minor);
    fputs("\treserved     :", out);
    dumpBytes(out, md->reserved, sizeof md->reserved);

    dumpSection(out, "GENERAL ATTRIBUTES:", kGenTag, attrCount(md->genAttrs));
    dumpAttrs(out, md->genAttrs);
    dumpSection(out, "PRINTF ATTRIBUTES:", kPrfTag, attrCount(md->prfAttrs));
    dumpAttrs(out, md->prfAttrs);

    dumpSection(out, "FCALLEES:", kCalleeTag, static_cast<uint32_t>(md->callees.size()));
    for (const MdCallee* c : md->callees) {
        fprintf(out, "\tcallee: (%u)\n", c->id);
        fprintf(out, "\t\tfunction      : (%u) %s\n", idOf(c->fcallee), c->fcallee ? c->fcallee->key : "");
        fprintf(out, "\t\targ call      : %u\n", c->argCall);
        fprintf(out, "\t\tindirect call : %u\n", c->indirect);
    }

    dumpSection(out, "FUNCTIONS:", kFunctionTag, static_cast<uint32_t>(md->functions.size()));
    for (const MdFunction* f : md->functions) {
        fprintf(out, "\tFunction: (%u) %s\n", f->id, f->key);
        fprintf(out, "\t\tintlevels       : 0x%X\n", f->mask);
        fputs("\t\tsource          : ", out);
        if (f->file)
            fprintf(out, "%s:%u\n", f->file, f->line);
        else
            fputs("<unknown>\n", out);
        fprintf(out, "\t\tname            : %s\n", text(f->name));
        fprintf(out, "\t\ts/w stack used  : %u bytes\n", f->swStack);
        fprintf(out, "\t\tuses cstack     : %u\n", f->usesCstack);
        fprintf(out, "\t\th/w stack used  : %u levels\n", f->hwStack);
        fprintf(out, "\t\tis recursive    : %u\n", f->isRecursive);
        fprintf(out, "\t\tis reentrant    : %u\n", countBits(f->mask) > 1 ? 1u : 0u);
        fprintf(out, "\t\tis extern       : %u\n", f->isExtern ? 1u : 0u);
        fprintf(out, "\t\thas extern call : %u\n", f->externCall);
        fputs("\t\tduplicates      : ", out);
        if (f->duplicate)
            fprintf(out, "(%u) %s\n", f->duplicate->id, f->duplicate->key);
        else
            fputs("<nothing>\n", out);
        fprintf(out, "\t\tcallees         : %u\n", static_cast<uint32_t>(f->callees.size()));
        for (const MdCallee* c : f->callees)
            fprintf(out, "\t\t\t(%u) %s (%u)\n", c->id, c->fcallee ? c->fcallee->key : "", idOf(c->fcallee));
    }

    dumpSection(out, "ROOTS:", kRootTag, static_cast<uint32_t>(md->roots.size()));
    for (const MdRoot* r : md->roots) {
        fprintf(out, "\troot : (%u)\n", r->id);
        fprintf(out, "\t\tfunction : %s (%u)\n", r->function ? r->function->key : "", idOf(r->function));
        fprintf(out, "\t\thwstack.used : %u levels\n", r->hwStack);
        fprintf(out, "\t\tswstack.used : %u bytes\n", r->swStack);
    }

    dumpSection(out, "INTLEVELS:", kLevelTag, static_cast<uint32_t>(md->levels.size()));
    for (size_t slot = 0; slot < md->levels.size(); slot++) {
        const MdIntLevel* l = md->levels[slot];
        fprintf(out, "\tinlevel: %u ", static_cast<uint32_t>(slot));
        if (!l) {
            fputs("<undefined>\n", out);
            continue;
        }
        fprintf(out, "(%u)\n", l->id);
        fprintf(out, "\t\tmask          : 0x%X\n", l->mask);
        fprintf(out, "\t\tname          : \"%s\"\n", l->name ? l->name : "<undefined>");
        fprintf(out, "\t\thwstack.used  : %u levels\n", l->hwStack);
        fprintf(out, "\t\tswstack.used  : %u bytes\n", l->swStack);
        fprintf(out, "\t\tswstack.alloc : %u bytes\n", l->swAlloc);
        fprintf(out, "\t\troots         : %u\n", static_cast<uint32_t>(l->roots.size()));
        for (const MdRoot* r : l->roots)
            fprintf(out, "\t\t\t(%u) %s (%u)\n", r->id, r->function ? r->function->key : "", idOf(r->function));
    }
    fputs(kSeparator, out);
}

// ---- call-graph walk --------------------------------------------------------------

// Depth-first, with an explicit stack so that a long call chain read from a
// file cannot exhaust the program's stack. Order: all callee records of a
// function go to the callback, then each unvisited called function is
// walked in turn.
struct Walk {
    Metadata* md;
    MdWalkFn fn;
    void* user;
    std::vector<bool> visited;  // by function id

    explicit Walk(Metadata* m, MdWalkFn f, void* u) : md(m), fn(f), user(u), visited(m->functions.size() + 1, false) {}

    bool seen(const MdFunction* f) const { return f->id < visited.size() && visited[f->id]; }
    void mark(const MdFunction* f) {
        if (f->id >= visited.size())  // added by a callback during the walk
            visited.resize(f->id + 1, false);
        visited[f->id] = true;
    }

    // Marks f and shows its callee records; false when the callback stopped.
    // By index: a callback may add records to the list being shown.
    bool enter(MdFunction* f, uint32_t depth) {
        mark(f);
        for (size_t i = 0; i < f->callees.size(); i++)
            if (!fn(md, f->callees[i], depth, user)) return false;
        return true;
    }

    bool run(MdFunction* start) {
        struct Frame {
            MdFunction* f;
            uint32_t depth;
            size_t next;
        };
        std::vector<Frame> stack;
        if (!enter(start, 0)) return false;
        stack.push_back({start, 0, 0});
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next >= top.f->callees.size()) {
                stack.pop_back();
                continue;
            }
            MdFunction* g = top.f->callees[top.next++]->fcallee;
            if (!g || seen(g)) continue;
            uint32_t depth = top.depth + 1;
            if (!enter(g, depth)) return false;
            stack.push_back({g, depth, 0});
        }
        return true;
    }
};

}  // namespace

// ---- object and file ----------------------------------------------------------------

Metadata* md_new() {
    auto* md = new Metadata{};
    memcpy(md->magic, kMagic, 8);
    int n = snprintf(md->title, kTitleSize, "\nKorvel Ravik QVT V%s program metadata\nMetadata format V%u.%u\n",
                     version_number(), 1u, 0u);
    if (n < 0 || static_cast<size_t>(n) >= kTitleSize) {
        delete md;
        return nullptr;
    }
    md->major = 1;
    md->minor = 0;
    md->nextLevelId = 1;
    return md;
}

void md_destroy(Metadata* md) {
    if (!md) return;
    clearSections(md);
    delete md;
}

bool md_read(Metadata* md, FILE* in) {
    if (!md) return false;
    if (!in) return fail(md, MD_ENULL);
    clearSections(md);
    md->error = MD_OK;
    if (readAll(md, in)) return true;
    // Nothing half-linked stays behind: the sections are emptied, the
    // header keeps what was read and the error code tells what failed.
    uint32_t code = md->error;
    clearSections(md);
    md->error = code;
    return false;
}

bool md_write(Metadata* md, FILE* out) {
    if (!md) return false;
    if (!out) return fail(md, MD_ENULL);
    md->error = MD_OK;
    return writeAll(md, out);
}

bool md_dump(Metadata* md, FILE* out) {
    if (!md) return false;
    if (!out) return fail(md, MD_ENULL);
    dumpAll(md, out);
    return !ferror(out);
}

uint32_t md_errorCode(const Metadata* md) { return md ? md->error : MD_ENULL; }

const char* md_strerror(uint32_t code) {
    return code < sizeof kErrorTexts / sizeof kErrorTexts[0] ? kErrorTexts[code] : "Unknown error";
}

void md_clearError(Metadata* md) {
    if (md) md->error = MD_OK;
}

const char* md_title(const Metadata* md) { return md ? md->title : nullptr; }
uint16_t md_versionMajor(const Metadata* md) { return md ? md->major : 0; }
uint16_t md_versionMinor(const Metadata* md) { return md ? md->minor : 0; }

// ---- attributes ----------------------------------------------------------------------

bool md_setGenAttr(Metadata* md, const char* name, uint64_t value) {
    return md && setAttr(md, md->genAttrs, name, value);
}

bool md_setPrintfAttr(Metadata* md, const char* name, uint64_t value) {
    return md && setAttr(md, md->prfAttrs, name, value);
}

uint64_t md_getGenAttr(Metadata* md, const char* name) {
    if (!md) return 0;
    if (!name) return fail(md, MD_ENULL);
    const MdAttr* a = findAttr(md->genAttrs, name);
    return a ? a->value : 0;
}

uint64_t md_getPrintfAttr(Metadata* md, const char* name) {
    if (!md) return 0;
    if (!name) return fail(md, MD_ENULL);
    const MdAttr* a = findAttr(md->prfAttrs, name);
    return a ? a->value : 0;
}

bool md_hasGenAttr(Metadata* md, const char* name) {
    if (!md) return false;
    if (!name) return fail(md, MD_ENULL);
    return findAttr(md->genAttrs, name) != nullptr;
}

bool md_hasPrintfAttr(Metadata* md, const char* name) {
    if (!md) return false;
    if (!name) return fail(md, MD_ENULL);
    return findAttr(md->prfAttrs, name) != nullptr;
}

uint32_t md_genAttrCount(const Metadata* md) { return md ? attrCount(md->genAttrs) : 0; }
uint32_t md_printfAttrCount(const Metadata* md) { return md ? attrCount(md->prfAttrs) : 0; }

Vector* md_printfAttrNames(Metadata* md) {
    if (!md) return nullptr;
    Vector* v = vec_new();
    for (const MdAttr* a : attrsInOrder(md->prfAttrs)) vec_add(v, a->name);
    return v;
}

bool md_setStbisypw(Metadata* md, uint32_t v) { return md_setGenAttr(md, kStbisypw, v); }
uint32_t md_getStbisypw(Metadata* md) {
    if (!md) return 0;
    return md_hasGenAttr(md, kStbisypw) ? static_cast<uint32_t>(md_getGenAttr(md, kStbisypw)) : 9;
}
bool md_hasStbisypw(Metadata* md) { return md_hasGenAttr(md, kStbisypw); }
bool md_setStkopt(Metadata* md, uint32_t v) { return md_setGenAttr(md, kStkopt, v); }
uint32_t md_getStkopt(Metadata* md) { return static_cast<uint32_t>(md_getGenAttr(md, kStkopt)); }
bool md_hasStkopt(Metadata* md) { return md_hasGenAttr(md, kStkopt); }
bool md_setStkguideopt(Metadata* md, uint32_t v) { return md_setGenAttr(md, kStkguideopt, v); }
uint32_t md_getStkguideopt(Metadata* md) { return static_cast<uint32_t>(md_getGenAttr(md, kStkguideopt)); }
bool md_hasStkguideopt(Metadata* md) { return md_hasGenAttr(md, kStkguideopt); }
bool md_setOptimlevel(Metadata* md, uint32_t v) { return md_setGenAttr(md, kOptimlevel, v); }
int8_t md_getOptimlevel(Metadata* md) {
    return static_cast<int8_t>(static_cast<uint8_t>(md_getGenAttr(md, kOptimlevel) & 0xFF));
}
bool md_hasOptimlevel(Metadata* md) { return md_hasGenAttr(md, kOptimlevel); }
bool md_setDebuggerHwstk(Metadata* md, uint32_t v) { return md_setGenAttr(md, kDebuggerHwstk, v); }
uint32_t md_getDebuggerHwstk(Metadata* md) { return static_cast<uint32_t>(md_getGenAttr(md, kDebuggerHwstk)); }
bool md_hasDebuggerHwstk(Metadata* md) { return md_hasGenAttr(md, kDebuggerHwstk); }
bool md_setHwstkSize(Metadata* md, uint32_t v) { return md_setGenAttr(md, kHwstkSize, v); }
uint32_t md_getHwstkSize(Metadata* md) { return static_cast<uint32_t>(md_getGenAttr(md, kHwstkSize)); }
bool md_hasHwstkSize(Metadata* md) { return md_hasGenAttr(md, kHwstkSize); }

// ---- functions -----------------------------------------------------------------------

MdFunction* md_addFunction(Metadata* md, const char* key) {
    if (!md) return nullptr;
    if (!key) return failNull<MdFunction>(md, MD_ENULL);
    if (!*key) return failNull<MdFunction>(md, MD_EEMPTY);
    const char* k = cache_string(key);
    if (auto it = md->byKey.find(k); it != md->byKey.end()) return it->second;
    auto* f = new MdFunction{};
    f->id = static_cast<uint32_t>(md->functions.size() + 1);
    f->owner = md;
    f->key = k;
    f->name = k;
    md->functions.push_back(f);
    md->byKey.emplace(k, f);
    return f;
}

MdFunction* md_findFunction(Metadata* md, const char* key) {
    if (!md) return nullptr;
    if (!key) return failNull<MdFunction>(md, MD_ENULL);
    if (!*key) return nullptr;
    auto it = md->byKey.find(key);
    return it == md->byKey.end() ? nullptr : it->second;
}

bool md_hasFunction(Metadata* md, const char* key) { return md_findFunction(md, key) != nullptr; }

MdFunction* md_functionAt(Metadata* md, uint32_t index) {
    return md && index < md->functions.size() ? md->functions[index] : nullptr;
}

uint32_t md_functionCount(const Metadata* md) { return md ? static_cast<uint32_t>(md->functions.size()) : 0; }

uint32_t md_functionId(Metadata* md, const MdFunction* f) { return md && owned(md, f) ? f->id : 0; }
const char* md_functionKey(Metadata* md, const MdFunction* f) { return md && owned(md, f) ? f->key : nullptr; }

bool md_functionSetName(Metadata* md, MdFunction* f, const char* name) {
    if (!md || !owned(md, f)) return false;
    if (!name) return fail(md, MD_ENULL);
    if (!*name) return fail(md, MD_EEMPTY);
    f->name = cache_string(name);
    return true;
}

const char* md_functionName(Metadata* md, const MdFunction* f) { return md && owned(md, f) ? f->name : nullptr; }

bool md_functionSetSource(Metadata* md, MdFunction* f, const char* file, uint32_t line) {
    if (!md || !owned(md, f)) return false;
    if (!file) return fail(md, MD_ENULL);
    if (!*file) return fail(md, MD_EEMPTY);
    if (line == 0) return fail(md, MD_ELINE);
    f->file = cache_string(file);
    f->line = line;
    return true;
}

const char* md_functionSourceFile(Metadata* md, const MdFunction* f) { return md && owned(md, f) ? f->file : nullptr; }
uint32_t md_functionSourceLine(Metadata* md, const MdFunction* f) { return md && owned(md, f) ? f->line : 0; }

bool md_functionSetIntLevels(Metadata* md, MdFunction* f, uint32_t mask) {
    if (!md || !owned(md, f)) return false;
    f->mask = mask;
    return true;
}

uint32_t md_functionIntLevels(Metadata* md, const MdFunction* f) { return md && owned(md, f) ? f->mask : 0; }
bool md_functionIsReentrant(Metadata* md, const MdFunction* f) { return md && owned(md, f) && countBits(f->mask) > 1; }

bool md_functionSetExtern(Metadata* md, MdFunction* f, bool on) {
    if (!md || !owned(md, f)) return false;
    f->isExtern = on;
    return true;
}

bool md_functionIsExtern(Metadata* md, const MdFunction* f) { return md && owned(md, f) && f->isExtern; }

bool md_functionSetHwStack(Metadata* md, MdFunction* f, uint32_t levels) {
    if (!md || !owned(md, f)) return false;
    f->hwStack = levels;
    return true;
}

uint32_t md_functionHwStack(Metadata* md, const MdFunction* f) { return md && owned(md, f) ? f->hwStack : 0; }

bool md_functionSetSwStack(Metadata* md, MdFunction* f, uint32_t bytes) {
    if (!md || !owned(md, f)) return false;
    if (bytes != 0 && f->usesCstack) return fail(md, MD_ESTACK);
    f->swStack = bytes;
    return true;
}

uint32_t md_functionSwStack(Metadata* md, const MdFunction* f) { return md && owned(md, f) ? f->swStack : 0; }

bool md_functionSetUsesCstack(Metadata* md, MdFunction* f, bool on) {
    if (!md || !owned(md, f)) return false;
    if (on && f->swStack != 0) return fail(md, MD_ESTACK);
    f->usesCstack = on;
    return true;
}

bool md_functionUsesCstack(Metadata* md, const MdFunction* f) { return md && owned(md, f) && f->usesCstack; }

bool md_functionSetRecursive(Metadata* md, MdFunction* f, bool on) {
    if (!md || !owned(md, f)) return false;
    if (on && f->usesCstack) return fail(md, MD_ESTACK);
    f->isRecursive = on;
    return true;
}

bool md_functionIsRecursive(Metadata* md, const MdFunction* f) { return md && owned(md, f) && f->isRecursive; }

bool md_functionSetHasExternCall(Metadata* md, MdFunction* f, bool on) {
    if (!md || !owned(md, f)) return false;
    f->externCall = on;
    return true;
}

bool md_functionHasExternCall(Metadata* md, const MdFunction* f) { return md && owned(md, f) && f->externCall; }

bool md_functionSetDuplicate(Metadata* md, MdFunction* f, MdFunction* dup) {
    if (!md || !owned(md, f)) return false;
    if (dup && dup->owner != md) return fail(md, MD_EFOREIGN);
    if (dup == f) return fail(md, MD_ECIRCULAR);
    f->duplicate = dup;
    return true;
}

MdFunction* md_functionDuplicate(Metadata* md, const MdFunction* f) {
    return md && owned(md, f) ? f->duplicate : nullptr;
}

namespace {

template <class Pred> Vector* functionsWhere(Metadata* md, Pred pred) {
    if (!md) return nullptr;
    Vector* v = vec_new();
    for (MdFunction* f : md->functions)
        if (pred(f)) vec_add(v, f);
    return v;
}

}  // namespace

Vector* md_cstackFunctions(Metadata* md) {
    return functionsWhere(md, [](const MdFunction* f) { return f->usesCstack != 0; });
}
Vector* md_noncstackFunctions(Metadata* md) {
    return functionsWhere(md, [](const MdFunction* f) { return f->usesCstack == 0; });
}
Vector* md_recursiveFunctions(Metadata* md) {
    return functionsWhere(md, [](const MdFunction* f) { return f->isRecursive != 0; });
}
Vector* md_externFunctions(Metadata* md) {
    return functionsWhere(md, [](const MdFunction* f) { return f->isExtern != 0; });
}

// ---- callees ---------------------------------------------------------------------------

MdCallee* md_functionAddCallee(Metadata* md, MdFunction* caller, MdFunction* called) {
    if (!md || !owned(md, caller)) return nullptr;
    if (!called) return failNull<MdCallee>(md, MD_ECALLEE_NOFUNC);
    if (called->owner != md) return failNull<MdCallee>(md, MD_EFOREIGN);
    for (MdCallee* c : caller->callees)
        if (c->fcallee == called) return c;
    auto* c = new MdCallee{static_cast<uint32_t>(md->callees.size() + 1), md, called, caller, 0, 0};
    md->callees.push_back(c);
    caller->callees.push_back(c);
    return c;
}

MdCallee* md_functionCalleeAt(Metadata* md, const MdFunction* f, uint32_t index) {
    if (!md || !owned(md, f)) return nullptr;
    if (index >= f->callees.size()) return failNull<MdCallee>(md, MD_ECALLEE_NONE);
    return f->callees[index];
}

uint32_t md_functionCalleeCount(Metadata* md, const MdFunction* f) {
    return md && owned(md, f) ? static_cast<uint32_t>(f->callees.size()) : 0;
}

uint32_t md_calleeId(Metadata* md, const MdCallee* c) { return md && owned(md, c) ? c->id : 0; }

bool md_calleeSetArgCall(Metadata* md, MdCallee* c, bool on) {
    if (!md || !owned(md, c)) return false;
    c->argCall = on;
    return true;
}

bool md_calleeArgCall(Metadata* md, const MdCallee* c) { return md && owned(md, c) && c->argCall; }

bool md_calleeSetIndirect(Metadata* md, MdCallee* c, bool on) {
    if (!md || !owned(md, c)) return false;
    c->indirect = on;
    return true;
}

bool md_calleeIndirect(Metadata* md, const MdCallee* c) { return md && owned(md, c) && c->indirect; }
MdFunction* md_calleeFunction(Metadata* md, const MdCallee* c) { return md && owned(md, c) ? c->fcallee : nullptr; }
MdFunction* md_callerFunction(Metadata* md, const MdCallee* c) { return md && owned(md, c) ? c->fcaller : nullptr; }

bool md_functionWalkCallees(Metadata* md, MdFunction* f, MdWalkFn fn, void* user) {
    if (!md || !owned(md, f)) return false;
    if (!fn) return fail(md, MD_ENULL);
    return Walk(md, fn, user).run(f);
}

// ---- interrupt levels and roots -----------------------------------------------------------

MdIntLevel* md_addIntLevel(Metadata* md, uint32_t mask) {
    if (!md) return nullptr;
    if (!oneBit(mask)) return failNull<MdIntLevel>(md, MD_EMASK);
    uint32_t slot = lowBit(mask);
    if (slot < md->levels.size() && md->levels[slot]) return md->levels[slot];
    if (slot >= md->levels.size()) md->levels.resize(slot + 1, nullptr);
    auto* l = new MdIntLevel{};
    l->id = md->nextLevelId++;
    l->owner = md;
    l->mask = mask;
    md->levels[slot] = l;
    return l;
}

MdIntLevel* md_findIntLevel(Metadata* md, uint32_t mask) {
    if (!md) return nullptr;
    if (mask == 0) return failNull<MdIntLevel>(md, MD_EMASK);
    uint32_t slot = lowBit(mask);
    return slot < md->levels.size() ? md->levels[slot] : nullptr;
}

bool md_hasIntLevels(Metadata* md, uint32_t mask) {
    if (!md) return false;
    for (size_t slot = 0; slot < md->levels.size() && slot < kMaxLevels; slot++)
        if ((mask & (1u << slot)) && md->levels[slot]) return true;
    return false;
}

MdIntLevel* md_intLevelAt(Metadata* md, uint32_t slot) {
    return md && slot < md->levels.size() ? md->levels[slot] : nullptr;
}

uint32_t md_intLevelCount(const Metadata* md) { return md ? static_cast<uint32_t>(md->levels.size()) : 0; }
uint32_t md_intLevelId(Metadata* md, const MdIntLevel* l) { return md && owned(md, l) ? l->id : 0; }

bool md_intLevelSetName(Metadata* md, MdIntLevel* l, const char* name) {
    if (!md || !owned(md, l)) return false;
    if (!name) return fail(md, MD_ENULL);
    if (!*name) return fail(md, MD_EEMPTY);
    l->name = cache_string(name);
    return true;
}

const char* md_intLevelName(Metadata* md, const MdIntLevel* l) { return md && owned(md, l) ? l->name : nullptr; }
uint32_t md_intLevelMask(Metadata* md, const MdIntLevel* l) { return md && owned(md, l) ? l->mask : 0; }
uint32_t md_intLevelHwStack(Metadata* md, const MdIntLevel* l) { return md && owned(md, l) ? l->hwStack : 0; }
uint32_t md_intLevelSwStack(Metadata* md, const MdIntLevel* l) { return md && owned(md, l) ? l->swStack : 0; }

bool md_intLevelSetSwAlloc(Metadata* md, MdIntLevel* l, uint32_t bytes) {
    if (!md || !owned(md, l)) return false;
    l->swAlloc = bytes;
    return true;
}

uint32_t md_intLevelSwAlloc(Metadata* md, const MdIntLevel* l) { return md && owned(md, l) ? l->swAlloc : 0; }

uint32_t md_totalIntHwStack(Metadata* md) {
    if (!md) return 0;
    uint32_t sum = 0;
    for (const MdIntLevel* l : md->levels)
        if (l) sum += l->hwStack;
    return sum;
}

MdRoot* md_intLevelAddRoot(Metadata* md, MdIntLevel* l, MdFunction* f) {
    if (!md || !owned(md, l)) return nullptr;
    if (!f) return failNull<MdRoot>(md, MD_EROOT_NOFUNC);
    if (f->owner != md) return failNull<MdRoot>(md, MD_EFOREIGN);
    for (MdRoot* r : l->roots)
        if (r->function == f) return r;
    auto* r = new MdRoot{static_cast<uint32_t>(md->roots.size() + 1), md, f, l, 0, 0};
    md->roots.push_back(r);
    l->roots.push_back(r);
    return r;
}

uint32_t md_intLevelRootCount(Metadata* md, const MdIntLevel* l) {
    return md && owned(md, l) ? static_cast<uint32_t>(l->roots.size()) : 0;
}

MdRoot* md_intLevelRootAt(Metadata* md, const MdIntLevel* l, uint32_t index) {
    return md && owned(md, l) && index < l->roots.size() ? l->roots[index] : nullptr;
}

uint32_t md_rootId(Metadata* md, const MdRoot* r) { return md && owned(md, r) ? r->id : 0; }
MdIntLevel* md_rootIntLevel(Metadata* md, const MdRoot* r) { return md && owned(md, r) ? r->ilvl : nullptr; }
MdFunction* md_rootFunction(Metadata* md, const MdRoot* r) { return md && owned(md, r) ? r->function : nullptr; }

bool md_rootSetHwStack(Metadata* md, MdRoot* r, uint32_t levels) {
    if (!md || !owned(md, r)) return false;
    r->hwStack = levels;
    if (r->ilvl && r->ilvl->hwStack < levels) r->ilvl->hwStack = levels;
    return true;
}

bool md_rootSetSwStack(Metadata* md, MdRoot* r, uint32_t bytes) {
    if (!md || !owned(md, r)) return false;
    r->swStack = bytes;
    if (r->ilvl && r->ilvl->swStack < bytes) r->ilvl->swStack = bytes;
    return true;
}

uint32_t md_rootHwStack(Metadata* md, const MdRoot* r) { return md && owned(md, r) ? r->hwStack : 0; }
uint32_t md_rootSwStack(Metadata* md, const MdRoot* r) { return md && owned(md, r) ? r->swStack : 0; }

bool md_rootWalk(Metadata* md, MdRoot* r, MdWalkFn fn, void* user) {
    if (!md || !owned(md, r)) return false;
    if (!fn || !r->function) return fail(md, MD_ENULL);
    return Walk(md, fn, user).run(r->function);
}

bool md_intLevelWalk(Metadata* md, MdIntLevel* l, MdWalkFn fn, void* user) {
    if (!md || !owned(md, l)) return false;
    for (MdRoot* r : l->roots)
        if (!md_rootWalk(md, r, fn, user)) return false;
    return true;
}

bool md_walkAllRoots(Metadata* md, MdWalkFn fn, void* user) {
    if (!md) return false;
    for (MdIntLevel* l : md->levels)
        if (l && !md_intLevelWalk(md, l, fn, user)) return false;
    return true;
}
