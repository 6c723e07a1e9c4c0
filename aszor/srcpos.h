// The assembler's source position: the file and line being assembled, the
// high-level position named by the file and line directives, and the
// markers found on the current line. The lexer moves it; nodes, symbols and
// messages read it. After parsing, a pass that works on a node makes
// messages name the place that node came from.
#pragma once

#include <cstdint>

struct asm_node;

// Markers a source line may carry in its comment.
enum : uint32_t {
    POS_MARK_VOLATILE = 0x1,  // ";volatile" or ";volsfr"
    POS_MARK_VOLSFR = 0x2,    // ";volsfr"
    POS_MARK_HASH = 0x4,      // ";#": the node takes the high-level position
};

// A place a message names: a source file and a line in it.
struct MsgPlace {
    const char* file;  // interned; null or empty: no place
    int64_t line;
};

struct AsmPos {
    const char* file = nullptr;      // assembler source file being read (interned), or null
    int64_t line = 0;                // its current line
    uint64_t file_offset = 0;        // offset just after the current line in that file
    const char* cfile = nullptr;     // high-level source file in force, or null
    uint64_t cline = 0;              // high-level line in force, 0 when none
    uint32_t marks = 0;              // POS_MARK_* of the current line
    const char* msg_file = nullptr;  // file shown in messages after a line marker, null: `file`
    int64_t msg_line = 0;            // line shown with msg_file; follows the lines read
    const MsgPlace* shown = nullptr;  // a place messages name for now instead, or null
    const asm_node* node = nullptr;  // the node a pass after parsing works on, or null
    MsgPlace node_place{};           // the place of `node`, as the last message found it
};

// The place the parser's messages name for the line being read: the
// high-level position on a ";#" line, the place a line marker named, else
// the file and line read.
MsgPlace pos_parser_place(const AsmPos& pos);
// Parsing is over: no line is being read, so messages name no place unless
// a pass names the node it works on.
void pos_after_parse(AsmPos& pos);
// What the pre-report hook does: messages show the position being
// assembled.
void pos_report_location(AsmPos& pos);

// While one lives, messages name the place of the node a pass works on (the
// nearest node before it with a place, for a node a pass made itself).
class NodePlace {
  public:
    NodePlace(AsmPos& pos, const asm_node* n) : pos_(pos), saved_(pos.node) { pos.node = n; }
    ~NodePlace() { pos_.node = saved_; }
    NodePlace(const NodePlace&) = delete;
    NodePlace& operator=(const NodePlace&) = delete;

  private:
    AsmPos& pos_;
    const asm_node* saved_;
};
