// The interrupt part of an 18-family device's support page: how to name an
// interrupt source in C, and the table of every IRQ number of the device.
// Names and descriptions come from device data and are escaped.
#include "zor18_irqpage.h"

#include <algorithm>

#include "chipinfo.h"
#include "html.h"
#include "qvt/pro/chip.h"
#include "vector.h"

namespace {
// Renders the interrupt part of a device's support page as HTML. The entry function returns
// without output unless the device has a non-empty source vector, then prints the heading, hands
// the table to the example writer and lastly to the table writer. Both walk the numbers from 0 to
// the bounded highest one and ask the same lookup for each, so they agree on which numbers are
// gaps. The bound relies on the entry function's check for an empty vector.
constexpr int kMaxSwitchCases = 3;

// The highest IRQ number: the table is indexed by number, so nothing lies
// beyond its size whatever the device data claim.
uint32_t highest(const ChipIntSrcTable* t) { return std::min<uint32_t>(t->highest, vec_size(t->int_srcs) - 1); }

// Treats an entry without a name like a missing one, because the name is what both the irq()
// argument and the IRQ_ macro are built from.
const ChipIntSrc* source_at(const ChipInfo* chip, uint32_t number) {
    const ChipIntSrc* s = chip_intSrc(chip, number);
    return s && s->name ? s : nullptr;
}

void write_examples(const ChipInfo* chip, const ChipIntSrcTable* t) {
    const ChipIntSrc* first = nullptr;
    // Stops at the lowest-numbered named source; a table with gaps only yields no examples at all.
    for (uint32_t n = 0; n <= highest(t) && !first; n++) first = source_at(chip, n);
    if (!first) return;
    HTML_printf("<code>void __interrupt(irq(%s)) isr0(void)<br>\n{<br>\n}</code><br><br>\n", HTML_escape(first->name));
    HTML_printf("<code>void __interrupt(irq(default)) isr1(unsigned char irq)<br>\n{<br>\n"
                "&nbsp;&nbsp;switch (irq) {<br>\n");
    int cases = 0;
    // Starts again from 0 and skips the source that isr0 already serves. With names at 0, 2, 3, 5
    // and 7, isr0 takes 0 and the cases are 2, 3 and 5.
    for (uint32_t n = 0; n <= highest(t) && cases < kMaxSwitchCases; n++) {
        const ChipIntSrc* s = source_at(chip, n);
        if (!s || s == first) continue;
        // A null or empty description falls back to the name, so the sample comment still has a
        // subject.
        const char* what = s->description && *s->description ? s->description : s->name;
        HTML_printf("&nbsp;&nbsp;case IRQ_%s:<br>\n&nbsp;&nbsp;&nbsp;&nbsp;// do %s stuff<br>\n"
                    "&nbsp;&nbsp;&nbsp;&nbsp;break;<br>\n",
                    HTML_escape(s->name), HTML_escape(what));
        cases++;
    }
    HTML_printf("&nbsp;&nbsp;}<br>\n}</code><br>\n");
}

void write_table(const ChipInfo* chip, const ChipIntSrcTable* t) {
    // The table is opened with seven columns, and the heading and both branches of the loop emit
    // seven cells per row; a column added in one place must be added in all of them.
    HTML_beginTable(7);
    for (const char* head : {"IRQ Number", "", "__irq() Argument", "", "C Device-header Macro", "", "Description"})
        HTML_cell("%s%s%s", *head ? "<b>" : "", head, *head ? "</b>" : "");
    for (uint32_t n = 0; n <= highest(t); n++) {
        const ChipIntSrc* s = source_at(chip, n);
        HTML_cell("%u", n);
        HTML_cell("%s", "");
        if (s) {
            HTML_cell("%s", HTML_escape(s->name));
            HTML_cell("%s", "");
            HTML_cell("IRQ_%s", HTML_escape(s->name));
            HTML_cell("%s", "");
            HTML_cell("%s", HTML_escape(s->description));
        } else {
            HTML_cell("None");
            HTML_cell("%s", "");
            HTML_cell("N/A");
            HTML_cell("%s", "");
            HTML_cell("N/A");
        }
    }
    HTML_endTable();
}
}  // namespace

void zor18_irq_table_html(const ChipInfo* chip) {
    const ChipIntSrcTable* t = chip ? chip->c_chip.zor1x.intsrcs : nullptr;
    if (!t || !t->int_srcs || vec_size(t->int_srcs) == 0) return;
    HTML_heading(2, "Interrupt Sources");
    HTML_printf("<p>An interrupt function names the source it serves with the irq() argument of its "
                "__interrupt specifier; a function for irq(default) serves every source that has no "
                "function of its own, and gets the number of the source that interrupted. The sources "
                "of this device are listed below with the macro of each in the device header.</p>\n");
    write_examples(chip, t);
    write_table(chip, t);
}
