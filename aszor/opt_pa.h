// Procedural abstraction (--opt=space): repeated runs of instructions
// become one procedure and calls of it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "asmctx.h"

struct DevState;
struct asm_node;
struct asm_sym;

constexpr uint32_t kTextChains = 5003;  // chains of the interned node texts

// Work fields of one node during one pa_abstract.
struct PaNode {
    asm_node* node;
    const char* text;     // interned bare text, null when it is never compared by text
    uint32_t size;        // bytes (from the offsets of the last sizing)
    uint32_t signature;   // branch: distance | kind << 8 | sub-code << 16; else the text hash
    uint32_t refcount;    // on a boundary: branches landing on it
    int32_t first_ref;    // the first of them, -1 none
    int32_t target;       // on a local branch: the node it lands on, -1 when not in the list
    uint32_t seq_length;  // candidate run starting here: nodes, signature sum and hash
    uint32_t seq_sum;
    uint32_t seq_hash;
    bool boundary;  // control may enter here from elsewhere (a label, a skip landing)
    bool branch;    // goto, bra, ljmp or a skip
    bool label;
    bool ok;    // may be part of a run at all
    bool gone;  // taken out of the list by an abstraction
};

struct PaGroup {
    std::vector<uint32_t> members;  // start nodes of equal runs
    uint32_t ss_comlen = 0;         // bytes saved per replaced occurrence
    uint32_t length = 0;            // nodes
    uint32_t total = 0;             // saving of the whole group
    uint32_t serial = 0;
    int32_t reference = -1;  // the run that becomes the procedure
};

struct TextEntry {
    uint32_t hash;
    std::string text;
    TextEntry* next;
};

// The abstraction's record (AsmCtx::pa): counters and the work fields of
// the list being processed. Its construction is its reset.
struct PaState {
    uint32_t label_counter = 0;        // number of the last "PL" label made
    uint32_t group_serial = 0;         // running number of groups
    uint32_t overhead = 0;             // bytes of a call and a return
    std::vector<asm_sym*> psects;      // the list being processed
    std::vector<asm_sym*> homes;       // psects that received procedures
    std::vector<PaNode> nodes;         // work fields, in list order
    std::vector<uint32_t> candidates;  // starts of candidate runs
    std::vector<PaGroup> groups;
    std::array<TextEntry*, kTextChains> chains{};  // interned texts by hash
    std::deque<TextEntry> texts;
    // bytes each psect of the list may hold at most: its size at the last
    // sizing, moved by every abstraction done since
    std::unordered_map<const asm_sym*, int64_t> bytes;
};


// Whether a psect joins the general list of procedural abstraction.
bool pa_candidate(const DevState& dev, asm_sym* psect);

// One list at a time: pa_init starts it, pa_add_psect adds its psects and
// pa_abstract shares the runs found within it. Afterwards the psects that
// received procedures are returned by pa_homes.
void pa_init(PaState& st, const DevState& dev);
void pa_add_psect(PaState& st, asm_sym* psect);
void pa_abstract(AsmCtx& cx);
const std::vector<asm_sym*>& pa_homes(const PaState& st);

// Abstracts within one list of psects; the psects that received procedures
// are added to `opt_list` (each once).
void pa_run(AsmCtx& cx, const std::vector<asm_sym*>& psects, std::vector<asm_sym*>* opt_list);

// The hash of a node text: CRC-32 (reflected 0xEDB88320) started at all
// ones and not inverted at the end, so that the empty text is 0xFFFFFFFF.
uint32_t pa_text_hash(std::string_view text);
// The same register run on over further bytes.
uint32_t pa_crc_update(uint32_t crc, const void* bytes, size_t count);
