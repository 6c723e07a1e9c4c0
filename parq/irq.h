// Interrupt specifiers: the words of an __interrupt group checked by a small
// state machine, the interrupt sources and vector-table base the driver
// names (--irq, --ivtbase), and the canonical text of a finished specifier.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct LexState;

// Where a specifier is in its word sequence.
enum IspStateCode : int {
    ISP_START = 0,
    ISP_AFTER_BASE = 1,
    ISP_IN_BASE = 2,
    ISP_AFTER_IRQ = 3,
    ISP_IN_IRQ = 4,
    ISP_FINISHED = 5,
};

// One interrupt specifier.
struct InterruptSpec {
    bool low = false;          // "low_priority" was given
    bool high = false;         // "high_priority" was given
    bool dflt = false;         // "default" was given inside the irq list
    std::set<uint64_t> irqs;   // IRQ numbers listed
    std::set<uint64_t> bases;  // vector-table base addresses listed
    uint32_t unique = 0;       // number in the order specifiers are made
    int state = ISP_START;     // IspStateCode
    unsigned irq_count = 0;    // entries added to the current irq list
    unsigned base_count = 0;   // entries added to the current base list
};

// The process-wide interrupt data: every specifier made (owned here), the
// device's sources by name, and the vector-table base.
struct IrqState {
    std::vector<std::unique_ptr<InterruptSpec>> made;  // every specifier, in order
    uint32_t next_unique = 0;                          // the next `unique`
    std::map<std::string, uint64_t> sources;           // source name to IRQ number
    std::set<uint64_t> known_irqs;                     // every IRQ a source names
    bool multi_vector = false;                         // set by the first --irq
    uint64_t ivt_base = 0;                             // --ivtbase, 0 when not given
    bool quiet = false;                                // words are fed again: no messages
};
// The run's interrupt data (one record; `irq_reset` starts it afresh).
IrqState& irq_state(LexState& ls);
void irq_reset(LexState& ls);

InterruptSpec* isp_new(LexState& ls);
// Nothing to do: specifiers live as long as the run (kept in `irqs.made`).
void isp_free(InterruptSpec* spec);
InterruptSpec* isp_copy(LexState& ls, const InterruptSpec* spec);
// Feeds one word; 0 when accepted, else the result code of the rejection
// (the messages are reported here; 2 is left to the attribute parser).
int isp_update(LexState& ls, InterruptSpec* spec, const std::string& word);
int isp_finish(LexState& ls, InterruptSpec* spec);
std::string isp_to_string(LexState& ls, const InterruptSpec* spec);
void isp_add_source(LexState& ls, uint64_t irq, const std::string& name);
void isp_set_base(LexState& ls, uint64_t address);
uint64_t isp_source_irq(const IrqState& state, const std::string& name);
bool isp_is_source(const IrqState& state, const std::string& name);
bool isp_is_empty(const InterruptSpec* spec);
// Bits: 1 conflicting priorities, 2 default differs, 4 irq sets differ,
// 8 base sets differ, 16 irq sets overlap, 32 base sets overlap.
unsigned isp_compare(const InterruptSpec* a, const InterruptSpec* b);
void isp_merge(InterruptSpec* a, const InterruptSpec* b);
void isp_trace(LexState& ls, const InterruptSpec* spec, const char* file, int line);

// The option texts: "--irq=" n "," name and "--ivtbase=" n. False (after
// a warning naming the option) when the text cannot define anything.
bool irq_option(LexState& ls, const char* text);
bool ivtbase_option(LexState& ls, const char* text);
