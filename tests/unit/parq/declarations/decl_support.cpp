// Helpers of the declaration tests (see decl_support.h).
#include "decl_support.h"


#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "alert.h"
#include "testsupport.h"
#include "alertprint.h"
#include "emit.h"
#include "expr.h"
#include "lex.h"
#include "main.h"
#include "program.h"
#include "qualif.h"
#include "settings.h"
#include "sym.h"
#include "type.h"

ParqRun run_parq(const std::string& source, const std::vector<std::string>& options) {
    // each run has its own folder: side files (-P, -C) land beside the input
    static int runs = 0;
    std::string dir = scratch_dir() + "/run" + std::to_string(++runs);
    std::string in = write_temp("run" + std::to_string(runs) + "/t.c", source);
    std::string out = dir + "/t.parq";
    std::vector<std::string> args = options;
    args.push_back(in);
    args.push_back(out);
    RunOptions o;
    o.cwd = dir;
    ChildRun c = run_program(staged_path("zor/bin/parq"), args, o);
    ParqRun r;
    r.status = c.status;
    r.err = c.err;
    r.pcode = read_file(out);
    r.dir = dir;
    return r;
}

std::vector<int> message_numbers(const std::string& err) {
    std::vector<int> v;
    std::regex re("\\((\\d{3,})\\) ");  // catalogue numbers have three digits or more
    for (auto it = std::sregex_iterator(err.begin(), err.end(), re); it != std::sregex_iterator(); ++it)
        v.push_back(std::stoi((*it)[1]));
    return v;
}

pcode::File read_pcode(const std::string& text, const std::string& letters) {
    pcode::Options o;
    o.qualifier_letters = letters;
    pcode::Result r = pcode::read(text, o);
    std::string all;
    for (const std::string& e : r.errors) all += e + "\n";
    EXPECT_TRUE(r.ok) << all << text;
    return r.file;
}

std::string var_record(const pcode::File& file, const std::string& name) {
    std::istringstream in(pcode::canonical(file));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("[v " + name + " ", 0) == 0) return line;
    return "";
}

namespace {
MainState parse_run;  // the run record of the in-process parses, kept from parse to parse
}  // namespace

LexState& decl_test_lexer() { return parse_run.lex; }

void parse_in_process(const std::string& source, const std::vector<std::string>& options) {
    // The options go to a run record of this parse, which the lexer stays
    // bound to while the test looks at what was read.
    // The qualifier table lives on: the lexer's cache of its rows goes by
    // its generation, which a fresh table would start again; the writer's
    // scratch streams are opened once, and the symbols' store
    // is bounded.
    MainState& run = parse_run;
    QualState table = std::move(run.quals);
    EmitState writer = std::move(run.writer);
    SymState syms = std::move(run.syms);
    run = MainState{};
    run.syms = std::move(syms);
    run.quals = std::move(table);
    run.writer = std::move(writer);
    parq_bind(run);
    qualif_reset(parse_run.lex);
    type_reset_sizes();
    // The default size list is given unless the test brings its own.
    bool sizes = false, int24 = false;
    for (const std::string& o : options) {
        sizes |= o.rfind("-Z", 0) == 0;
        int24 |= o == "-J";
    }
    for (const std::string& o : options) parq_option(run, o.c_str());
    if (!sizes) parq_option(run, int24 ? "-Z1,2,2,3,4,8,2,4,8,1" : "-Z1,2,2,4,8,2,4,8,1");
    parq_finish_options(run);
    // the error count runs on over the tests of this process
    alert_setErrorLimit(~0u);
    // every record goes back to the store, which is bounded
    sym_reset(parse_run.lex);
    sym_collect(parse_run.lex);
    expr_init();
    emit_reset(parse_run.lex);
    static FILE* in = nullptr;
    if (in) fclose(in);
    in = tmpfile();
    fwrite(source.data(), 1, source.size(), in);
    rewind(in);
    if (!parse_run.lex.writer->out) parse_run.lex.writer->out = tmpfile();
    if (!parse_run.lex.writer->body) parse_run.lex.writer->body = tmpfile();
    if (!parse_run.lex.writer->strings) parse_run.lex.writer->strings = tmpfile();
    lex_init(parse_run.lex, in, "t.c", run.set.ident_len);
    alert_setPreHook([] { set_report_location(parse_run.lex); });
    // The declarations one by one: the end-of-unit checks would empty the
    // table the test looks at.
    for (;;) {
        int t = next_token(parse_run.lex);
        if (t == T_EOF) break;
        parse_run.lex.pending = t;
        parse_external_declaration(parse_run.lex);
    }
}

namespace {
std::string captured;
void capture_line(const char* line) {
    captured += line;
    if (captured.empty() || captured.back() != '\n') captured += '\n';
}
}  // namespace

void capture_messages() {
    captured.clear();
    alert_setOutputHook(capture_line);
}

std::vector<int> captured_numbers() { return message_numbers(captured); }
std::string captured_text() { return captured; }

Symbol* file_symbol(const char* name) {
    parse_run.lex.syms->tag_mode = parse_run.lex.syms->member_mode = parse_run.lex.syms->label_mode = false;
    return find_symbol(parse_run.lex, name);
}

Symbol* tag_symbol(const char* name) {
    parse_run.lex.syms->tag_mode = true;
    Symbol* s = find_symbol(parse_run.lex, name);
    parse_run.lex.syms->tag_mode = false;
    return s;
}
