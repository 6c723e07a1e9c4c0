/* The statement grammar of the assembler: source lines, labels, the
   instruction forms with their operands, expressions with the assembler's
   own operator grouping, and the directives. The token numbers are the
   op_type values of instruction nodes, so they are fixed here. */
%code requires {
#include "asmctx.h"
#include "expr.h"
}
%code {
// the grammar reports through the assembler's own yyerror
#undef yyerror
#include "lex.h"
#include "node.h"
#include "parse.h"
#include "sym.h"
#include "controls.h"
#include "fninfo.h"
#include "cfgword.h"

static int pzlex(asm_val* value, AsmCtx& cx);
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000

// A keyword's token number travels with its subcode in one value.
static asm_val kw(uint32_t token, const asm_val& v) {
    asm_val r = v;
    r.v_offs = int64_t(token) << 16 | (v.v_offs & 0xFFFF);
    return r;
}
static uint32_t TOK(const asm_val& v) { return uint32_t(v.v_offs >> 16); }
static uint16_t SUB(const asm_val& v) { return uint16_t(v.v_offs & 0xFFFF); }
static asm_val opcode(int64_t op) { return expr_const(op); }
}

%define api.value.type {asm_val}
%define api.prefix {pz}
%define api.pure full
%define parse.error custom
%param {AsmCtx& cx}

%token T_SUBWF 258 T_BCF 259 T_DB 261 T_DF 262 COMMA 263 T_MOVF 264 T_SWAPF 265 T_RLF 266
%token T_BTFSC 267 T_DECFSZ 268 T_ANDWF 269 T_COMF 270 T_ADDWF 271 T_ASRF 272 T_MOVLP 273
%token T_BRW 274 T_CALLW 275 T_ADDFSR 276 T_MOVIW 277 T_MOVWI 278 T_MOVIOP 279 T_MOVIOFF 280
%token T_DS 281 T_ELSE 282 T_ENDIF 283 T_ENDM 284 T_END 285 T_ELSIF 286 T_EQU 287 T_EXITM 288
%token T_EXTRN 289 T_FILE 290 T_F 298 T_IF 302 T_INCLUDE 303 T_IRP 304 T_IRPC 307 T_LINE 308
%token T_MESSG 310 T_GOTO 311 T_LITOP 312 T_LOCAL 313 T_RETURN 314 T_CALL 315 T_RETLW 316
%token T_MOVLW 317 T_MACRO 319 T_NOARG 320 T_NUL 321 T_LJMP 323 T_PAGESEL 324 T_BANKSEL 325
%token T_MOVLB 326 T_ORG 327 T_PSECT 330 T_PFLAG 331 T_ALIGN 332 T_CONFIG 333 T_PUBLIC 334
%token T_REPT 335 T_SET 337 T_W 341 T_DABS 348 T_DLABS 349 EOL 351 T_PROCESSOR 352 T_LCALL 353
%token T_TRIS 354 T_MOVWF 355 T_CLRF 356 T_FCALL 359 T_GLOBAL 361 COLON 362 T_RADIX 363
%token T_RADIXWORD 364 T_PROCNAME 365 T_TRAP 381 T_SETCNT 382 T_INDELIRQ 383 T_INDELRET 384
%token T_INDELPUSH 385 T_INDELPOP 386 HASH 387 DOLLAR 388 INC 390 DEC 391 T_FSR 392
%token STRING 405 COMMENT 406 AND 407 BITOP 408 NOT 409 EQUALS 410 REL 411 MINUS 412 PLUS 413
%token SHIFT 414 STAR 415 DIV 416 DEFINED 418 UNFN 419 TLFWD 420 TLBACK 421 INTEGER 422
%token LBRACK 423 RBRACK 424 LPAREN 425 RPAREN 426 IDENT 427 FLOAT 428
%token P_RELOC 429 P_SIZE 430 P_CLASS 431 P_SPACE 432 P_DELTA 433 P_WITH 434 P_PAD 435
%token P_MERGE 436 P_SPLIT 437 P_INLINE 438 P_KEEP 439 P_PA 440 P_OPTIM 441 P_JUMP 442
%token P_PEEP 443 P_REMOVE 444 P_GROUP 445 P_NOEXEC 446 P_MINKVG 447 P_CODECOV 448
%token T_COND 260 T_EXPAND 301 T_LIST 309 T_PAGELENGTH 328 T_PAGEWIDTH 329 T_SUBTITLE 339 T_TITLE 340
%token T_CALLSTACK 350 T_ASMOPT 375 T_OPT 389 T_OPT_ASMOPT 394 T_OPT_ASMSTACK 395 T_DEBUGSRC 400
%token A_ON 396 A_OFF 397 A_PUSH 398 A_POP 399 D_C 401 D_ASM 402 D_PUSH 403 D_POP 404
%token L_C 366 L_T 367 L_R 368 L_N 369 L_X 370 L_P 371 L_ON 372 L_OFF 373
%token T_FNADDR 291 T_FNARG 292 T_FNCALL 293 T_FNCONF 294 T_FNINDIR 295 T_FNROOT 296 T_FNSIZE 297
%token T_FNBREAK 299 T_FNALIGN 300 T_SIGNAT 338

%precedence LOW
%precedence STAR DIV

%%

program
    : %empty
    | program line
    ;

line
    : labels rest                                  { stmt_line_done(cx); }
    | labels T_INCLUDE STRING EOL                  { dir_include(cx, $3.v_str); stmt_line_done(cx); }
    | labels T_INCLUDE LPAREN STRING RPAREN EOL    { dir_include(cx, $4.v_str); stmt_line_done(cx); }
    | labels opt_start opt_words T_INCLUDE STRING EOL
                                                   { cx.lex.mode = LM_NORMAL; dir_include(cx, $5.v_str);
                                                     ctl_opt_word(303, 1); stmt_line_done(cx); }
    ;

labels
    : %empty
    | labels IDENT COLON                           { stmt_label(cx, $2.v_sym); }
    | labels INTEGER COLON                         { stmt_tlabel(cx, $2.v_offs); }
    ;

rest
    : EOL
    | COMMENT EOL                                  { stmt_comment_line(cx, $1.v_str); }
    | statement EOL
    | statement COMMENT EOL                        { stmt_remark(cx, $2.v_str); }
    | error EOL                                    { yyerrok; }
    | error COMMENT EOL                            { yyerrok; }
    ;

statement
    : instruction
    | directive
    | control
    | fninfo
    | T_CONFIG { cx.lex.mode = LM_WORD; } cfg_items { cx.lex.mode = LM_NORMAL; }
    ;

/* CONFIG items: names and value words are read as strings. */
cfg_items
    : cfg_item
    | cfg_items COMMA cfg_item
    ;

cfg_item
    : STRING EQUALS STRING                         { cfg_prog_with_name(cx, $1.v_str, $3.v_str); }
    | STRING EQUALS INTEGER                        { cfg_prog_with_value(cx, $1.v_str, uint64_t($3.v_offs)); }
    ;

/* ---- instructions ---------------------------------------------------- */

instruction
    : plain_kw                                     { insn_plain(cx, TOK($1), SUB($1), true); }
    | lit_kw expr                                  { insn_operand(cx, TOK($1), SUB($1), 1, $2, true); }
    | T_RETLW expr                                 { insn_operand(cx, 316, SUB($1), 1, $2, false); }
    | code_kw expr                                 { insn_operand(cx, TOK($1), SUB($1), 3, $2, true); }
    | far_kw expr                                  { insn_operand(cx, TOK($1), SUB($1), 3, $2, false); }
    | T_BANKSEL expr                               { insn_operand(cx, 325, SUB($1), 2, $2, false); }
    | T_TRIS expr                                  { insn_operand(cx, 354, SUB($1), 2, $2, true); }
    | file_kw expr dest                            { insn_file_dest(cx, TOK($1), SUB($1), $2, uint32_t($3.v_offs), true); }
    | T_DECFSZ expr dest                           { insn_file_dest(cx, 268, SUB($1), $2, uint32_t($3.v_offs), false); }
    | T_MOVWF expr dest                            { insn_movwf(cx, SUB($1), $2, uint32_t($3.v_offs)); }
    | T_CLRF expr dest                             { insn_clrf(cx, SUB($1), $2, uint32_t($3.v_offs)); }
    | bit_kw expr COMMA expr                       { insn_bit(cx, TOK($1), SUB($1), $2, $4); }
    | T_ADDFSR fsr COMMA expr                      { insn_addfsr(cx, SUB($1), $2, $4); }
    | movi_kw INC T_FSR                            { insn_movi_mode(cx, TOK($1), SUB($1), 0, $3.v_offs); }
    | movi_kw DEC T_FSR                            { insn_movi_mode(cx, TOK($1), SUB($1), 1, $3.v_offs); }
    | movi_kw T_FSR INC                            { insn_movi_mode(cx, TOK($1), SUB($1), 2, $2.v_offs); }
    | movi_kw T_FSR DEC                            { insn_movi_mode(cx, TOK($1), SUB($1), 3, $2.v_offs); }
    | movi_kw LBRACK expr RBRACK T_FSR             { insn_movi_index(cx, TOK($1), SUB($1), $3, $5.v_offs); }
    | movi_kw expr LBRACK T_FSR RBRACK             { insn_movi_index(cx, TOK($1), SUB($1), $2, $4.v_offs); }
    | three_kw expr COMMA expr COMMA expr          { insn_movi_three(cx, TOK($1), SUB($1), $2, $4, $6); }
    ;

plain_kw
    : T_NOARG { $$ = kw(320, $1); } | T_TRAP { $$ = kw(381, $1); } | T_INDELRET { $$ = kw(384, $1); }
    | T_INDELPUSH { $$ = kw(385, $1); } | T_INDELPOP { $$ = kw(386, $1); } | T_BRW { $$ = kw(274, $1); }
    | T_CALLW { $$ = kw(275, $1); } | T_RETURN { $$ = kw(314, $1); }
    ;
lit_kw
    : T_MOVLW { $$ = kw(317, $1); } | T_LITOP { $$ = kw(312, $1); } | T_MOVLP { $$ = kw(273, $1); }
    | T_MOVLB { $$ = kw(326, $1); } | T_SETCNT { $$ = kw(382, $1); } | T_INDELIRQ { $$ = kw(383, $1); }
    ;
code_kw
    : T_GOTO { $$ = kw(311, $1); } | T_PAGESEL { $$ = kw(324, $1); }
    ;
far_kw
    : T_LJMP { $$ = kw(323, $1); } | T_CALL { $$ = kw(315, $1); } | T_FCALL { $$ = kw(359, $1); }
    | T_LCALL { $$ = kw(353, $1); }
    ;
file_kw
    : T_RLF { $$ = kw(266, $1); } | T_ASRF { $$ = kw(272, $1); } | T_SWAPF { $$ = kw(265, $1); }
    | T_ANDWF { $$ = kw(269, $1); } | T_SUBWF { $$ = kw(258, $1); } | T_ADDWF { $$ = kw(271, $1); }
    | T_COMF { $$ = kw(270, $1); } | T_MOVF { $$ = kw(264, $1); }
    ;
bit_kw
    : T_BCF { $$ = kw(259, $1); } | T_BTFSC { $$ = kw(267, $1); }
    ;
movi_kw
    : T_MOVIW { $$ = kw(277, $1); } | T_MOVWI { $$ = kw(278, $1); }
    ;
three_kw
    : T_MOVIOP { $$ = kw(279, $1); } | T_MOVIOFF { $$ = kw(280, $1); }
    ;

dest
    : %empty                                       { $$ = expr_const(298); }
    | COMMA T_F                                    { $$ = expr_const(298); }
    | COMMA T_W                                    { $$ = expr_const(341); }
    | COMMA INTEGER                                { $$ = expr_const(dest_of_integer($2.v_offs)); }
    ;

fsr
    : T_FSR                                        { $$ = expr_const($1.v_offs); }
    | INTEGER                                      { $$ = $1; }
    ;

/* ---- expressions ----------------------------------------------------- */

expr
    : mterm %prec LOW                              { $$ = $1; }
    | fexpr                                        { $$ = $1; }
    | expr PLUS mterm %prec LOW                    { $$ = expr_bin(cx.expr, 13, $1, $3); }
    | expr MINUS mterm %prec LOW                   { $$ = expr_bin(cx.expr, 9, $1, $3); }
    | expr PLUS fexpr                              { $$ = expr_bin(cx.expr, 13, $1, $3); }
    | expr MINUS fexpr                             { $$ = expr_bin(cx.expr, 9, $1, $3); }
    | expr group2 uprimary                         { $$ = expr_bin(cx.expr, int($2.v_offs), $1, $3); }
    ;

group2
    : STAR { $$ = opcode(11); } | DIV { $$ = opcode($1.v_offs); } | AND { $$ = opcode(1); }
    | BITOP { $$ = opcode($1.v_offs); } | REL { $$ = opcode($1.v_offs); } | EQUALS { $$ = opcode(3); }
    | SHIFT { $$ = opcode($1.v_offs); }
    ;

mterm
    : uprimary                                     { $$ = $1; }
    | mterm STAR uprimary                          { $$ = expr_bin(cx.expr, 11, $1, $3); }
    | mterm DIV uprimary                           { $$ = expr_bin(cx.expr, int($2.v_offs), $1, $3); }
    ;

uprimary
    : primary                                      { $$ = $1; }
    | PLUS uprimary                                { $$ = expr_un(cx.expr, 13, $2); }
    | MINUS uprimary                               { $$ = expr_un(cx.expr, 9, $2); }
    | NOT uprimary                                 { $$ = expr_un(cx.expr, 19, $2); }
    | UNFN uprimary                                { $$ = expr_un(cx.expr, int($1.v_offs), $2); }
    ;

primary
    : INTEGER                                      { $$ = expr_const($1.v_offs); }
    | STRING                                       { $$ = expr_primary_string(cx, $1.v_str); }
    | IDENT                                        { $$ = expr_primary_ident(cx.expr, $1.v_sym); }
    | DOLLAR                                       { $$ = expr_primary_here(cx.sym); }
    | DEFINED STRING                               { $$ = asm_val{}; $$.v_rtype = RT_DEFINED; $$.v_str = $2.v_str; }
    | TLFWD                                        { $$ = asm_val{}; $$.v_rtype = RT_LEAF35; $$.v_offs = $1.v_offs; }
    | TLBACK                                       { $$ = asm_val{}; $$.v_rtype = RT_LEAF36; $$.v_offs = $1.v_offs; }
    | LPAREN expr RPAREN                           { $$ = $2; }
    | HASH primary                                 { $$ = $2; }
    ;

fexpr
    : FLOAT                                        { $$ = expr_primary_float(cx, $1.v_float, false); }
    | MINUS FLOAT                                  { $$ = expr_primary_float(cx, $2.v_float, true); }
    ;

/* ---- directives ------------------------------------------------------ */

directive
    : T_PSECT { dir_psect_begin(cx); } IDENT { dir_psect_name(cx, $3.v_sym); } pflags { dir_psect_end(cx); }
    | T_ORG expr                                   { dir_org(cx, $2); }
    | T_ALIGN expr                                 { dir_align(cx, $2); }
    | T_DS expr                                    { dir_ds(cx, $2); }
    | scope_kw names
    | IDENT T_EQU expr                             { dir_equ(cx, $1.v_sym, $3); }
    | IDENT T_SET expr                             { dir_set(cx, $1.v_sym, $3); }
    | T_END                                        { dir_end(cx, nullptr); }
    | T_END expr                                   { dir_end(cx, &$2); }
    | T_PROCESSOR { cx.lex.mode = LM_PROCESSOR; } T_PROCNAME { cx.lex.mode = LM_NORMAL; dir_processor(cx, $3.v_str); }
    | T_RADIX T_RADIXWORD                          { dir_radix(cx, $2.v_offs); }
    | T_DABS INTEGER COMMA INTEGER COMMA INTEGER   { dir_dabs(cx.dev, false, $2, $4, $6, nullptr); }
    | T_DABS INTEGER COMMA INTEGER COMMA INTEGER COMMA IDENT { dir_dabs(cx.dev, false, $2, $4, $6, $8.v_sym); }
    | T_DLABS INTEGER COMMA INTEGER COMMA INTEGER  { dir_dabs(cx.dev, true, $2, $4, $6, nullptr); }
    | T_DLABS INTEGER COMMA INTEGER COMMA INTEGER COMMA IDENT { dir_dabs(cx.dev, true, $2, $4, $6, $8.v_sym); }
    | T_DB { dir_data_begin(cx); } items             { dir_data_end(cx, SUB(kw(261, $1))); }
    | T_IF expr                                    { dir_cond(cx, 302, &$2); }
    | T_ELSIF expr                                 { dir_cond(cx, 286, &$2); }
    | T_ELSE                                       { dir_cond(cx, 282, nullptr); }
    | T_ENDIF                                      { dir_cond(cx, 283, nullptr); }
    | T_MESSG STRING                               { dir_message(cx, SUB(kw(310, $1)), $2.v_str); }
    | T_MESSG LPAREN STRING RPAREN                 { dir_message(cx, SUB(kw(310, $1)), $3.v_str); }
    | IDENT T_MACRO                                { dir_macro(cx, $1.v_sym); }
    | T_REPT expr                                  { dir_rept(cx, $2); }
    | T_IRP                                        { dir_irp(cx, false); }
    | T_IRPC                                       { dir_irp(cx, true); }
    | T_FILE STRING                                { dir_file(cx, $2.v_str); }
    | T_FILE                                       { dir_file(cx, nullptr); }
    | T_LINE INTEGER                               { dir_line(cx, &$2); }
    | T_LINE HASH                                  { dir_line(cx, nullptr); }
    | HASH                                         { dir_marker(cx, nullptr, nullptr, false); }
    | HASH INTEGER                                 { dir_marker(cx, &$2, nullptr, false); }
    | HASH INTEGER STRING                          { dir_marker(cx, &$2, $3.v_str, false); }
    | HASH INTEGER STRING marker_flags             { dir_marker(cx, &$2, $3.v_str, true); }
    ;

/* ---- listing and assembly controls ---------------------------------- */

control
    : T_LIST { cx.lex.mode = LM_LIST; } list_opts { cx.lex.mode = LM_NORMAL; }
    | T_COND                                       { ctl_cond(cx, SUB($1) != 0); }
    | T_EXPAND                                     { ctl_expand(cx, SUB($1) != 0); }
    | T_TITLE STRING                               { ctl_title(cx, false, $2.v_str); }
    | T_SUBTITLE STRING                            { ctl_title(cx, true, $2.v_str); }
    | T_PAGELENGTH INTEGER                         { ctl_page_length(cx, $2.v_offs); }
    | T_PAGEWIDTH INTEGER                          { ctl_page_width(cx, $2.v_offs); }
    | T_CALLSTACK INTEGER                          { ctl_callstack(cx, $2.v_offs); }
    | T_ASMOPT { cx.lex.mode = LM_ASMOPT; } asmopt_word { cx.lex.mode = LM_NORMAL; ctl_asmopt(cx, uint32_t($3.v_offs)); }
    | T_DEBUGSRC { cx.lex.mode = LM_DEBUGSRC; } dbgsrc_word { cx.lex.mode = LM_NORMAL; ctl_debug_source(cx, uint32_t($3.v_offs)); }
    | opt_start opt_words                          { cx.lex.mode = LM_NORMAL; }
    ;

asmopt_word
    : A_ON { $$ = opcode(396); } | A_OFF { $$ = opcode(397); } | A_PUSH { $$ = opcode(398); }
    | A_POP { $$ = opcode(399); }
    ;

dbgsrc_word
    : D_C { $$ = opcode(401); } | D_ASM { $$ = opcode(402); } | D_PUSH { $$ = opcode(403); }
    | D_POP { $$ = opcode(404); }
    ;

list_opts
    : %empty
    | list_opt_list
    ;

list_opt_list
    : list_opt
    | list_opt_list COMMA list_opt
    ;

list_opt
    : L_C EQUALS expr                              { ctl_list_width(cx, $3); }
    | L_N EQUALS expr                              { ctl_list_length(cx, $3); }
    | L_T EQUALS L_ON
    | L_T EQUALS L_OFF
    | L_R EQUALS T_RADIXWORD                       { ctl_list_radix(cx, $3.v_offs); }
    ;

/* "$" at the start of a statement is "opt". */
opt_start
    : T_OPT { cx.lex.mode = LM_OPT; }
    | DOLLAR { cx.lex.mode = LM_OPT; }
    ;

opt_words
    : %empty
    | opt_words opt_word
    ;

opt_word
    : T_LIST { ctl_opt_word(309, SUB($1)); ctl_list_switch(cx, SUB($1) != 0); } list_opts
    | T_COND                                       { ctl_opt_word(260, SUB($1)); ctl_cond(cx, SUB($1) != 0); }
    | T_EXPAND                                     { ctl_opt_word(301, SUB($1)); ctl_expand(cx, SUB($1) != 0); }
    | T_TITLE STRING                               { ctl_opt_word(340, 1); ctl_title(cx, false, $2.v_str); }
    | T_SUBTITLE STRING                            { ctl_opt_word(339, 1); ctl_title(cx, true, $2.v_str); }
    | T_PAGELENGTH INTEGER                         { ctl_opt_word(328, 1); ctl_page_length(cx, $2.v_offs); }
    | T_PAGEWIDTH INTEGER                          { ctl_opt_word(329, 1); ctl_page_width(cx, $2.v_offs); }
    | T_CALLSTACK INTEGER                          { ctl_opt_word(350, SUB($1)); ctl_callstack(cx, $2.v_offs); }
    | T_OPT_ASMOPT                                 { ctl_opt_word(394, SUB($1)); ctl_asmopt(cx, SUB($1) ? 396 : 397); }
    | T_OPT_ASMSTACK                               { ctl_opt_word(395, SUB($1)); ctl_asmopt(cx, SUB($1) ? 398 : 399); }
    ;

/* ---- function information -------------------------------------------- */

fninfo
    : fn_pair_kw IDENT COMMA IDENT                 { fn_pair(cx.fn, uint32_t($1.v_offs), $2.v_sym, $4.v_sym); }
    | T_FNINDIR IDENT COMMA INTEGER                { fn_indirect(cx.fn, $2.v_sym, $4.v_offs); }
    | T_FNADDR IDENT                               { fn_addr($2.v_sym); }
    | T_FNROOT IDENT                               { fn_root($2.v_sym); }
    | T_SIGNAT IDENT COMMA INTEGER                 { fn_signat(cx.fn, $2.v_sym, $4.v_offs); }
    | T_FNSIZE IDENT COMMA expr COMMA expr         { fn_size(cx.fn, $2.v_sym, $4, $6); }
    | T_FNALIGN fn_align_list                      { fn_align_end(cx.fn); }
    | T_FNCONF { cx.lex.mode = LM_WORD2; } STRING COMMA STRING COMMA STRING fnconf_number
                                                   { cx.lex.mode = LM_NORMAL;
                                                     fn_conf(cx.fn, $3.v_str, $5.v_str, $7.v_str, $8.v_rtype == RT_ABS ? &$8.v_offs : nullptr); }
    ;

fn_pair_kw
    : T_FNCALL { $$ = opcode(293); } | T_FNARG { $$ = opcode(292); } | T_FNBREAK { $$ = opcode(299); }
    ;

fn_align_list
    : IDENT                                        { fn_align_member(cx.fn, $1.v_sym); }
    | fn_align_list COMMA IDENT                    { fn_align_member(cx.fn, $3.v_sym); }
    ;

fnconf_number
    : %empty                                       { $$ = asm_val{}; $$.v_rtype = RT_DEFINED; }
    | COMMA INTEGER                                { $$ = expr_const($2.v_offs); }
    ;

marker_flags
    : INTEGER
    | marker_flags INTEGER
    ;

items
    : expr                                         { dir_data_item(cx, $1); }
    | items COMMA expr                             { dir_data_item(cx, $3); }
    ;

scope_kw
    : T_GLOBAL { cx.parse.scope = 361; } | T_PUBLIC { cx.parse.scope = 334; } | T_EXTRN { cx.parse.scope = 289; }
    | T_LOCAL { cx.parse.scope = 313; }
    ;

names
    : IDENT                                        { dir_scope(cx.parse.scope, $1.v_sym); }
    | names COMMA IDENT                            { dir_scope(cx.parse.scope, $3.v_sym); }
    ;

pflags
    : %empty
    | pflags COMMA pflag
    ;

pflag
    : T_PFLAG                                      { dir_psect_flag(cx, 331, SUB(kw(331, $1))); }
    | P_SIZE EQUALS expr                           { dir_psect_value(cx, 430, $3); }
    | P_RELOC EQUALS expr                          { dir_psect_value(cx, 429, $3); }
    | P_DELTA EQUALS expr                          { dir_psect_value(cx, 433, $3); }
    | P_PAD EQUALS expr                            { dir_psect_value(cx, 435, $3); }
    | P_SPACE EQUALS expr                          { dir_psect_value(cx, 432, $3); }
    | P_MERGE EQUALS expr                          { dir_psect_value(cx, 436, $3); }
    | P_SPLIT EQUALS expr                          { dir_psect_value(cx, 437, $3); }
    | P_GROUP EQUALS expr                          { dir_psect_value(cx, 445, $3); }
    | P_CLASS EQUALS { cx.lex.name_kind = SYM_CLASSKIND; } IDENT { cx.lex.name_kind = SYM_PSECTKIND; dir_psect_class(cx, $4.v_sym); }
    | P_WITH EQUALS IDENT                          { dir_psect_with(cx, $3.v_sym); }
    | P_OPTIM EQUALS optim_words                   { dir_psect_optim_end(cx); }
    | P_INLINE                                     { dir_psect_flag(cx, 438, 0); }
    | P_KEEP                                       { dir_psect_flag(cx, 439, 0); }
    | P_NOEXEC                                     { dir_psect_flag(cx, 446, 0); }
    | P_MINKVG                                     { dir_psect_flag(cx, 447, 0); }
    | P_CODECOV                                    { dir_psect_flag(cx, 448, 0); }
    ;

optim_words
    : %empty
    | optim_list
    ;

optim_list
    : optim_word
    | optim_list COLON optim_word
    ;

optim_word
    : P_MERGE { dir_psect_optim_word(cx, 436); } | P_SPLIT { dir_psect_optim_word(cx, 437); }
    | P_INLINE { dir_psect_optim_word(cx, 438); } | P_PA { dir_psect_optim_word(cx, 440); }
    | P_JUMP { dir_psect_optim_word(cx, 442); } | P_PEEP { dir_psect_optim_word(cx, 443); }
    | P_REMOVE { dir_psect_optim_word(cx, 444); } | P_CODECOV { dir_psect_optim_word(cx, 448); }
    ;

%%

// Notes the statement's first token for the message of a syntax error.
static void note_token(ParseState& st, int t, const asm_val& value) {
    if (st.last_token <= 0 || st.last_token == EOL) st.stmt_tokens = 0;
    st.last_token = t;
    if (st.stmt_tokens == 1 && t == COLON && (st.stmt_first == IDENT || st.stmt_first == INTEGER)) {
        st.stmt_tokens = 0;  // a label: the statement begins after it
        return;
    }
    if (st.stmt_tokens++ == 0) {
        st.stmt_first = t;
        st.stmt_word = t == IDENT && value.v_sym ? value.v_sym->s_name : nullptr;
    }
}

static int pzlex(asm_val* value, AsmCtx& cx) {
    const int t = asm_yylex(cx);
    *value = cx.lex.value;
    note_token(cx.parse, t, *value);
    return t < 0 ? 0 : t;
}

// A syntax error says what it can: a statement that begins with a name that
// is no instruction, directive or macro names it; a line that ends where the
// grammar wants an operand says so.
static int yyreport_syntax_error(const yypcontext_t* ctx, AsmCtx& cx) {
    const ParseState& st = cx.parse;
    const yysymbol_kind_t at = yypcontext_token(ctx);
    yysymbol_kind_t expected[YYNTOKENS];
    const int count = yypcontext_expected_tokens(ctx, expected, YYNTOKENS);
    bool line_may_end = false;
    for (int i = 0; i < count; ++i)
        if (expected[i] == YYSYMBOL_EOL) line_may_end = true;
    if (st.stmt_tokens == 2 && st.stmt_first == IDENT && st.stmt_word && at != YYSYMBOL_COLON)
        syntax_error(cx, 1235, st.stmt_word);
    else if ((at == YYSYMBOL_EOL || at == YYSYMBOL_COMMENT) && !line_may_end && count > 0)
        syntax_error(cx, 847, nullptr);
    else
        syntax_error(cx, 876, nullptr);
    return 0;
}

int asm_yyparse(AsmCtx& cx) { return pzparse(cx); }
