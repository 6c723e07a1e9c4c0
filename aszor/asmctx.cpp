// The context's records: the one place that sees every module's record.
#include "asmctx.h"

#include "keyword.h"
#include "lex.h"

struct AsmCtx::Records {
    LexState lex;
    KwState kw;
};

AsmCtx::AsmCtx() : records_(std::make_unique<Records>()), lex(records_->lex), kw(records_->kw) {}

AsmCtx::~AsmCtx() = default;
