// Program metadata file: making and freeing the object, reading a file into
// it and writing it back. The reader trusts nothing in the file: every
// count is met by records really read before anything is sized by it, and
// every id is checked against its section before it is linked.
#include "mdfile.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "getargs.h"
#include "hash.h"
#include "mdrecord.h"
#include "osdep_io.h"
#include "strcache.h"

using namespace mdrec;

namespace {

// md_strerror indexes this table with the error code itself, so the order of the texts must follow
// the numbering of the codes.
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
// Catches an added or dropped text, but not two that have changed places.
static_assert(sizeof kErrorTexts / sizeof kErrorTexts[0] == 28);

// The chains own the attributes. The index points to the same objects, so it is emptied without
// deleting anything.
void clearAttrs(AttrTable& t) {
    for (auto& chain : t.chains) {
        for (MdAttr* a : chain) delete a;
        chain.clear();
    }
    t.index.clear();
}

// ---- emptying -----------------------------------------------------------------

void clearSections(Metadata* md) {
    // Each record is deleted through the vector of its own section; the links between records,
    // such as a function's callees or a level's roots, are borrowed. Empty level slots are null,
    // which delete accepts. The header and the error code are left alone.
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
    // Overwritten by each call of str, which therefore hands out the pointer from cache_string and
    // not one into this buffer.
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
            // Kept as an int so that a byte 0xFF is not taken for the end of the file.
            int c = getc(in);
            if (c == EOF) return false;
            if (c == 0) break;
            buf.push_back(static_cast<char>(c));
        }
        *out = buf.empty() ? nullptr : cache_string(buf.c_str());
        return true;
    }
    // Compares eight raw bytes, so a tag needs no closing NUL.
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
        // A repeated name is no error: insertAttr refuses the second one, so the table can end up
        // with fewer attributes than the count in the file.
        insertAttr(t, name, value);
    }
    return true;
}

// Places records read in any order into slots by id. Ids must be 1..count,
// each once; the records really read prove the count.
template <class R> bool placeById(std::vector<R*>& read, std::vector<R*>& slots) {
    // Ids 3, 1, 2 land in slots 2, 0, 1. With ids 1, 1, 3 the second 1 finds slot 0 taken and the
    // call fails. As n distinct ids within 1..n leave no gap, success means that no slot is null.
    // On failure `slots` shares pointers with `read`: the caller must delete through `read` and
    // merely clear `slots`.
    slots.assign(read.size(), nullptr);
    for (R* rec : read) {
        if (rec->id == 0 || rec->id > read.size() || slots[rec->id - 1]) return false;
        slots[rec->id - 1] = rec;
    }
    // Ownership has passed to the slots, so a later freeAll on this vector must find nothing.
    read.clear();
    return true;
}

template <class R> void freeAll(std::vector<R*>& v) {
    for (R* r : v) delete r;
    v.clear();
}

// The functions come later in the file, so the called function cannot be linked yet. Its id goes
// out through `calledIds`, and readAll makes the link once the functions exist.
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
        // Both links start null: readFunctions sets the caller and readAll the called function.
        // Any nonzero flag byte becomes 1, so a 7 in the file is written back as 1.
        read.push_back(new MdCallee{id, md, nullptr, nullptr, uint8_t(arg != 0), uint8_t(ind != 0)});
        ids.emplace_back(id, fid);
    }
    if (!placeById(read, md->callees)) {
        freeAll(read);
        md->callees.clear();
        return fail(md, MD_ECALLEE_LIST);
    }
    calledIds.assign(count, 0);
    // Indexed like md->callees: record 2 calling function 5 gives calledIds[1] = 5.
    for (auto [id, fid] : ids) calledIds[id - 1] = fid;
    return true;
}

// Needs the callee section in place, because each function claims its callee records by id. The
// ids of duplicates go out through `dupIds`, since a function may name one that is read after it.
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
        // Stored before its fields are read, so that bad() also frees a record cut short by the
        // end of the file.
        read.push_back(f);
        uint32_t ncallees, dup;
        if (!r.u32(&f->id) || !r.u32(&f->mask) || !r.str(&f->file) || !r.u32(&f->line) || !r.str(&f->name) ||
            !r.u8(&f->isExtern) || !r.str(&f->key) || !r.u32(&f->hwStack) || !r.u32(&f->swStack) ||
            !r.u8(&f->usesCstack) || !r.u8(&f->isRecursive) || !r.u8(&f->spare) || !r.u8(&f->externCall) ||
            !r.u32(&ncallees))
            return bad();
        // The key is required and must be unique: emplace reports false when an earlier function
        // has it. A repeated id passes here and is caught by placeById.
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
        // Zero means no duplicate; other values are ids up to count, so readAll can use them
        // without another range check.
        if (!r.u32(&dup) || dup > count) return bad();
        dups.emplace_back(f->id, dup);
    }
    if (!placeById(read, md->functions)) {
        // These slots may hold pointers that bad() is about to delete through `read`, so they are
        // dropped first.
        md->functions.clear();
        return bad();
    }
    dupIds.assign(count, 0);
    for (auto [id, dup] : dups) dupIds[id - 1] = dup;
    return true;
}

// Function ids are resolved at once, which is why the functions have to be read before the roots.
// The level link stays null until readLevels lets a level claim the root.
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

// A level's place in the vector comes from its mask and not from its id, so placeById does not fit
// here. Records with id 0 stand for empty slots and carry no further fields.
bool readLevels(Metadata* md, Reader& r) {
    if (!r.tag(kLevelTag)) return fail(md, MD_ELVL_MAGIC);
    uint32_t count;
    // The limit is checked before idUsed is sized by the count. It is needed because empty slots
    // are not kept as records that could prove the count.
    if (!r.u32(&count) || count > kMaxLevels) return fail(md, MD_ELVL_LIST);
    std::vector<MdIntLevel*> slots(kMaxLevels, nullptr);
    // One element more than count, so that ids 1..count index it directly.
    std::vector<bool> idUsed(count + 1, false);
    // Starting at count keeps trailing empty slots: three empty records give three null levels. A
    // level in slot 5 raises it to 6 even when count is 2.
    uint32_t maxId = 0, slotsUsed = count;
    auto bad = [&] {
        // The roots outlive this failure while the levels do not, so their links to the levels are
        // cut before the levels are deleted.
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
        // The order of the tests matters: the id is range-checked before it indexes idUsed, and
        // the mask must have passed oneBit before lowBit turns it into a slot.
        if (!ok || id > count || idUsed[id] || !oneBit(l->mask) || slots[lowBit(l->mask)]) {
            // Not in a slot yet, so bad() would not free it. From the slot assignment below
            // onwards, bad() does.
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
    // slotsUsed is at least one more than the highest filled slot, so only nulls are cut off.
    slots.resize(slotsUsed);
    md->levels = std::move(slots);
    // Level ids may have gaps: ids 1 and 3 give 4 as the next one. With no levels it is 1, as in a
    // new object.
    md->nextLevelId = maxId + 1;
    return true;
}

// The order of the sections is part of the format, and the links depend on it: functions claim
// callees, roots name functions and levels claim roots.
bool readAll(Metadata* md, FILE* in) {
    Reader r{in, {}};
    // Read into a local first, so a file with the wrong magic leaves the one in the object
    // unchanged.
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
        // Only the upper bound is tested here, as it is unknown before the functions are read.
        // readCallees has already refused 0, so the subtraction below cannot wrap.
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
        // The counterpart of Reader::str, which turns an empty string into null: a null text is
        // written as a lone NUL and comes back as null.
        if (!s) s = "";
        return bytes(s, strlen(s) + 1);
    }
};

// The count goes first and readAttrs reads exactly that many pairs, so attrCount has to agree with
// the length of attrsInOrder.
bool writeAttrs(Writer& w, const AttrTable& t) {
    if (!w.u32(attrCount(t))) return false;
    for (const MdAttr* a : attrsInOrder(t))
        if (!w.str(a->name) || !w.u64(a->value)) return false;
    return true;
}

// Must write the same fields in the same order and widths as readAll and its helpers expect; a
// change on one side needs the same change on the other. A failure leaves the part already written
// in the stream.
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
    // Once a write fails, ok stays false and the remaining loop steps write nothing. Ids are
    // written as they stand, and the reader accepts them only as 1..count, each once, so the
    // sections must be numbered that way before writing.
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
            // An empty slot is written as id 0 alone. The count above includes these slots, so the
            // length of the vector survives a round trip.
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

}  // namespace

namespace mdrec {

// Keeps the name pointer without copying the text, so the text must outlive the table; readAttrs
// passes cached strings. Returns false and changes nothing when the name is present.
bool insertAttr(AttrTable& t, const char* name, uint64_t value) {
    if (t.index.count(name)) return false;  // the first value stays
    auto* a = new MdAttr{name, value};
    t.index.emplace(a->name, a);
    // The chain decides where the attribute is written in the file, so another hash or number of
    // chains would change the output order.
    t.chains[hash_string(a->name) % kAttrChains].push_back(a);
    return true;
}

// Goes chain by chain, and by insertion within a chain, so the result is neither sorted by name
// nor in overall insertion order.
std::vector<const MdAttr*> attrsInOrder(const AttrTable& t) {
    std::vector<const MdAttr*> out;
    for (const auto& chain : t.chains) out.insert(out.end(), chain.begin(), chain.end());
    return out;
}

}  // namespace mdrec

// ---- object and file ----------------------------------------------------------------

Metadata* md_new() {
    auto* md = new Metadata{};
    memcpy(md->magic, kMagic, 8);
    // The format version in this text repeats the numbers stored in major and minor below; they
    // have to be changed together.
    int n = snprintf(md->title, kTitleSize, "\nKorvel Ravik QVT V%s program metadata\nMetadata format V%u.%u\n",
                     version_number(), 1u, 0u);
    // snprintf returns the length it needed without the NUL, so a result equal to kTitleSize
    // already means a cut text. No object is returned then, and callers must be ready for null.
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

// A null stream is refused before anything is cleared, so the old contents survive that call.
// After any other failure the sections are empty.
bool md_read(Metadata* md, FILE* in) {
    if (!md) return false;
    if (!in) return fail(md, MD_ENULL);
    // The readers add to the tables that are there: without this, old attributes would win over
    // those in the file, and old keys would make functions fail as repeated.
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

// Returning true means the data has been flushed as well. The stream stays open and is the
// caller's to close.
bool md_write(Metadata* md, FILE* out) {
    if (!md) return false;
    if (!out) return fail(md, MD_ENULL);
    md->error = MD_OK;
    return writeAll(md, out);
}

// A null object has nowhere to store a code, so the failure of md_read or md_write on one is
// reported here as MD_ENULL.
uint32_t md_errorCode(const Metadata* md) { return md ? md->error : MD_ENULL; }

const char* md_strerror(uint32_t code) {
    // The code is unsigned, so one comparison covers every value outside the table: 27 is the last
    // with its own text.
    return code < sizeof kErrorTexts / sizeof kErrorTexts[0] ? kErrorTexts[code] : "Unknown error";
}

void md_clearError(Metadata* md) {
    if (md) md->error = MD_OK;
}

// Points into the object, so it is valid until md_destroy, and a later md_read changes the text
// behind it.
const char* md_title(const Metadata* md) { return md ? md->title : nullptr; }
uint16_t md_versionMajor(const Metadata* md) { return md ? md->major : 0; }
uint16_t md_versionMinor(const Metadata* md) { return md ? md->minor : 0; }
