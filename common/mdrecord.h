// Program metadata records: the in-memory form of a metadata file, shared
// by the file module (common/mdfile: making, reading and writing it) and
// the queries above it (c/common/metadata). Nothing else includes this.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mdfile.h"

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

namespace mdrec {

constexpr char kMagic[8] = {'!', 'Q', 'V', 'T', 'M', 'E', 'T', 'A'};
constexpr char kGenTag[8] = {'G', 'E', 'N', 'A', 'T', 'T', 'R', 'S'};
constexpr char kPrfTag[8] = {'P', 'R', 'F', 'A', 'T', 'T', 'R', 'S'};
constexpr char kCalleeTag[8] = {'F', 'C', 'A', 'L', 'L', 'E', 'E', 'S'};
constexpr char kFunctionTag[8] = {'F', 'U', 'N', 'C', 'T', 'N', 'S', ' '};
constexpr char kRootTag[8] = {'I', 'N', 'T', 'R', 'O', 'O', 'T', 'S'};
constexpr char kLevelTag[8] = {'I', 'N', 'T', 'L', 'V', 'L', 'S', ' '};
constexpr uint32_t kMaxLevels = 32;  // one slot per bit of a 32-bit mask
constexpr size_t kTitleSize = 128;

inline bool fail(Metadata* md, uint32_t code) {
    md->error = code;
    return false;
}

inline bool oneBit(uint32_t mask) { return mask != 0 && (mask & (mask - 1)) == 0; }

inline uint32_t lowBit(uint32_t mask) {
    uint32_t n = 0;
    while (!(mask & 1u)) {
        mask >>= 1;
        n++;
    }
    return n;
}

// Adds a name (interned) with its value; a name already present keeps its
// first value and gives false.
bool insertAttr(AttrTable& t, const char* name, uint64_t value);
inline uint32_t attrCount(const AttrTable& t) { return static_cast<uint32_t>(t.index.size()); }
// Attributes in table order (chain by chain, then insertion order).
std::vector<const MdAttr*> attrsInOrder(const AttrTable& t);

inline uint32_t idOf(const MdFunction* f) { return f ? f->id : 0; }

}  // namespace mdrec
