// The assembler's context: one record per run that owns the record of every
// module, made when the run starts (its construction is every module's
// reset) and handed to the functions that use it; a function that needs
// one module's record alone is handed that record. A file sees the fields
// of a record only by including the header of its module.
#pragma once

#include <memory>

struct AsmOptions;
struct AsmPos;
struct AsmRun;
struct AsmTextState;
struct CfgState;
struct CtlState;
struct DevState;
struct EncState;
struct ExprStore;
struct FnState;
struct InlineState;
struct JumpState;
struct KwState;
struct LiveState;
struct LexState;
struct ListState;
struct MacroState;
struct MergeState;
struct NodeState;
struct ObjOutState;
struct OptState;
struct PaState;
struct ParseState;
struct RlfState;
struct SizeState;
struct SplitState;
struct SymState;
struct TlabState;
struct TrackState;

struct AsmCtx {
    AsmCtx();
    ~AsmCtx();
    AsmCtx(const AsmCtx&) = delete;
    AsmCtx& operator=(const AsmCtx&) = delete;

  private:
    struct Records;
    std::unique_ptr<Records> records_;  // first: the references below name its members

  public:
    ExprStore& expr;  // expr.h: the blocks every expression tree lives in
    LexState& lex;  // lex.h: the sources being read and the token
    KwState& kw;    // keyword.h: what the last keyword lookup found
    ParseState& parse;  // parse.h: the statement being read
    CfgState& cfg;      // cfgword.h: the CONFIG settings programmed
    MacroState& macro;  // macro.h: the macros defined and the expansions open
    FnState& fn;        // fninfo.h: the function facts the source states
    CtlState& ctl;      // controls.h: the listing and assembly controls
    AsmTextState& text; // asmtext.h: the text writer's buffer
    AsmRun& run;        // asmmain.h: the run's words, file names and pass lists
    SplitState& split;  // pagesplit.h: the numbers of the page split's pieces
    RlfState& rlf;      // rlf.h: the relocatable listing file
    AsmOptions& opts;   // options.h: the command line's options and source files
    AsmPos& pos;        // srcpos.h: the source position being assembled
    NodeState& node;    // node.h: the nodes of every psect and the comments waiting for one
    SymState& sym;      // sym.h: the symbol table, the current psect and the cross reference
    DevState& dev;      // device.h: the selected device and the absolute data locations
    TlabState& tlab;    // tlab.h: the temporary labels' definitions
    SizeState& size;    // sizing.h: the psects' sizing facts and the fixed points
    EncState& enc;      // encode.h: the node being encoded, its place and its writer
    ListState& list;    // listing.h: the listing's page, rows and the words of the node listed
    ObjOutState& obj;   // objout.h: the object file being written
    OptState& opt;      // opt_node.h: the optimiser's label numbers and the labels it keeps
    LiveState& live;    // opt_track.h: the liveness walk's work space
    TrackState& track;  // opt_track.h: what the peephole walk knows W and FSR hold
    JumpState& jump;    // opt_driver.h: the jump pass's walk number
    MergeState& merge;  // stages.h: the psects the merge rounds sized and their references
    InlineState& inl;   // stages.h: the inlining pass's copies and its verdicts per routine
    PaState& pa;        // opt_pa.h: procedural abstraction's counters and work fields
};
