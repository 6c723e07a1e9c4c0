// The linker's symbol file read into three tables: the global symbols, the
// bounds of psects that have bound symbols (__L, __H, __B), and the functions
// that have an end label (__end_of), with a filtered iterator over the names.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alert.h"
#include "alloc.h"
#include "hash.h"
#include "reports.h"
#include "strcache.h"

namespace {
// Turns a linker symbol file into lookup tables held in one shared state, symt. read_symbol_file
// feeds the lines of the symbols section to symbol_line, which stores the symbol, passes it to
// update_psects and starts a function record for an end label. Once the file is read, the name
// list is rebuilt and functions get their start addresses, so both depend on a successful read.
// Lookups of unknown names give 0 or null. The tables own their records while the names come from
// the string cache, so symt_reset invalidates record pointers handed out before it.
struct SymtPsect {
    const char* name;
    uint64_t low;
    uint64_t size;
    uint32_t state;  // 0 none, 1 low seen first, 2 high seen first
};

// Reading starts in symbols; a %segments or %locals line leaves it, and ordinary lines under the
// other two are skipped.
enum class Section { symbols, segments, locals };

struct SymtState {
    HashTable* symbols = nullptr;   // name -> SymtSymbol*
    HashTable* psects = nullptr;    // psect name -> SymtPsect*
    Vector* names = nullptr;        // symbol names in table order (iteration order)
    Vector* functions = nullptr;    // SymtFunction*, file order
    Section section = Section::symbols;
    int64_t position = -1;          // iterator: index of the last name handed out
    int iter_state = 0;             // 0 fresh, 1 in progress, 2 finished
    // Null lets every name through. symt_reset clears it, so a filter has to be set after a reset.
    symt_filter_fn filter = nullptr;
};
SymtState symt;

// Callback for hash_forEach: frees the record only, because the key is a cached string.
int free_value(void*, const void*, void* value) {
    std::free(value);
    return 0;
}

// Leaves the pointers in symt dangling, so the caller must replace the state at once, as
// symt_reset does.
void free_tables() {
    if (symt.symbols) {
        hash_forEach(symt.symbols, nullptr, free_value);
        hash_destroy(symt.symbols);
    }
    if (symt.psects) {
        hash_forEach(symt.psects, nullptr, free_value);
        hash_destroy(symt.psects);
    }
    if (symt.functions) {
        for (uint32_t i = 0; i < vec_size(symt.functions); i++) std::free(vec_elementAt(symt.functions, i));
        vec_destroy(symt.functions);
    }
    if (symt.names) vec_destroy(symt.names);
}

bool is_word_sep(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A run of separators counts as one and '\r' is among them, so a blank line gives no words and a
// CRLF ending does not stick to the last word.
std::vector<std::string> split_words(const std::string& line) {
    std::vector<std::string> w;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_word_sep(line[i])) i++;
        size_t b = i;
        while (i < line.size() && !is_word_sep(line[i])) i++;
        if (i > b) w.push_back(line.substr(b, i - b));
    }
    return w;
}

// A load-address word: an optional "-", then hexadecimal digits only.
bool is_hex_word(const std::string& w) {
    size_t i = (!w.empty() && w[0] == '-') ? 1 : 0;
    // An empty word or a lone "-" has no digits and is refused.
    if (i >= w.size()) return false;
    for (; i < w.size(); i++)
        if (!std::isxdigit(static_cast<unsigned char>(w[i]))) return false;
    return true;
}

uint64_t hex_value(const std::string& w) { return std::strtoull(w.c_str(), nullptr, 16); }

// The sign is applied in 64-bit unsigned arithmetic: "-10" gives 0xFFFFFFFFFFFFFFF0, so adding it
// to an address subtracts 16.
uint64_t signed_hex_value(const std::string& w) {
    if (!w.empty() && w[0] == '-') return uint64_t(0) - std::strtoull(w.c_str() + 1, nullptr, 16);
    return hex_value(w);
}

// Works out a psect's size from two bounds that may come in either order; whichever comes second
// does the subtraction. Low 0x100 and high 0x180 give 0x80 both ways. A __B symbol only makes the
// psect known.
void update_psects(SymtSymbol* sym) {
    const char* n = sym->name;
    if (std::strncmp(n, "__L", 3) != 0 && std::strncmp(n, "__H", 3) != 0 && std::strncmp(n, "__B", 3) != 0) return;
    sym->load = 0;
    const char* pname = cache_string(n + 3);
    SymtPsect* ps = static_cast<SymtPsect*>(hash_lookup(symt.psects, pname));
    if (!ps) {
        // state and size are read below without being set first, so the record has to start
        // zeroed.
        ps = static_cast<SymtPsect*>(checked_calloc(sizeof(SymtPsect)));
        ps->name = pname;
        if (!hash_insert(symt.psects, pname, ps)) {
            alert_printf("Error (update_psects): couldn't add psect (%s)", pname);
            std::free(ps);
            return;
        }
    }
    if (n[2] == 'L') {
        ps->low = sym->value;
        if (ps->state == 2)
            ps->size = ps->size - ps->low;
        else if (ps->state == 1)
            alert_printf("Error (update_psects): found two low psect symbols for %s", pname);
        else
            ps->state = 1;
    } else if (n[2] == 'H') {
        // With no low bound seen yet, size temporarily holds the raw high address, and state 2
        // tells the low branch to subtract from it.
        ps->size = sym->value;
        if (ps->state == 1)
            ps->size = ps->size - ps->low;
        else if (ps->state == 2)
            alert_printf("Error (update_psects): found two high psect symbols for %s", pname);
        else
            ps->state = 2;
    }
}

// The columns are name, hex value, optional hex load address and psect. In "_main 7F0 -10 text"
// the third word is hex, so load is -16 and the psect is the fourth word; in "_main 7F0 text" the
// psect is the third word and load is left unset.
void symbol_line(const std::vector<std::string>& w) {
    SymtSymbol* sym = static_cast<SymtSymbol*>(checked_calloc(sizeof(SymtSymbol)));
    sym->name = cache_string(w[0].c_str());
    if (w.size() > 1) sym->value = hex_value(w[1]);
    size_t psect_at = 2;
    if (w.size() > 2 && is_hex_word(w[2])) {
        sym->load = signed_hex_value(w[2]);
        psect_at = 3;
    }
    if (w.size() > psect_at) sym->psect = cache_string(w[psect_at].c_str());
    // The first definition stays in the table. The refused record belongs to no table and is freed
    // below.
    if (!hash_insert(symt.symbols, sym->name, sym)) {
        alert_printf("Error (process_line): symbol (%s) redefined in file", sym->name);
        // A repeated bound symbol is still a psect bound, so that the
        // inconsistency is reported too.
        update_psects(sym);
        std::free(sym);
        return;
    }
    update_psects(sym);
    if (std::strncmp(sym->name, "__end_of", 8) == 0) {
        // "__end_of_main" yields the function "_main". Only its end is known here, because the
        // function's own symbol may come later in the file; read_symbol_file fills in start and
        // load.
        SymtFunction* f = static_cast<SymtFunction*>(checked_calloc(sizeof(SymtFunction)));
        f->name = cache_string(sym->name + 8);
        f->psect = sym->psect;
        f->module = "";
        f->end = sym->value;
        vec_add(symt.functions, f);
    }
}
}  // namespace

void symt_reset() {
    free_tables();
    symt = SymtState{};
    symt.symbols = hash_new(2777, hash_string, hash_strcmp);
    symt.psects = hash_new(277, hash_string, hash_strcmp);
    symt.functions = vec_new();
}

// Returns 1 when the file was read, 0 when the path is null or cannot be opened. Tables are
// created on first use but not emptied, so symbols of a second file join those already there.
int read_symbol_file(const char* path) {
    if (!symt.symbols) symt_reset();
    FILE* in = path ? std::fopen(path, "r") : nullptr;
    if (!in) return 0;
    std::string line;
    for (int c;;) {
        line.clear();
        while ((c = std::fgetc(in)) != EOF && c != '\n') line.push_back(char(c));
        if (line.empty() && c == EOF) break;
        // 1. The first word decides the kind of the line.
        std::vector<std::string> w = split_words(line);
        if (!w.empty()) {
            if (w[0].compare(0, 9, "%segments") == 0)
                symt.section = Section::segments;
            else if (w[0].compare(0, 7, "%locals") == 0)
                symt.section = Section::locals;
            else if (symt.section == Section::symbols)
                symbol_line(w);
        }
        // A last line without a newline has been processed by now, so the loop can stop.
        if (c == EOF) break;
    }
    std::fclose(in);
    // 5. The name vector, and each function's start from its own symbol.
    if (symt.names) vec_destroy(symt.names);
    symt.names = hash_keys(symt.symbols);
    for (uint32_t i = 0; i < vec_size(symt.functions); i++) {
        SymtFunction* f = static_cast<SymtFunction*>(vec_elementAt(symt.functions, i));
        const SymtSymbol* s = static_cast<SymtSymbol*>(hash_lookup(symt.symbols, f->name));
        // A function that has an end label but no symbol of its own gets 0 for both addresses.
        f->start = s ? s->value : 0;
        f->load = s ? s->load : 0;
    }
    return 1;
}

// Command 0 rewinds; command 1 hands out the next name the filter accepts, or null at the end.
// Once finished it keeps returning null until command 0, so each new walk starts with a rewind.
const char* symt_iterate(int command) {
    if (command == 0) {
        symt.position = -1;
        symt.iter_state = 0;
        return nullptr;
    }
    if (command != 1) {
        alert_printf("Unknown iterator command (%d)", command);
        return nullptr;
    }
    uint32_t n = symt.names ? vec_size(symt.names) : 0;
    if (n == 0 || symt.iter_state == 2) return nullptr;
    symt.iter_state = 1;
    while (uint64_t(symt.position + 1) < n) {
        symt.position++;
        const char* name = static_cast<const char*>(vec_elementAt(symt.names, uint32_t(symt.position)));
        // Set before the filter is asked, so the walk is finished whether the last name is
        // accepted or not.
        if (uint64_t(symt.position + 1) == n) symt.iter_state = 2;
        if (!symt.filter || symt.filter(name)) return name;
    }
    symt.iter_state = 2;
    return nullptr;
}

// Both setters write the same field, so the later call replaces the earlier filter.
void symt_set_filter(symt_filter_fn filter) { symt.filter = filter; }
void symt_set_psect_filter(symt_filter_fn filter) { symt.filter = filter; }

const SymtSymbol* symt_lookup(const char* name) {
    return (symt.symbols && name) ? static_cast<SymtSymbol*>(hash_lookup(symt.symbols, name)) : nullptr;
}

uint64_t symt_value(const char* name) {
    const SymtSymbol* s = symt_lookup(name);
    return s ? s->value : 0;
}

int symt_has_symbol(const char* name) { return symt_lookup(name) != nullptr; }

int symt_has_psect(const char* name) {
    return (symt.psects && name && hash_lookup(symt.psects, name)) ? 1 : 0;
}

// An unknown psect and an empty one both give 0; symt_has_psect tells them apart.
uint64_t symt_psect_size(const char* name) {
    const SymtPsect* p = (symt.psects && name) ? static_cast<SymtPsect*>(hash_lookup(symt.psects, name)) : nullptr;
    return p ? p->size : 0;
}

// Creates empty tables when nothing was read, so the caller gets a vector to walk. The tables keep
// ownership: records may be edited, as function_data_report does with module, but not freed.
Vector* symt_functions() {
    if (!symt.functions) symt_reset();
    return symt.functions;
}
