// The context's records: the one place that sees every module's record.
#include "asmctx.h"

#include "lex.h"

struct AsmCtx::Records {
    LexState lex;
};

AsmCtx::AsmCtx() : records_(std::make_unique<Records>()), lex(records_->lex) {}

AsmCtx::~AsmCtx() = default;
