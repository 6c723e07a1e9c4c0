// The context's records: the one place that sees every module's record.
#include "asmctx.h"

#include "asmmain.h"
#include "asmtext.h"
#include "cfgword.h"
#include "controls.h"
#include "device.h"
#include "encode.h"
#include "expr.h"
#include "fninfo.h"
#include "keyword.h"
#include "lex.h"
#include "listing.h"
#include "macro.h"
#include "node.h"
#include "objout.h"
#include "opt_driver.h"
#include "opt_node.h"
#include "opt_pa.h"
#include "opt_track.h"
#include "options.h"
#include "pagesplit.h"
#include "parse.h"
#include "rlf.h"
#include "sizing.h"
#include "srcpos.h"
#include "stages.h"
#include "sym.h"
#include "tlab.h"

// Holds the module records of one run in a single heap block, which the context's public
// references then point into. Members are built in declaration order and destroyed in reverse, so
// a record that is handed references to others, as enc and obj are, must stand after the ones it
// names. Moving tlab below enc, for instance, would hand enc a record that is not built yet.
struct AsmCtx::Records {
    ExprStore expr;  // first: the other records' trees live in its blocks, so it goes last
    LexState lex;
    KwState kw;
    ParseState parse;
    CfgState cfg;
    MacroState macro;
    FnState fn;
    CtlState ctl;
    AsmTextState text;
    AsmRun run;
    SplitState split;
    RlfState rlf;
    AsmOptions opts;
    AsmPos pos;
    NodeState node;
    SymState sym;
    DevState dev;
    TlabState tlab;
    SizeState size;
    EncState enc{tlab, opts, pos, sym, dev, expr};
    ListState list;
    ObjOutState obj{pos};
    OptState opt;
    LiveState live;
    TrackState track;
    JumpState jump;
    MergeState merge;
    InlineState inl;
    PaState pa;
};

AsmCtx::AsmCtx() : records_(std::make_unique<Records>()), expr(records_->expr), lex(records_->lex), kw(records_->kw), parse(records_->parse), cfg(records_->cfg), macro(records_->macro), fn(records_->fn), ctl(records_->ctl), text(records_->text), run(records_->run), split(records_->split), rlf(records_->rlf), opts(records_->opts), pos(records_->pos), node(records_->node), sym(records_->sym), dev(records_->dev), tlab(records_->tlab), size(records_->size), enc(records_->enc), list(records_->list), obj(records_->obj), opt(records_->opt), live(records_->live), track(records_->track), jump(records_->jump), merge(records_->merge), inl(records_->inl), pa(records_->pa) {}

// Defaulted here, where Records is a complete type: unique_ptr cannot delete an incomplete one, so
// a destructor written in the header would not compile.
AsmCtx::~AsmCtx() = default;
