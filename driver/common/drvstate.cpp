// The one driver-state record of a run and its reset.
#include "drvstate.h"

namespace {
// Holds the run's settings, lists and streams in one static object that drv() hands out by
// reference. That reference stays valid across drv_reset, but list and stream pointers copied from
// the record earlier do not.
struct DrvHolder {
    DriverState state;  // the run's state; replaced wholesale by drv_reset
};
DrvHolder holder;
}  // namespace

DriverState& drv() { return holder.state; }

void drv_makeLists() {
    DriverState& d = drv();
    Vector** lists[] = {&d.pp_options, &d.lkrmac, &d.link_objects, &d.pcode_files,
                        &d.pcode_libs, &d.link_libs, &d.cg_libs, &d.c_sources,
                        &d.asm_sources, &d.linker_scripts, &d.asm_options, &d.travon_options,
                        &d.macrox_options, &d.clang_options, &d.stowr_options,
                        &d.linker_options, &d.hex_inputs, &d.raw_inputs};
    // Only null slots are filled, so a repeated call keeps lists already in use.
    for (Vector** v : lists)
        if (!*v) *v = vec_new();
}

void drv_reset() {
    DriverState& d = drv();
    Vector* lists[] = {d.pp_options, d.lkrmac, d.link_objects, d.pcode_files, d.pcode_libs,
                       d.link_libs, d.cg_libs, d.c_sources, d.asm_sources, d.linker_scripts,
                       d.asm_options, d.travon_options, d.macrox_options, d.clang_options,
                       d.stowr_options, d.linker_options, d.hex_inputs, d.raw_inputs, d.include_slots};
    for (Vector* v : lists)
        if (v) vec_destroy(v);
    // The streams are closed before the assignment below, which would otherwise lose the only
    // handles the record has to them.
    if (d.error_stream) std::fclose(d.error_stream);
    if (d.chip_dump) std::fclose(d.chip_dump);
    holder.state = DriverState{};
}
