// Program metadata: the queries over the object that common/mdfile reads
// and writes (attributes, functions and their callees, interrupt levels and
// their roots, the call-graph walks) and the text dump.
#include "metadata.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "mdrecord.h"
#include "strcache.h"
#include "vector.h"

using namespace mdrec;

namespace {

// Named general attributes and their values when absent.
constexpr const char* kStbisypw = "stbisypw";
constexpr const char* kStkopt = "stkopt";
constexpr const char* kStkguideopt = "stkguideopt";
constexpr const char* kOptimlevel = "optimlevel";
constexpr const char* kDebuggerHwstk = "debugger_hwstk";
constexpr const char* kHwstkSize = "hwstk_size";

// Counterpart of fail for functions that return a record: it stores the code in md->error and
// yields null, so a check and its report fit in one return statement. It dereferences md, so the
// caller must have ruled out a null md before.
template <class T> T* failNull(Metadata* md, uint32_t code) {
    md->error = code;
    return nullptr;
}

// Each round clears the lowest set bit, so the loop runs once per set bit, not once per position:
// 0x0A becomes 0x08, then 0, and the result is 2. A zero mask gives 0.
uint32_t countBits(uint32_t mask) {
    uint32_t n = 0;
    for (; mask; mask &= mask - 1) n++;
    return n;
}

// A record argument must exist and belong to this object.
template <class R> bool owned(Metadata* md, const R* r) {
    // The accessors test md before they call this, because both failures are recorded in the
    // object. A record from another Metadata is refused even if an equal one exists here, since
    // the test compares the owner pointer and not the contents.
    if (!r) return fail(md, MD_ENULL);
    if (r->owner != md) return fail(md, MD_EFOREIGN);
    return true;
}

// ---- attribute tables ---------------------------------------------------------

bool setAttr(Metadata* md, AttrTable& t, const char* name, uint64_t value) {
    // A null and an empty name get different error codes, and both are refused before the table is
    // touched. The name is interned on insertion, so the table is handed a cached string and not
    // the caller's buffer.
    if (!name) return fail(md, MD_ENULL);
    if (!*name) return fail(md, MD_EEMPTY);
    insertAttr(t, cache_string(name), value);
    return true;
}

// A null or empty name counts as absent and records no error. The public getters report a null
// name themselves before they come here, while an empty name is simply not found, although setAttr
// would refuse it.
const MdAttr* findAttr(const AttrTable& t, const char* name) {
    if (!name || !*name) return nullptr;
    auto it = t.index.find(name);
    return it == t.index.end() ? nullptr : it->second;
}

// ---- dump -----------------------------------------------------------------------

const char kSeparator[] = "================================================================================\n";

// Printable bytes appear as quoted characters and the others as two hex digits, so the bytes 0x41
// 0x00 come out as 'A' 00. The length is explicit, hence zero bytes inside the data don't end the
// output.
void dumpBytes(FILE* out, const void* p, size_t n) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; i++) {
        // The bytes are read as unsigned char because isprint is undefined for negative values
        // other than EOF, which a plain char of 0x80 or more could be.
        if (isprint(b[i]))
            fprintf(out, " '%c'", b[i]);
        else
            fprintf(out, " %02X", b[i]);
    }
    fputc('\n', out);
}

// The tag is printed as exactly 8 raw bytes and need not be zero-terminated. The count is printed
// as passed in, so it is up to the caller what it includes.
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

// Passing a null pointer to %s is undefined, so unset strings are replaced by an empty text.
const char* text(const char* s) { return s ? s : ""; }

// Writes the whole object in a fixed section order and changes nothing in it. Single writes are
// not checked; md_dump asks the stream once at the end.
void dumpAll(const Metadata* md, FILE* out) {
    fputs("QVT METADATA DUMP\n", out);
    fputs(kSeparator, out);
    fputs("HEADER:\n", out);
    fputs("\tmagic        :", out);
    dumpBytes(out, md->magic, 8);
    fputs("\ttitle:       :", out);
    // All kTitleSize bytes of the title field are shown, not just the text up to a terminator, so
    // padding is visible in the dump.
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
        // A callee record can lack its function; the key is then printed as empty text instead of
        // being read through a null pointer.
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
        // Reentrancy is not stored but derived from the level mask, by the same rule as
        // md_functionIsReentrant: a mask of 0x3 prints 1, while 0x2 or 0 prints 0.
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
    // The position in this list is the level's bit number, so the list can have holes. If only
    // mask 0x4 was added, slots 0 and 1 print as undefined and slot 2 holds the level; the count
    // above then says 3.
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

    // Function ids start at 1, so one flag more than there are functions is needed: three
    // functions take indexes 1 to 3 of four flags, and index 0 stays unused.
    explicit Walk(Metadata* m, MdWalkFn f, void* u) : md(m), fn(f), user(u), visited(m->functions.size() + 1, false) {}

    // An id past the end belongs to a function added after the walk began and not entered yet, so
    // it counts as unvisited instead of being read out of bounds.
    bool seen(const MdFunction* f) const { return f->id < visited.size() && visited[f->id]; }
    void mark(const MdFunction* f) {
        if (f->id >= visited.size())  // added by a callback during the walk
            visited.resize(f->id + 1, false);
        visited[f->id] = true;
    }

    // Marks f and shows its callee records; false when the callback stopped.
    // By index: a callback may add records to the list being shown.
    bool enter(MdFunction* f, uint32_t depth) {
        // Marking happens on entry, so a call back to f, direct or through a cycle, is still shown
        // as a record but is not walked again. This is what makes the walk end on recursive
        // programs.
        mark(f);
        for (size_t i = 0; i < f->callees.size(); i++)
            if (!fn(md, f->callees[i], depth, user)) return false;
        return true;
    }

    // If A calls B and C, and B calls C, the callback gets A's two records at depth 0, then B's
    // record for C at depth 1, then C's own records at depth 2. Back in A, C is already marked and
    // skipped. The depth is thus that of the path which first reached a function, not of the
    // shortest one.
    bool run(MdFunction* start) {
        struct Frame {
            MdFunction* f;
            uint32_t depth;
            size_t next;
        };
        std::vector<Frame> stack;
        // A false result from the callback ends the whole walk, not just the current branch, and
        // is passed up as the result.
        if (!enter(start, 0)) return false;
        stack.push_back({start, 0, 0});
        while (!stack.empty()) {
            Frame& top = stack.back();
            // The size is read afresh on each round, so callee records that a callback adds to a
            // function still on the stack are followed too.
            if (top.next >= top.f->callees.size()) {
                stack.pop_back();
                continue;
            }
            // The index moves on before the called function is entered, so when this frame is on
            // top again it continues with the next record.
            MdFunction* g = top.f->callees[top.next++]->fcallee;
            // Records without a function have been shown to the callback by enter but lead
            // nowhere.
            if (!g || seen(g)) continue;
            // Taken from top before the push below: push_back may move the frames and leave the
            // reference dangling, so top must not be used after it.
            uint32_t depth = top.depth + 1;
            if (!enter(g, depth)) return false;
            stack.push_back({g, depth, 0});
        }
        return true;
    }
};

}  // namespace

// ---- dump -----------------------------------------------------------------------------

bool md_dump(Metadata* md, FILE* out) {
    // With a null object there is nowhere to record an error, so false is the only sign. The same
    // holds for the other functions here that take the object.
    if (!md) return false;
    if (!out) return fail(md, MD_ENULL);
    dumpAll(md, out);
    // The stream's error flag is sticky, so a failure from before this call also gives false.
    // Nothing is flushed here; data still in the stream's buffer may fail later.
    return !ferror(out);
}

// ---- attributes ----------------------------------------------------------------------

bool md_setGenAttr(Metadata* md, const char* name, uint64_t value) {
    return md && setAttr(md, md->genAttrs, name, value);
}

bool md_setPrintfAttr(Metadata* md, const char* name, uint64_t value) {
    return md && setAttr(md, md->prfAttrs, name, value);
}

// The result 0 can mean a stored zero, an absent attribute, a null name or a null object. Callers
// who must tell a stored zero from an absent attribute ask md_hasGenAttr.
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

// A null name records an error, whereas an empty or unknown name is an ordinary false.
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

// Builds a new vector on each call and keeps no reference to it in md. An object without such
// attributes gives an empty vector; null is returned for a null object.
Vector* md_printfAttrNames(Metadata* md) {
    if (!md) return nullptr;
    Vector* v = vec_new();
    for (const MdAttr* a : attrsInOrder(md->prfAttrs)) vec_add(v, a->name);
    return v;
}

bool md_setStbisypw(Metadata* md, uint32_t v) { return md_setGenAttr(md, kStbisypw, v); }
// The presence test comes first because md_getGenAttr gives 0 for an absent attribute, while the
// default here is 9. A stored 0 is therefore returned as 0, and only a missing attribute as 9; a
// null object gives 0.
uint32_t md_getStbisypw(Metadata* md) {
    if (!md) return 0;
    return md_hasGenAttr(md, kStbisypw) ? static_cast<uint32_t>(md_getGenAttr(md, kStbisypw)) : 9;
}
bool md_hasStbisypw(Metadata* md) { return md_hasGenAttr(md, kStbisypw); }
bool md_setStkopt(Metadata* md, uint32_t v) { return md_setGenAttr(md, kStkopt, v); }
// An absent attribute reads as 0, with no separate default as in md_getStbisypw; md_hasStkopt
// tells the two apart.
uint32_t md_getStkopt(Metadata* md) { return static_cast<uint32_t>(md_getGenAttr(md, kStkopt)); }
bool md_hasStkopt(Metadata* md) { return md_hasGenAttr(md, kStkopt); }
bool md_setStkguideopt(Metadata* md, uint32_t v) { return md_setGenAttr(md, kStkguideopt, v); }
uint32_t md_getStkguideopt(Metadata* md) { return static_cast<uint32_t>(md_getGenAttr(md, kStkguideopt)); }
bool md_hasStkguideopt(Metadata* md) { return md_hasGenAttr(md, kStkguideopt); }
bool md_setOptimlevel(Metadata* md, uint32_t v) { return md_setGenAttr(md, kOptimlevel, v); }
// Only the low byte counts and it is read as signed. A level of -1 passed to the setter is stored
// as 0xFFFFFFFF, masked to 0xFF here and returned as -1.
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
    // The id is the position plus one, which leaves 0 free as the failure result of md_functionId.
    // The call-graph walk sizes its visited flags by this numbering.
    f->id = static_cast<uint32_t>(md->functions.size() + 1);
    f->owner = md;
    f->key = k;
    // The key doubles as the name until md_functionSetName replaces it; the key itself stays as it
    // is, since byKey indexes by it.
    f->name = k;
    md->functions.push_back(f);
    md->byKey.emplace(k, f);
    return f;
}

// The text is looked up without being interned, so a miss adds nothing to the string cache. An
// empty key is just not found, though md_addFunction reports it as an error.
MdFunction* md_findFunction(Metadata* md, const char* key) {
    if (!md) return nullptr;
    if (!key) return failNull<MdFunction>(md, MD_ENULL);
    if (!*key) return nullptr;
    auto it = md->byKey.find(key);
    return it == md->byKey.end() ? nullptr : it->second;
}

bool md_hasFunction(Metadata* md, const char* key) { return md_findFunction(md, key) != nullptr; }

// The index is zero-based, unlike the ids: index 0 holds the function with id 1 when it was added
// by md_addFunction. An index past the end gives null and records no error, so a caller can loop
// until null.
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
// A function counts as reentrant when its mask names more than one level: 0x5 does, 0x4 does not.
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
    // A nonzero software stack and usesCstack exclude each other, and md_functionSetUsesCstack
    // makes the mirrored check. To switch a function over, clear the one property first and then
    // set the other; setting 0 bytes is accepted in either state.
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
    // Setting the mark is refused while usesCstack is on; clearing it goes through regardless.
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

// A null dup is valid and removes the link, which is why only a non-null one has its owner
// checked. A function can't be named as its own duplicate.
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

// Collects matches in list order, that is, by ascending position. The vector gets pointers to the
// object's own records, not copies; no match gives an empty vector and a null object gives null.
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
    // The id counts over the whole object, not per caller. The same record goes into both lists:
    // md->callees for the object-wide view, and the caller's own list for the walk.
    auto* c = new MdCallee{static_cast<uint32_t>(md->callees.size() + 1), md, called, caller, 0, 0};
    md->callees.push_back(c);
    caller->callees.push_back(c);
    return c;
}

MdCallee* md_functionCalleeAt(Metadata* md, const MdFunction* f, uint32_t index) {
    if (!md || !owned(md, f)) return nullptr;
    // Unlike md_functionAt, an index past the end is recorded as an error here, so loops should be
    // bounded by md_functionCalleeCount.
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

// False means either a refused argument or a walk the callback stopped; a stop by itself sets no
// error code. Visited flags live in the temporary Walk, so a second call starts afresh.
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
    // Level ids come from a counter of their own, because the length of the list also includes
    // empty slots and so can't serve as a number.
    l->id = md->nextLevelId++;
    l->owner = md;
    l->mask = mask;
    md->levels[slot] = l;
    return l;
}

// Any nonzero mask is accepted here, but only the one slot that lowBit picks is looked at. For a
// question about several levels at once, use md_hasIntLevels.
MdIntLevel* md_findIntLevel(Metadata* md, uint32_t mask) {
    if (!md) return nullptr;
    if (mask == 0) return failNull<MdIntLevel>(md, MD_EMASK);
    uint32_t slot = lowBit(mask);
    return slot < md->levels.size() ? md->levels[slot] : nullptr;
}

// True as soon as one level of the mask is defined: 0x5 asks for slot 0 or slot 2. The kMaxLevels
// bound keeps the shift below from running past it on a longer list, as shifting by the width of
// the type or more is undefined.
bool md_hasIntLevels(Metadata* md, uint32_t mask) {
    if (!md) return false;
    for (size_t slot = 0; slot < md->levels.size() && slot < kMaxLevels; slot++)
        if ((mask & (1u << slot)) && md->levels[slot]) return true;
    return false;
}

MdIntLevel* md_intLevelAt(Metadata* md, uint32_t slot) {
    return md && slot < md->levels.size() ? md->levels[slot] : nullptr;
}

// Counts slots, including undefined ones, so md_intLevelAt may return null for an index below this
// count.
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

// Adds up the levels' own figures, each of which is the largest value set on one of its roots by
// md_rootSetHwStack. Levels with 3 and 5 give 8; empty slots are skipped.
uint32_t md_totalIntHwStack(Metadata* md) {
    if (!md) return 0;
    uint32_t sum = 0;
    for (const MdIntLevel* l : md->levels)
        if (l) sum += l->hwStack;
    return sum;
}

// A function is a root of a given level once, and a repeated call returns that record. The same
// function under another level gets its own record, so its stack figures are kept per level.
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

// The level keeps the largest value seen among its roots: roots with 4 and 7 leave it at 7. It is
// only raised here, so lowering a root from 7 to 2 changes the root but leaves the level at 7.
bool md_rootSetHwStack(Metadata* md, MdRoot* r, uint32_t levels) {
    if (!md || !owned(md, r)) return false;
    r->hwStack = levels;
    if (r->ilvl && r->ilvl->hwStack < levels) r->ilvl->hwStack = levels;
    return true;
}

bool md_rootSetSwStack(Metadata* md, MdRoot* r, uint32_t bytes) {
    if (!md || !owned(md, r)) return false;
    r->swStack = bytes;
    // Same rule as for the hardware stack: the level follows upwards only. The separate swAlloc
    // figure is not touched.
    if (r->ilvl && r->ilvl->swStack < bytes) r->ilvl->swStack = bytes;
    return true;
}

uint32_t md_rootHwStack(Metadata* md, const MdRoot* r) { return md && owned(md, r) ? r->hwStack : 0; }
uint32_t md_rootSwStack(Metadata* md, const MdRoot* r) { return md && owned(md, r) ? r->swStack : 0; }

bool md_rootWalk(Metadata* md, MdRoot* r, MdWalkFn fn, void* user) {
    if (!md || !owned(md, r)) return false;
    // A root without a function is reported with the same code as a missing callback, since there
    // is nothing to start the walk from.
    if (!fn || !r->function) return fail(md, MD_ENULL);
    return Walk(md, fn, user).run(r->function);
}

// Each root gets a walk with fresh visited flags, so a function reached from two roots is shown
// once for each. The callback must not add roots to this level: the loop holds iterators into the
// list, which growth would invalidate.
bool md_intLevelWalk(Metadata* md, MdIntLevel* l, MdWalkFn fn, void* user) {
    if (!md || !owned(md, l)) return false;
    for (MdRoot* r : l->roots)
        if (!md_rootWalk(md, r, fn, user)) return false;
    return true;
}

// Goes through the levels in slot order, skips empty slots and stops everything at the first
// false. As the loop iterates over md->levels directly, the callback must not add a level that
// makes this list grow.
bool md_walkAllRoots(Metadata* md, MdWalkFn fn, void* user) {
    if (!md) return false;
    for (MdIntLevel* l : md->levels)
        if (l && !md_intLevelWalk(md, l, fn, user)) return false;
    return true;
}
