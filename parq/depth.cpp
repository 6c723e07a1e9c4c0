// Nesting depth: one counter for the recursive readers with its bound, the
// bound on expression trees, and the parse's own large stack.
#include "depth.h"

#include <pthread.h>

#include <cstdlib>

#include "alert.h"
#include "lex.h"

namespace {

// Ends the run as a fatal message would: the readers cannot go on from
// inside a nesting they cannot hold.
[[noreturn]] void too_deep(Nest kind) {
    if (kind == Nest::STATEMENT) alert_fatal(295 /* "expression too complex" */);
    alert_raise(286 /* "declarator too complex" */);
    cleanup(1);
    std::exit(1);
}

// The stack of the parse. The deepest recursion comes from the bounds
// above and from type chains as long as the symbol store allows (each
// typedef, tag and member may name the one before it); the sanitizer
// builds take several times the stack of a plain one for each frame.
constexpr size_t PARSE_STACK = (size_t)1 << 30;

// What the parse's thread runs: the body and the record it is handed.
struct StackRun {
    void (*body)(LexState&);
    LexState& ls;
};

void* run_body(void* arg) {
    StackRun* run = static_cast<StackRun*>(arg);
    run->body(run->ls);
    return nullptr;
}
}  // namespace

void depth_reset(LexState& ls) { *ls.depths = DepthState{}; }

DepthGuard::~DepthGuard() { depth_--; }

DepthGuard::DepthGuard(LexState& ls, Nest kind) : depth_(ls.depths->depth) {
    if (++depth_ > DEPTH_LIMIT) too_deep(kind);
}

void depth_check_tree(uint32_t tree_depth) {
    if (tree_depth > TREE_DEPTH_LIMIT) too_deep(Nest::STATEMENT);
}

void depth_run_with_stack(void (*body)(LexState&), LexState& ls) {
    StackRun run{body, ls};
    pthread_attr_t attr;
    pthread_t thread;
    bool started = false;
    if (pthread_attr_init(&attr) == 0) {
        started = pthread_attr_setstacksize(&attr, PARSE_STACK) == 0 &&
                  pthread_create(&thread, &attr, run_body, &run) == 0;
        pthread_attr_destroy(&attr);
    }
    if (!started) {
        body(ls);
        return;
    }
    pthread_join(thread, nullptr);
}
