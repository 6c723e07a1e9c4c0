// burnix symbol lists.
#include "symout.h"

#include "alert.h"
#include "context.h"
#include "crcfmt.h"
#include "layout.h"
#include "osdep_out.h"

void symout_open(SymoutState& so, const std::string& path) {
    so.file = osdep_outOpen(path.c_str(), "w");
    if (!so.file) alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "symbol", path.c_str());
    // Set only once the open has succeeded; symout_close needs the name to remove a file that
    // fails to close.
    so.path = path;
}

bool symout_wanted(const BxContext& bx) { return bx.symbols.file || bx.opts.motorolaSyms || bx.opts.crcFormat; }

// Each symbol reaches at most one output, the first that applies: -MA, then -UB, then the layout's
// table, and last the -S file, where 0x1A prints as 001a and 0x12345 keeps its five digits.
void symout_entry(BxContext& bx, const ObjSym& s, FILE* out) {
    std::string name(s.name);
    if (bx.opts.motorolaSyms)
        fprintf(out, "SA %s %X 0 -17 1 1\n", name.c_str(), static_cast<unsigned>(s.value));
    else if (bx.opts.crcFormat)
        crcfmt_symbol(bx.crc, s, bx.read.order);
    else if (layout_sym(bx, s))
        return;  // the COFF or P symbol table took it
    else if (bx.symbols.file)
        fprintf(bx.symbols.file, "%04x %s\n", static_cast<unsigned>(s.value), name.c_str());
}

void symout_close(SymoutState& so) {
    // burnix_close calls this with or without -S, so a null file is normal here.
    if (!so.file) return;
    const bool closed = osdep_outClose(so.file) == 0;
    // Cleared whether or not closing worked, so a second call does nothing.
    so.file = nullptr;
    if (closed) return;
    osdep_outRemove(so.path.c_str());
    alert_raise(739 /* "error closing output file" */);
}
