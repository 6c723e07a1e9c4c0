// Object and library reader: the records of every object module of a link
// (symbols, absolute definitions, function graph, psect bounds, range-check
// references), and the link order built from the module graph.
#include "obj.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "alert.h"
#include "alloc.h"
#include "app.h"
#include "arglist.h"
#include "dag.h"
#include "drvstate.h"
#include "family.h"
#include "fileid.h"
#include "hash.h"
#include "strcache.h"

namespace {

// Record types the reader handles; every other type from 1 to 23 is skipped.
enum : int { REC_RELOC = 3, REC_SYM = 4, REC_END = 6, REC_IDENT = 7, REC_FNINFO = 12, REC_DABS = 20, REC_PSECTBOUND = 23 };
constexpr int kLastRecordType = 23;
// A record body of this length or more does not fit the body buffer.
constexpr unsigned kLongRecord = 510;
constexpr uint32_t kPlaced = 0x1;  // node user flag: laid out already

struct ObjState {
    HashTable* symbols = nullptr;     // name -> ObjSymbol*, made with `ranges`
    HashTable* ranges = nullptr;      // name -> ObjRange*
    Vector* fncalls = nullptr;        // FnCall*, made on first use
    Vector* fnsizes = nullptr;        // FnSize*, made on first use
    DagUniverse* universe = nullptr;  // the module graph of order_objects
    uint8_t map32[4] = {0, 1, 2, 3};  // byte positions of a 32-bit field
    uint8_t map16[2] = {0, 1};        // byte positions of a 16-bit field
    uint8_t ident[6] = {};            // the first IDENT body, for comparison
    bool ident_taken = false;         // an IDENT has set the maps
    std::vector<ObjModule*> modules;  // every module read, for obj_reset
    std::set<std::pair<const ObjModule*, const ObjSymbol*>> referenced;  // pairs already in a referenced list
};
ObjState st;

void make_tables() {
    if (st.symbols) return;
    st.symbols = hash_new(199, hash_string, hash_strcmp);
    st.ranges = hash_new(199, hash_string, hash_strcmp);
}

ObjModule* new_module(const char* name, int is_library) {
    ObjModule* m = static_cast<ObjModule*>(checked_calloc(sizeof(ObjModule)));
    m->name = name;
    m->defined = is_library ? nullptr : vec_new();
    m->referenced = vec_new();
    m->is_library = is_library;
    if (!st.universe) st.universe = dag_new(nullptr);
    m->node = dag_add_node(st.universe, m);
    st.modules.push_back(m);
    return m;
}

// ---- one record body ------------------------------------------------------------
// Every read is checked against the body; an entry that runs past it marks
// the body bad and the record is reported as incomplete.
struct Body {
    const uint8_t* b;
    size_t len;
    size_t pos;
    int type;
    bool bad;

    bool has(size_t n) {
        if (bad || pos > len || len - pos < n) bad = true;
        return !bad;
    }
    bool at_end() const { return bad || pos >= len; }
    uint8_t u8() {
        if (!has(1)) return 0;
        return b[pos++];
    }
    uint64_t field(const uint8_t* map, int width) {
        if (!has(size_t(width))) return 0;
        uint64_t v = 0;
        for (int i = width - 1; i >= 0; i--) {
            size_t at = pos + map[i];
            if (at >= len) {
                bad = true;
                return 0;
            }
            v = v * 256 + b[at];
        }
        pos += size_t(width);
        return v;
    }
    uint32_t u16() { return uint32_t(field(st.map16, 2)); }
    uint32_t u32() { return uint32_t(field(st.map32, 4)); }
    void skip(size_t n) {
        if (has(n)) pos += n;
    }
    // A name ends at its NUL, or at the end of the body when it has none.
    const char* name() {
        if (bad) return "";
        if (pos > len) pos = len;
        const uint8_t* start = b + pos;
        const void* nul = std::memchr(start, 0, len - pos);
        size_t n = nul ? size_t(static_cast<const uint8_t*>(nul) - start) : len - pos;
        std::string text(reinterpret_cast<const char*>(start), n);
        pos += nul ? n + 1 : n;
        return cache_string(text.c_str());
    }
};

[[noreturn]] void incomplete(const Body& body) {
    alert_fatal(382 /* "incomplete record: type = %d, length = %d" */, body.type, int(body.len));
}

void add_reference(ObjModule* m, ObjSymbol* s) {
    if (st.referenced.insert({m, s}).second) vec_add(m->referenced, s);
}

void obj_ignore_record(Body&, ObjModule*) {}

void obj_ident(Body& body, ObjModule*) {
    if (!body.has(6)) incomplete(body);
    if (!st.ident_taken) {
        std::memcpy(st.ident, body.b, 6);
        // A position outside its field would read a neighbouring field.
        for (int i = 0; i < 4; i++) st.map32[i] = body.b[i] < 4 ? body.b[i] : uint8_t(i);
        for (int i = 0; i < 2; i++) st.map16[i] = body.b[4 + i] < 2 ? body.b[4 + i] : uint8_t(i);
        st.ident_taken = true;
        return;
    }
    for (int i = 0; i < 6; i++)
        if (body.b[i] != st.ident[i]) alert_raise(503 /* "ident records do not match" */);
}

void define(ObjSymbol* s, ObjModule* m, const char* psect, uint64_t value, uint64_t flags) {
    s->defined_by = m;
    s->psect = psect;
    s->value = value;
    s->flags = flags;
    vec_add(m->defined, s);
}

void obj_sym(Body& body, ObjModule* m) {
    while (!body.at_end()) {
        uint64_t value = body.u32();
        uint32_t flags = body.u16();
        const char* psect = body.name();
        if (body.at_end() && !body.bad) incomplete(body);  // the symbol name is missing
        const char* name = body.name();
        if (body.bad) incomplete(body);
        uint32_t type = flags & 0xF;
        if (!(flags & 0x10) || (type != 0 && type != 6)) continue;
        ObjSymbol* s = lookup_symbol(name);
        if (type == 0 && (s->flags & 6)) define(s, m, psect, value, flags & 0x1F);
    }
}

void obj_dabs(Body& body, ObjModule* m) {
    while (!body.at_end()) {
        body.u8();  // space
        uint64_t address = body.u32();
        body.u32();  // size
        if (body.at_end()) incomplete(body);
        const char* name = body.name();
        if (body.bad) incomplete(body);
        if (!*name) continue;
        ObjSymbol* s = lookup_symbol(name);
        if (s->flags & 6) define(s, m, cache_string(""), address, 0x10);
    }
}

void obj_fninfo(Body& body, ObjModule*) {
    while (!body.at_end()) {
        uint32_t type = body.u8();
        switch (type) {
        case 1: {
            const char* caller = body.name();
            const char* callee = body.name();
            if (body.bad) incomplete(body);
            if (!st.fncalls) st.fncalls = vec_new();
            FnCall* c = static_cast<FnCall*>(checked_calloc(sizeof(FnCall)));
            *c = {caller, callee};
            vec_add(st.fncalls, c);
            break;
        }
        case 5: {
            const char* name = body.name();
            uint32_t first = body.u32();
            uint32_t second = body.u32();
            if (body.bad) incomplete(body);
            if (!st.fnsizes) st.fnsizes = vec_new();
            FnSize* f = static_cast<FnSize*>(checked_calloc(sizeof(FnSize)));
            *f = {name, first, second};
            vec_add(st.fnsizes, f);
            break;
        }
        case 2: case 9:
            body.name();
            body.name();
            break;
        case 3:
            body.name();
            body.u16();
            break;
        case 4: case 6: case 7: case 8:
            body.name();
            break;
        default:
            alert_fatal(375 /* "unknown FNREC type \"%u\"" */, type);
        }
        if (body.bad) incomplete(body);
    }
}

void obj_psectbound(Body& body, ObjModule*) {
    uint8_t name_at = body.u8();
    uint64_t flags = body.u16();
    uint64_t start = body.u32();
    uint64_t end = body.u32();
    if (body.bad || name_at >= body.len) incomplete(body);
    body.pos = name_at;
    const char* psect = body.name();
    const char* cls = body.at_end() ? nullptr : body.name();
    // Bounds that end before they start cover nothing.
    note_range(psect, cls, flags, start, end >= start ? end - start : 0);
}

void note_psect(const char* psect, uint64_t flags) { note_range(psect, nullptr, flags, 0, 0); }

// One complex expression; returns at its end node.
void walk_expression(Body& body, ObjModule* m) {
    const char* last_psect = nullptr;
    bool referencing = false;
    for (;;) {
        if (body.at_end()) incomplete(body);  // no end node
        uint8_t code = body.u8();
        switch (code) {
        case 0: case 18:
            return;
        case 1: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 13: case 14:
        case 15: case 17: case 21: case 22: case 23:
            break;
        case 2:
            if (last_psect) note_psect(last_psect, 0x100000);
            break;
        case 3:
            body.skip(4);
            break;
        case 16:
            last_psect = body.name();
            note_psect(last_psect, 0x200000);
            break;
        case 19:
            body.name();
            referencing = true;
            break;
        case 32: {
            const char* name = body.name();
            if (referencing && !body.bad) add_reference(m, lookup_symbol(name));
            break;
        }
        case 20: case 80: case 96: case 144: case 160:
            body.name();
            break;
        default:
            alert_raise(512 /* "unknown complex operator 0x%X" */, unsigned(code));
            break;
        }
        if (body.bad) incomplete(body);
    }
}

void obj_reloc(Body& body, ObjModule* m) {
    while (!body.at_end()) {
        body.skip(2);  // offset
        uint8_t kind_size = body.u8();
        if (body.bad) incomplete(body);
        if (kind_size < 0xF0 && ((kind_size >> 4) | 4) != 7) body.name();
        else walk_expression(body, m);
        if (body.bad) incomplete(body);
    }
}

using RecordHandler = void (*)(Body&, ObjModule*);
// The handlers by record type, 0 to 23.
const RecordHandler objtab[kLastRecordType + 1] = {
    obj_ignore_record, obj_ignore_record, obj_ignore_record, obj_reloc,         obj_sym,
    obj_ignore_record, obj_ignore_record, obj_ident,         obj_ignore_record, obj_ignore_record,
    obj_ignore_record, obj_ignore_record, obj_fninfo,        obj_ignore_record, obj_ignore_record,
    obj_ignore_record, obj_ignore_record, obj_ignore_record, obj_ignore_record, obj_ignore_record,
    obj_dabs,          obj_ignore_record, obj_ignore_record, obj_psectbound,
};

// Reads up to `n` bytes within the `left` bytes the module may still use.
size_t read_limited(FILE* in, void* to, size_t n, uint64_t* left) {
    size_t want = n <= *left ? n : size_t(*left);
    size_t got = std::fread(to, 1, want, in);
    *left -= got;
    return got;
}

// Reads the records of one module; a library member stops at the end of
// its body, so that a member without its END record cannot read the next.
ObjModule* read_module_within(FILE* in, const char* name, uint64_t left) {
    make_tables();
    ObjModule* m = new_module(name, 0);
    uint8_t body[512];
    for (;;) {
        uint8_t head[3];
        if (read_limited(in, head, 3, &left) != 3) {
            alert_raise(505 /* "no end record found inobject file" */);
            break;
        }
        unsigned length = head[0] | unsigned(head[1]) << 8;
        int type = head[2];
        if (type == 0 || type > kLastRecordType) alert_fatal(380 /* "unknown record type (%d)" */, type);
        if (length >= kLongRecord) {
            alert_raise(506 /* "object file record too long: %d+%d" */, 3, int(length));
            // Stepped over: its body would not fit the body buffer.
            size_t skipped = 0;
            while (skipped < length) {
                size_t n = read_limited(in, body, std::min<size_t>(sizeof body, length - skipped), &left);
                if (n == 0) break;
                skipped += n;
            }
            if (skipped < length) {
                alert_raise(1044 /* "end of file encountered" */);
                break;
            }
            if (type == REC_END) break;
            continue;
        }
        if (read_limited(in, body, length, &left) != length) {
            alert_raise(1044 /* "end of file encountered" */);
            break;
        }
        Body b{body, length, 0, type, false};
        objtab[type](b, m);
        if (type == REC_END) break;
    }
    return m;
}

bool ends_with_parq(const char* name) {
    size_t n = std::strlen(name);
    return n >= 5 && strcasecmp(name + n - 5, ".parq") == 0;
}

int out_arcs(const DagNode* n) { return int(vec_size(n->arcs)); }

}  // namespace

ObjSymbol* lookup_symbol(const char* name) {
    make_tables();
    const char* key = cache_string(name);
    ObjSymbol* s = static_cast<ObjSymbol*>(hash_lookup(st.symbols, key));
    if (s) return s;
    s = static_cast<ObjSymbol*>(checked_calloc(sizeof(ObjSymbol)));
    s->name = key;
    s->psect = cache_string("");
    s->flags = 0x16;
    hash_insert(st.symbols, key, s);
    return s;
}

void note_range(const char* name, const char* class_name, uint64_t flags, uint64_t start, uint64_t size) {
    make_tables();
    const char* key = cache_string(name);
    ObjRange* r = static_cast<ObjRange*>(hash_lookup(st.ranges, key));
    if (!r) {
        r = static_cast<ObjRange*>(checked_calloc(sizeof(ObjRange)));
        *r = {key, class_name ? cache_string(class_name) : nullptr, flags, start, size};
        hash_insert(st.ranges, key, r);
        return;
    }
    r->flags |= flags;
    if ((flags & 0xC0) == 0xC0) {  // overlaid absolute: the cover of both
        uint64_t lo = std::min(r->start, start);
        uint64_t hi = std::max(r->start + r->size, start + size);
        r->start = lo;
        r->size = hi - lo;
    } else if (flags & 0x40) {  // overlaid: the larger
        r->size = std::max(r->size, size);
    } else {
        r->size += size;
    }
}

ObjModule* read_object_module(FILE* in, const char* name) { return read_module_within(in, name, UINT64_MAX); }

ObjModule* read_library(FILE* in, const char* path) {
    uint8_t header[4];
    if (std::fread(header, 1, 4, in) != 4) alert_fatal(300 /* "unexpected end of file" */);
    const size_t dir_size = header[0] | size_t(header[1]) << 8;
    const unsigned count = header[2] | unsigned(header[3]) << 8;
    std::vector<uint8_t> dir(dir_size);
    if (dir_size && std::fread(dir.data(), 1, dir_size, in) != dir_size) alert_fatal(300 /* "unexpected end of file" */);
    ObjModule* lib = new_module(path, 1);
    uint64_t body_at = 4 + dir_size;
    size_t pos = 0;
    // An entry, its name or its symbols running past the directory: the
    // directory is short for its count.
    auto name_end = [&](size_t from) {
        const void* nul = from < dir_size ? std::memchr(dir.data() + from, 0, dir_size - from) : nullptr;
        if (!nul) alert_fatal(300 /* "unexpected end of file" */);
        return size_t(static_cast<const uint8_t*>(nul) - dir.data());
    };
    for (unsigned i = 0; i < count; i++) {
        if (dir_size - pos < 12) alert_fatal(300 /* "unexpected end of file" */);
        const uint8_t* e = dir.data() + pos;
        const unsigned symbols = e[2] | unsigned(e[3]) << 8;
        const uint64_t size = e[4] | uint64_t(e[5]) << 8 | uint64_t(e[6]) << 16 | uint64_t(e[7]) << 24;
        const size_t end = name_end(pos + 12);
        const char* name = cache_string(reinterpret_cast<const char*>(dir.data() + pos + 12));
        if (!ends_with_parq(name)) {
            if (fseeko(in, off_t(body_at), SEEK_SET) != 0) alert_fatal(300 /* "unexpected end of file" */);
            ObjModule* m = read_module_within(in, name, size);
            m->library = lib;
        }
        body_at += size;
        pos = end + 1;
        for (unsigned k = 0; k < symbols; k++) {
            if (pos >= dir_size) alert_fatal(300 /* "unexpected end of file" */);
            pos = name_end(pos + 1) + 1;
        }
    }
    return lib;
}

void read_object_file(const char* path, Vector* libraries) {
    FILE* in = std::fopen(path, "rb");
    if (!in) alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "object", path);
    const FileKind kind = fileid(path);
    if (kind & (FID_LIBRARY | FID_OBJECT_LIB)) vec_add(libraries, read_library(in, path));
    else read_object_module(in, path);
    std::fclose(in);
}

int library_reorder(const char* library, Vector* names) {
    arglist* a = arglist_new(PASS_STOWR);
    arglist_add(a, "o");
    arglist_add(a, library);
    for (uint32_t i = 0; i < vec_size(names); i++) arglist_add(a, static_cast<const char*>(vec_elementAt(names, i)));
    return run_pass(a);
}

namespace {

void read_all(Vector* paths, Vector* libraries) {
    if (!st.universe) st.universe = dag_new(nullptr);
    for (uint32_t i = 0; i < vec_size(paths); i++)
        read_object_file(static_cast<const char*>(vec_elementAt(paths, i)), libraries);
}

void reserve_ranges() {
    Vector* ranges = object_ranges();
    for (uint32_t i = 0; i < vec_size(ranges); i++) {
        const ObjRange* r = static_cast<ObjRange*>(vec_elementAt(ranges, i));
        const ObjectRange range{r->name, r->class_name, uint32_t(r->flags), r->start, r->size};
        reserve_object_range(&range);
    }
    vec_destroy(ranges);
}

void add_reference_arcs() {
    Vector* nodes = dag_nodes(st.universe);
    for (uint32_t i = 0; i < vec_size(nodes); i++) {
        DagNode* n = static_cast<DagNode*>(vec_elementAt(nodes, i));
        ObjModule* m = static_cast<ObjModule*>(n->data);
        if (m->is_library) continue;
        for (uint32_t k = 0; k < vec_size(m->referenced); k++) {
            const ObjSymbol* s = static_cast<ObjSymbol*>(vec_elementAt(m->referenced, k));
            if (s->defined_by && s->defined_by != m) dag_add_arc(n, s->defined_by->node, 0, 1, 0);
        }
    }
}

// More out-arcs first; equal counts, the later-made node first.
std::vector<DagNode*> sorted_nodes() {
    Vector* nodes = dag_nodes(st.universe);
    std::vector<DagNode*> v;
    for (uint32_t i = 0; i < vec_size(nodes); i++) v.push_back(static_cast<DagNode*>(vec_elementAt(nodes, i)));
    std::sort(v.begin(), v.end(), [](const DagNode* a, const DagNode* b) {
        if (out_arcs(a) != out_arcs(b)) return out_arcs(a) > out_arcs(b);
        return a->serial > b->serial;
    });
    return v;
}

void take(ObjModule* m, Vector* output) {
    if (m->library) vec_add(m->library->referenced, m->name);
    else vec_add(output, m->name);
}

// Groups of modules joined by keyed references, each with its most
// connected modules in the middle.
void lay_out_groups(const std::vector<DagNode*>& sorted, Vector* output) {
    for (DagNode* n : sorted) {
        const ObjModule* m = static_cast<ObjModule*>(n->data);
        if ((n->user_flags & kPlaced) || m->is_library || out_arcs(n) == 0) continue;
        Vector* order = dag_order(n, 2, 0);
        std::vector<DagNode*> reach;
        for (uint32_t i = 0; i < vec_size(order); i++) reach.push_back(static_cast<DagNode*>(vec_elementAt(order, i)));
        vec_destroy(order);
        std::stable_sort(reach.begin(), reach.end(),
                         [](const DagNode* a, const DagNode* b) { return out_arcs(a) > out_arcs(b); });
        std::deque<ObjModule*> group;
        bool front = true;
        for (DagNode* r : reach) {
            if (r->user_flags & kPlaced) continue;
            r->user_flags |= kPlaced;
            ObjModule* rm = static_cast<ObjModule*>(r->data);
            if (front) group.push_front(rm);
            else group.push_back(rm);
            front = !front;
        }
        for (ObjModule* g : group) take(g, output);
    }
}

void lay_out_rest(const std::vector<DagNode*>& sorted, Vector* output) {
    for (DagNode* n : sorted) {
        ObjModule* m = static_cast<ObjModule*>(n->data);
        if ((n->user_flags & kPlaced) || m->is_library) continue;
        n->user_flags |= kPlaced;
        if (!m->library) vec_add(output, m->name);
    }
}

void finish_list(Vector* paths, Vector* output, Vector* libraries) {
    vec_removeAll(paths);
    vec_addAll(paths, output);
    for (uint32_t i = 0; i < vec_size(libraries); i++) {
        ObjModule* lib = static_cast<ObjModule*>(vec_elementAt(libraries, i));
        if (vec_size(lib->referenced)) library_reorder(lib->name, lib->referenced);
        vec_add(paths, lib->name);
    }
}

}  // namespace

void order_objects(Vector* paths) {
    Vector* libraries = vec_new();
    Vector* output = vec_new();
    read_all(paths, libraries);
    reserve_ranges();
    add_reference_arcs();
    const std::vector<DagNode*> sorted = sorted_nodes();
    lay_out_groups(sorted, output);
    lay_out_rest(sorted, output);
    finish_list(paths, output, libraries);
    vec_destroy(output);
    vec_destroy(libraries);
}

Vector* object_symbols() {
    make_tables();
    return hash_values(st.symbols);
}

Vector* object_ranges() {
    make_tables();
    return hash_values(st.ranges);
}

Vector* object_fncalls() {
    if (!st.fncalls) st.fncalls = vec_new();
    return st.fncalls;
}

Vector* object_fnsizes() {
    if (!st.fnsizes) st.fnsizes = vec_new();
    return st.fnsizes;
}

void obj_reset() {
    auto free_values = [](HashTable* t) {
        if (!t) return;
        Vector* v = hash_values(t);
        for (uint32_t i = 0; i < vec_size(v); i++) std::free(vec_elementAt(v, i));
        vec_destroy(v);
        hash_destroy(t);
    };
    free_values(st.symbols);
    free_values(st.ranges);
    for (Vector* list : {st.fncalls, st.fnsizes}) {
        if (!list) continue;
        for (uint32_t i = 0; i < vec_size(list); i++) std::free(vec_elementAt(list, i));
        vec_destroy(list);
    }
    for (ObjModule* m : st.modules) {
        if (m->defined) vec_destroy(m->defined);
        vec_destroy(m->referenced);
        std::free(m);
    }
    if (st.universe) dag_destroy(st.universe);
    st = ObjState{};
}
