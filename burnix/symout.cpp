// burnix symbol lists.
#include "symout.h"

#include <string>

#include "alert.h"
#include "crcfmt.h"
#include "layout.h"
#include "objread.h"
#include "options.h"
#include "osdep_out.h"

namespace {
FILE* symfile;  // the symbol list, open from symout_open to symout_close
}

void symout_open(const char* path) {
    symfile = osdep_outOpen(path, "w");
    if (!symfile) alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "symbol", path);
}

bool symout_wanted() { return symfile || bx.motorolaSyms || bx.crcFormat; }

void symout_entry(const ObjSym& s, FILE* out) {
    std::string name(s.name);
    if (bx.motorolaSyms)
        fprintf(out, "SA %s %X 0 -17 1 1\n", name.c_str(), static_cast<unsigned>(s.value));
    else if (bx.crcFormat)
        crcfmt_symbol(s, rd.order);
    else if (layout_sym(s))
        return;  // the COFF or P symbol table took it
    else if (symfile)
        fprintf(symfile, "%04x %s\n", static_cast<unsigned>(s.value), name.c_str());
}

void symout_close() {
    if (!symfile) return;
    const bool closed = osdep_outClose(symfile) == 0;
    symfile = nullptr;
    if (closed) return;
    osdep_outRemove(bx.symbolFile.c_str());
    alert_raise(739 /* "error closing output file" */);
}
