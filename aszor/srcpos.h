// The assembler's source position: the file and line being assembled, the
// high-level position named by the file and line directives, and the
// markers found on the current line. The lexer moves it; nodes, symbols and
// messages read it.
#pragma once

#include <cstdint>

// Markers a source line may carry in its comment.
enum : uint32_t {
    POS_MARK_VOLATILE = 0x1,  // ";volatile" or ";volsfr"
    POS_MARK_VOLSFR = 0x2,    // ";volsfr"
    POS_MARK_HASH = 0x4,      // ";#": the node takes the high-level position
};

struct AsmPos {
    const char* file;      // assembler source file being read (interned), or null
    int64_t line;          // its current line
    uint64_t file_offset;  // offset just after the current line in that file
    const char* cfile;     // high-level source file in force, or null
    uint64_t cline;        // high-level line in force, 0 when none
    uint32_t marks;        // POS_MARK_* of the current line
    const char* msg_file;  // file shown in messages after a line marker, null: `file`
    int64_t msg_line;      // line shown with msg_file; follows the lines read
    bool report_high;      // messages show the high-level position for now
    int64_t high_line;     // cline as the message engine reads it
};

extern AsmPos asm_pos;

void pos_reset();
// The pre-report hook: messages show the position being assembled.
void set_report_location();
