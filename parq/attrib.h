// Attributes and named sections: the attribute specs the driver defines
// (-T), the instances an __attribute__ or __interrupt group makes, their
// placement on symbols, the "[t" records that carry them, and the sections
// of __section with their "[x" records.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct LexState;

struct Symbol;
struct TreeNode;
struct Vector;
struct InterruptSpec;

// Parameter types of a spec, with the letters that name them.
enum : int { AT_INT = 1, AT_STRING = 2, AT_IDENT = 3, AT_VOID = 4, AT_TOKENS = 5 };

struct AttrParam {
    int type = 0;           // AT_*
    bool optional = false;  // written with "." before the letter
};

// One attribute spec (one -T option, or the built-in __interrupt).
struct AttrSpec {
    std::string name;                        // as defined
    std::string stored;                      // "__" name "__", or the name when it begins with "_"
    std::vector<AttrParam> params;           // positional parameters
    std::vector<std::string> named_order;    // named parameters, in definition order
    std::map<std::string, AttrParam> named;  // named parameters by name (and "__" name "__")
    uint64_t qualifiers = 0;                 // the mask its "Q" word gives
    bool template_written = false;           // its "[t ~" record is in the file
    bool has_params() const { return !params.empty() || !named_order.empty(); }
};

// One value of a parameter.
struct AttrValue {
    int kind = 0;              // AT_*
    int64_t number = 0;        // AT_INT
    std::string text;          // AT_STRING, AT_TOKENS (one token each)
    Symbol* symbol = nullptr;  // AT_IDENT
};

// One use of an attribute.
struct Attribute {
    const AttrSpec* spec = nullptr;
    std::string name;                                                   // the stored name of its definition
    std::vector<std::vector<AttrValue>> values;                         // per positional parameter
    std::vector<std::pair<std::string, std::vector<AttrValue>>> named;  // named values, in order given
    uint64_t qualifiers = 0;                                            // from its definition
    uint32_t set_number = 0;                                            // "[t T" number
    InterruptSpec* isp = nullptr;                                       // __interrupt only
};

// A named section.
struct Section {
    uint32_t number = 0;  // from 1, in the order made
    std::string name;
    bool written = false;  // its "[x" record is in the file
};

// The two places a declaration names a section: its specifiers, and the
// declarator being read.
struct SectionSlots {
    Section* entry[2] = {nullptr, nullptr};
};

// The run's attributes and sections. Instances, specs and sections are
// owned here for the whole run; symbol vectors point at them.
struct AttribState {
    std::vector<std::unique_ptr<AttrSpec>> specs;     // every spec defined
    std::map<std::string, AttrSpec*> spec_by_name;    // under the name and "__" name "__"
    std::vector<std::unique_ptr<Attribute>> made;     // every instance
    std::vector<Attribute*> pending;                  // read by the groups not yet attached
    uint32_t next_set = 1;                            // set number of the next instance
    std::map<std::string, Attribute*> first_written;  // parameterless attribute first written, by name
    bool in_list = false;                             // names of an attribute list are being read
    std::vector<std::unique_ptr<Section>> sections;   // every section, in order
    std::map<std::string, Section*> section_by_name;  // by name
    Section* current = nullptr;                       // the last __section read, until taken
    std::vector<std::string> at_warned;               // files told 1441 already
    std::set<uint32_t> written_sets;                  // set numbers whose record is written
};
// The run's record (one; `attrib_reset` starts it afresh).
AttribState& attrib_state(LexState& ls);
void attrib_reset(LexState& ls);
// Defines the built-in spec of __interrupt.
void attrib_init(LexState& ls);

// ---- specs and parsing ----------------------------------------------------------
void define_attribute_spec(LexState& ls, const char* text);
const AttrSpec* find_attribute_spec(LexState& ls, const std::string& name);
// The lexer met "__attribute__": the whole doubly parenthesised list.
void parse_attribute_list(LexState& ls);
// One attribute after its name (taken as a copy: the lexer reuses its
// buffer); false when the name is not known.
bool parse_attribute(LexState& ls, std::string name);
// Whether the lexer is reading the names of an attribute list: it then
// returns every name as an attribute token (the name in ls.ident).
bool attribute_list_open(LexState& ls);

// ---- placement ---------------------------------------------------------------------
// Moves the pending instances into `vec` (null: dropped) and ORs their
// qualifier masks into `*mask` (when given); interrupt specifiers merge.
void attach_attributes(LexState& ls, Vector* vec, uint64_t* mask);
// The declarator's symbol gets the declaration's attributes (copied) and
// those read with the declarator; interrupt attributes are checked.
void apply_declarator_attributes(LexState& ls, Symbol* sym, Vector* declaration);
void check_interrupt_attributes(LexState& ls, Symbol* sym);
void reject_attributes(Vector* vec);
void drop_interrupt_attributes(Vector* vec);
bool symbol_has_attribute(const Symbol* sym, const char* name);
Attribute* symbol_attribute(const Symbol* sym, const char* name);
const std::vector<AttrValue>* attribute_param(const Attribute* a, size_t index);
// An "__address__" attribute gives the symbol its absolute address and
// leaves the vector.
void apply_address_attribute(Symbol* sym);
// Warning 1441 for "@", once per source file outside the installation.
void warn_at_sign(LexState& ls);
// Uses of a symbol in an expression: 1385 for __deprecated__, 1404 for
// __unsupported__.
void check_attribute_use(const TreeNode* node);

// ---- sections ----------------------------------------------------------------------
Section* find_or_make_section(LexState& ls, const std::string& name);
void clear_section(LexState& ls);
Section* take_section(LexState& ls, SectionSlots* slots, int slot);
void apply_section(Symbol* sym, Section* section);
Section* symbol_section(const Symbol* sym);

// What one declaration carries to each of its declarators: the vector its
// specifiers fill, and the two places a section is named.
struct DeclarationAttributes {
    Vector* attrs;
    SectionSlots slots;
    DeclarationAttributes();
    ~DeclarationAttributes();
    DeclarationAttributes(const DeclarationAttributes&) = delete;
    DeclarationAttributes& operator=(const DeclarationAttributes&) = delete;
    // The specifiers were read: their section is the declaration's.
    void specifiers_read(LexState& ls);
    // A declarator was declared: its address attribute and its section.
    void declared(LexState& ls, Symbol* sym);
};

// ---- records -------------------------------------------------------------------------
// The attribute field of a "[v" record; "[t" records not written yet go to
// `stream` first.
std::string attribute_set_string(LexState& ls, Vector* vec, FILE* stream);
void emit_attr_type(LexState& ls, Attribute* a, FILE* stream);
// The section field of a "[v" record ("@X0" or "@X" number); a section's
// "[x" record goes to `stream` the first time.
std::string section_field(const Symbol* sym, FILE* stream);
