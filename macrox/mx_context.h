// One macrox run: the records of its modules, made together when the run
// starts (making the context is every module's reset) and handed to the
// functions that use them. The reader's hot functions sit here, where the
// whole record is known, and reach the reader's record through a reference
// they hold locally.
#pragma once

#include "mx_directive.h"
#include "mx_eval.h"
#include "mx_guard.h"
#include "mx_input.h"
#include "mx_macro.h"
#include "mx_output.h"
#include "mx_report.h"

struct MxContext {
    ReaderState reader;   // the input frames, the scanners and the work buffers (mx_input)
    MacroTable table;     // the macro table and the expansion machinery (mx_macro)
    DirectiveState dirs;  // the conditional stack and the include search (mx_directive)
    GuardState guard;     // the files found guarded (mx_guard)
    EvalState eval;       // the #if evaluator's stacks and sizeof table (mx_eval)
    RunSettings run;      // the command line's settings (mx_output)
    OutputState output;   // the writer and the output loop (mx_output)
    ReportState report;   // the dependency list, the macro page, the report location (mx_report)
    MxContext() = default;
    MxContext(const MxContext&) = delete;
    MxContext& operator=(const MxContext&) = delete;
    // Gives back the frames and the macro records.
    ~MxContext();
};

// The next character of the input, after splices, trigraphs and comments;
// 0 at the end of all input. Most characters and line ends are taken here
// at once.
inline mxc next_char(MxContext& cx) {
    ReaderState& r = cx.reader;
    InputFrame* f = r.cur;
    if (f && !f->end_flag && (f != r.primary || r.ahead_pos >= r.ahead.size())) {
        mxc c = f->buf[f->pos];
        if (c < 256 ? r.plain[c] : c < MX_PARAM0) {
            f->pos++;
            r.last_from_ahead = false;
            return c;
        }
        if (c == '\n') {
            f->pos++;
            r.last_from_ahead = false;
            if (f->kind == FK_FILE) r.line++;
            return c;
        }
    }
    return next_char_slow(cx);
}

// What next_char would return next, when that is the buffer's character as
// it stands, without taking it (the reader is left as after reading it and
// stepping back); 0 when only reading can tell.
inline mxc peek_char(MxContext& cx) {
    ReaderState& r = cx.reader;
    InputFrame* f = r.cur;
    if (f && !f->end_flag && (f != r.primary || r.ahead_pos >= r.ahead.size())) {
        mxc c = f->buf[f->pos];
        if (c < 256 ? r.plain[c] : c < MX_PARAM0) {
            r.last_from_ahead = false;
            return c;
        }
    }
    return 0;
}

// Steps back over the character just read.
inline void unget_char(MxContext& cx) {
    ReaderState& r = cx.reader;
    InputFrame* f = r.cur;
    if (f && !r.last_from_ahead && !f->end_flag && f->pos > 0) {
        f->pos--;
        if (f->kind == FK_FILE && f->buf[f->pos] == '\n') r.line--;
        return;
    }
    unget_char_slow(cx);
}

// macro_find for a name whose hash the caller has summed as it read it.
inline MacroDef* macro_find_hashed(MxContext& cx, const mxc* name, size_t n, uint32_t h) {
    const MacroTable& t = cx.table;
    const uint32_t bit = macro_seen_bit(name, n, h);
    if (!(t.seen[bit / 64] >> (bit % 64) & 1)) return nullptr;
    for (MacroDef* m = t.chains[h & (MX_CHAINS - 1)]; m; m = m->next) {
        if (m->hash != h || m->name.size() != n) continue;
        const mxc* q = m->name.data();
        size_t i = 0;
        while (i < n && q[i] == name[i]) i++;
        if (i == n) return m;
    }
    return nullptr;
}
