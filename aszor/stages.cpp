// Placeholders of the passes that are not built yet (see stages.h).
#include "stages.h"

void coverage_prepare(asm_sym*) {}
void write_listing() {}
