// Symbol scans of object and p-code modules for the library directory.
#include "symscan.h"

#include <cstring>
#include <unordered_map>

#include "objbody.h"
#include "objrec.h"

namespace {

// Symbol table of the module being scanned: names in order, each once; a
// name seen again as a definition becomes one.
struct SymbolTable {
    // Points at the result's own symbol vector, so every name added is already in the caller's
    // list, even if the scan fails later.
    std::vector<LibSymbol>* list;
    // Maps a name to its position in the list. Positions stay right because the list only grows
    // during a scan, while pointers would break when the vector reallocates.
    std::unordered_map<std::string, size_t> index;
};

// Returns false only when a new name meets a full list. The lookup comes before the limit check,
// so a repeated name is still accepted with SCAN_MAX_SYMBOLS names held.
bool table_add(SymbolTable& t, std::string_view name, uint8_t type) {
    std::string key(name);
    auto it = t.index.find(key);
    if (it != t.index.end()) {
        if (type == LIB_SYM_DEFINED) (*t.list)[it->second].type = LIB_SYM_DEFINED;
        return true;
    }
    if (t.list->size() >= SCAN_MAX_SYMBOLS) return false;
    // The index copies the key first; the push below then moves it away.
    t.index.emplace(key, t.list->size());
    t.list->push_back({type, std::move(key)});
    return true;
}

ScanStatus malformed(ScanResult* out, std::string reason) {
    out->reason = std::move(reason);
    return SCAN_MALFORMED;
}

// The reason for a body shorter than its record type needs.
const char* incomplete_text(uint8_t type) {
    switch (type) {
    case OBJ_SYM:
        return "incomplete symbol record";
    case OBJ_DABS:
        return "incomplete dabs record";
    case OBJ_IDENT:
        return "incomplete ident record";
    default:
        return "incomplete record";
    }
}

// Keeps two copies of the maps: `run` holds the first ones seen, for comparison across modules,
// and `order` holds the ones used to decode this module's later records.
ScanStatus ident_record(const ObjRecord& rec, ScanRunState& run, ObjOrder* order, ScanResult* out) {
    if (rec.length < 6) return malformed(out, "incomplete ident record");
    if (run.haveIdent && memcmp(run.maps, rec.body, 6) != 0) return malformed(out, "ident records do not match");
    if (!run.haveIdent) {
        memcpy(run.maps, rec.body, 6);
        run.haveIdent = true;
    }
    memcpy(order->map32, rec.body, 4);
    memcpy(order->map16, rec.body + 4, 2);
    return SCAN_OK;
}

ScanStatus sym_record(const ObjRecord& rec, const ObjOrder& order, SymbolTable& t, ScanResult* out) {
    ObjCursor c = objcur_make(rec.body, rec.length, order);
    ObjSym s;
    while (objbody_symNext(c, &s)) {
        // Only global symbols of these three types enter the list; any other is skipped without
        // ending the scan.
        unsigned type = s.flags & OBJ_SYM_TYPEMASK;
        if (!(s.flags & OBJ_SYM_GLOBAL) ||
            !(type == LIB_SYM_DEFINED || type == LIB_SYM_COMMON || type == LIB_SYM_UNDEFINED))
            continue;
        if (!table_add(t, s.name, static_cast<uint8_t>(type))) return SCAN_TOO_MANY;
    }
    // The loop stops both at the end of the body and at a damaged entry; `bad` tells them apart.
    return c.bad ? malformed(out, "incomplete symbol record") : SCAN_OK;
}

ScanStatus dabs_record(const ObjRecord& rec, const ObjOrder& order, SymbolTable& t, ScanResult* out) {
    ObjCursor c = objcur_make(rec.body, rec.length, order);
    ObjDabs d;
    while (objbody_dabsNext(c, &d)) {
        // A name from a DABS record counts as a definition, so it also turns an earlier undefined
        // entry into a defined one.
        if (!d.name.empty() && !table_add(t, d.name, LIB_SYM_DEFINED)) return SCAN_TOO_MANY;
    }
    return c.bad ? malformed(out, "incomplete dabs record") : SCAN_OK;
}

std::vector<std::string> tokens_of(const std::string& line) {
    std::vector<std::string> t;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\n')) i++;
        size_t b = i;
        while (i < line.size() && !(line[i] == ' ' || line[i] == '\t' || line[i] == '\n')) i++;
        // Nothing is pushed when only blanks were left, so a line of blanks gives an empty list.
        if (i > b) t.push_back(line.substr(b, i - b));
    }
    return t;
}

// One "[v" record: a public definition, a pending name (an external
// declaration whose "[i" initialiser may follow), or nothing.
bool pcode_var(const std::vector<std::string>& t, SymbolTable& table, std::string* pending) {
    if (t.size() < 7) return true;
    // The count field; an array's "-> N type" puts the count after the arrow
    // and one more token before the storage field.
    bool array = t[5] == "->";
    // For example, in "[v _a x y z 1 e" the count is token 5 and the storage token 6; in "[v _a x
    // y z -> 0 t e" they are tokens 6 and 8. The length check above covers just the first form,
    // hence the second check.
    size_t countAt = array ? 6 : 5, storageAt = array ? 8 : 6;
    if (storageAt >= t.size()) return true;
    const std::string& count = t[countAt];
    if (t[storageAt][0] != 'e') return true;
    const std::string& name = t[1];
    // A count not starting with 0, or a name starting with $, is a definition at once. Otherwise
    // the name waits in `pending`, which holds one name: a later one replaces it.
    if (count[0] != '0' || name[0] == '$') return table_add(table, name, LIB_SYM_DEFINED);
    *pending = name;
    return true;
}

}  // namespace

ScanStatus symscan_object(FILE* fp, ScanRunState& run, ScanResult* out) {
    SymbolTable t{&out->symbols, {}};
    // The list must start empty, because the new table's index is empty and stores list positions.
    out->symbols.clear();
    out->size = 0;
    // Each module starts from the default order, which holds until its own IDENT is read.
    ObjOrder order = objrec_defaultOrder;
    ObjRecord rec;
    for (;;) {
        switch (objrec_read(fp, &rec, OBJ_BODY_WRITE_MAX)) {
        case OBJ_READ_OK:
            break;
        case OBJ_READ_EOF:
        case OBJ_READ_ERROR:
            return malformed(out, "no end record found");
        case OBJ_READ_SHORT_HEADER:
            return malformed(out, "incomplete record");
        case OBJ_READ_BAD_TYPE:
            return malformed(out, "unknown record type: " + std::to_string(rec.type));
        case OBJ_READ_TOO_LONG:
            return malformed(out, "record too long: 3+" + std::to_string(rec.length));
        case OBJ_READ_SHORT_BODY:
            return malformed(out, incomplete_text(rec.type));
        }
        // Counted before the type is looked at, so the END record and the types skipped below are
        // part of the size.
        out->size += OBJ_HEADER_SIZE + rec.length;
        ScanStatus st = SCAN_OK;
        switch (rec.type) {
        case OBJ_IDENT:
            st = ident_record(rec, run, &order, out);
            break;
        case OBJ_SYM:
            st = sym_record(rec, order, t, out);
            break;
        case OBJ_DABS:
            st = dabs_record(rec, order, t, out);
            break;
        case OBJ_END:
            return SCAN_OK;
        default:
            break;
        }
        if (st != SCAN_OK) return st;
    }
}

ScanStatus symscan_pcode(FILE* fp, ScanResult* out) {
    SymbolTable t{&out->symbols, {}};
    out->symbols.clear();
    out->size = 0;
    std::string pending, line;
    uint64_t size = 0;
    int c;
    bool more = true;
    while (more) {
        line.clear();
        while ((c = getc(fp)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
        // The newline counts only if one was read: "ab\ncd" gives 3 + 2 = 5 bytes. A last line
        // without a newline is still parsed, since `more` is tested after the body.
        size += line.size() + (c == '\n');
        more = c != EOF;
        std::vector<std::string> tok = tokens_of(line);
        if (tok.empty()) continue;
        if (tok[0] == "[v") {
            if (!pcode_var(tok, t, &pending)) return SCAN_TOO_MANY;
        } else if (tok[0] == "[i" && tok.size() >= 2 && !pending.empty() && tok[1] == pending) {
            // The name enters the list here, at its initialiser, not where it was declared;
            // without a matching "[i" it is never added.
            if (!table_add(t, pending, LIB_SYM_DEFINED)) return SCAN_TOO_MANY;
            pending.clear();
        }
    }
    // The sum is kept in 64 bits so that a size beyond the 32-bit field is caught rather than
    // wrapped.
    if (size > 0xFFFFFFFFu) return malformed(out, "module too large");
    out->size = static_cast<uint32_t>(size);
    return SCAN_OK;
}

// False for an empty list and for one holding only undefined symbols.
bool symscan_definesSomething(const std::vector<LibSymbol>& symbols) {
    for (const LibSymbol& s : symbols)
        if (s.type == LIB_SYM_DEFINED || s.type == LIB_SYM_COMMON) return true;
    return false;
}
