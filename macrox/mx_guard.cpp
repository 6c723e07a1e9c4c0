// Include guards (see mx_guard.h). A file counts as guarded when, read once
// in full, its first directive was #ifndef NAME, the block of that #ifndef
// had no #elif or #else and ended with the file (only blank lines and
// comments outside it), and no message was reported while it was read.
// Passing it over then does what reading it would: its lines are all
// skipped, so only the frame's entry and exit are left to be made up.
#include "mx_context.h"
#include "mx_guard.h"

#include <algorithm>

#include "mx_directive.h"
#include "mx_macro.h"
#include "mx_output.h"
#include "mx_report.h"

namespace {

// Comments kept in the output (-C) and the assembler's conditional lines
// make the lines outside the block count, and a dependency run never reads
// a file twice: those runs read every inclusion.
bool watching(MxContext& cx) { return !cx.run.keep_comments && !cx.reader.quenra && cx.run.dep_mode == DEP_NONE; }

InputFrame* watched_file(MxContext& cx) {
    InputFrame* f = cx.reader.cur;
    return f && f->kind == FK_FILE && f->guard != GUARD_OFF ? f : nullptr;
}

}  // namespace

void guard_enter(MxContext& cx, InputFrame* f) {
    f->guard = watching(cx) ? GUARD_START : GUARD_OFF;
    f->guard_base = cx.dirs.cond_depth;
    f->guard_deepest = 0;
    f->guard_reports = cx.report.reports;
    f->guard_macro.clear();
}

void guard_directive(MxContext& cx, GuardDirective d) {
    InputFrame* f = watched_file(cx);
    if (!f) return;
    const int level = cx.dirs.cond_depth - f->guard_base;  // before the directive
    if (d == GD_IFNDEF || d == GD_OPENS) f->guard_deepest = std::max(f->guard_deepest, level + 1);
    switch (f->guard) {
    case GUARD_START:
        f->guard = d == GD_IFNDEF && level == 0 ? GUARD_OPENING : GUARD_OFF;
        break;
    case GUARD_OPENING:  // the #ifndef read no name
        f->guard = GUARD_OFF;
        break;
    case GUARD_OPEN:
        if (level == 1 && d == GD_MIDDLE) f->guard = GUARD_OFF;
        if (level == 1 && d == GD_ENDIF) f->guard = GUARD_CLOSED;
        if (level <= 0) f->guard = GUARD_OFF;
        break;
    default:  // after the block
        f->guard = GUARD_OFF;
        break;
    }
}

void guard_ifndef_name(MxContext& cx, const mxc* name, size_t n) {
    InputFrame* f = watched_file(cx);
    if (!f || f->guard != GUARD_OPENING) return;
    f->guard_macro.assign(name, n);
    f->guard = GUARD_OPEN;
}

void guard_text(MxContext& cx) {
    InputFrame* f = innermost_file(cx);
    if (!f || f->guard == GUARD_OFF) return;
    // text inside the block is skipped with it; a '#' in a macro argument
    // may be a directive line that a skipped reading would obey
    if (cx.reader.cur != f || cx.dirs.cond_depth <= f->guard_base || cx.table.arg_level > 0) f->guard = GUARD_OFF;
}

void guard_leave(MxContext& cx, InputFrame* f) {
    // a comment or constant still open at the end runs on into the includer
    const bool clean = f->guard == GUARD_CLOSED && cx.dirs.cond_depth == f->guard_base &&
                       cx.report.reports == f->guard_reports && !cx.reader.raw;
    f->guard = GUARD_OFF;
    if (clean) cx.guard.files[wide_to_narrow(f->name)] = {f->guard_macro, f->guard_deepest};
}

bool guard_skip(MxContext& cx, const std::string& path) {
    if (!watching(cx)) return false;
    auto it = cx.guard.files.find(path);
    if (it == cx.guard.files.end()) return false;
    const GuardedFile& g = it->second;
    if (!macro_find(cx, g.macro.data(), g.macro.size())) return false;
    // reading it would open as many levels again: where that is past the
    // limit the reading (and its fatal message) must happen
    if (cx.dirs.cond_depth + g.deepest > MX_MAX_COND) return false;
    // what entering and leaving the file would have left behind
    cx.reader.frame_crossed = true;
    cx.reader.marker_needed = true;
    cx.reader.line_echoed = false;
    return true;
}
