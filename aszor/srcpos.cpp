// The assembler's source position and the hook that shows it in messages.
#include "srcpos.h"

#include "alert.h"

AsmPos asm_pos;

void pos_reset() { asm_pos = AsmPos{}; }

void set_report_location() {
    if (asm_pos.report_high)
        alert_setLocation(asm_pos.cfile, &asm_pos.high_line, nullptr, nullptr);
    else if (asm_pos.msg_file)
        alert_setLocation(asm_pos.msg_file, &asm_pos.msg_line, nullptr, nullptr);
    else
        alert_setLocation(asm_pos.file, &asm_pos.line, nullptr, nullptr);
}
