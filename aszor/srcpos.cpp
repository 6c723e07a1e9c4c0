// The assembler's source position and the hook that shows it in messages.
#include "srcpos.h"

#include "alert.h"

AsmPos asm_pos;

void pos_reset() { asm_pos = AsmPos{}; }

void set_report_location() { alert_setLocation(asm_pos.file, &asm_pos.line, nullptr, nullptr); }
