// The interrupt part of an 18-family device's support page.
#pragma once

struct ChipInfo;

// Nothing for a device without interrupt sources; otherwise the heading, the
// C examples and the table of IRQ numbers 0 to the highest.
void zor18_irq_table_html(const ChipInfo* chip);
