// Helpers of the declaration tests (see decl_support.h).
#include "decl_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "alert.h"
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

// Gives the declaration tests two ways to run the parser. run_parq writes the source to a scratch
// folder, starts the staged program as a child process and hands back its exit status, messages
// and output; parse_in_process drives the linked parser code directly, so that a test can look at
// the symbol table afterwards through file_symbol and tag_symbol. Messages of the second way reach
// a test through the hook that capture_messages sets, which has to be called before the parse. The
// scratch folder, the writer's files and the captured text live on between calls within one
// process.
const char* component_name = "parser";
// _exit skips the flushing that a normal exit does, so both streams are flushed by hand first or
// the last messages would be lost.
void cleanup(int status) {
    fflush(stdout);
    fflush(stderr);
    _exit(status);
}

namespace {
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string scratch_dir() {
    // Made on the first call and kept, so later calls in this process get the same folder; without
    // one of its own, the run falls back to /tmp.
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/parq2_testXXXXXX";
        char* d = mkdtemp(tmpl);
        dir = d ? d : "/tmp";
    }
    return dir;
}
}  // namespace

ParqRun run_parq(const std::string& source, const std::vector<std::string>& options) {
    std::string dir = scratch_dir();
    std::string in = dir + "/t.c", out = dir + "/t.parq", err = dir + "/t.err";
    {
        // The inner block closes the stream, so the whole source is on disk before the child opens
        // it.
        std::ofstream f(in, std::ios::binary);
        f << source;
    }
    // Without this, a run that writes no output would hand back the pcode of the run before it; a
    // missing file reads as an empty string.
    std::remove(out.c_str());
    std::string prog = std::string(QV_STAGE) + "/zor/bin/parq";
    std::vector<std::string> args{prog};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(in);
    args.push_back(out);
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change between here and execv.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ParqRun r;
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) dup2(fd, 2);
        if (chdir(dir.c_str()) != 0) _exit(126);
        execv(prog.c_str(), argv.data());
        // Reached when execv fails; 126 and 127 tell a failed start from a status of the parser
        // itself.
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    // A child ended by a signal has no exit status and reports -1.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.err = slurp(err);
    r.pcode = slurp(out);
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

// The blank after the name keeps "a" from matching the record of "ab". The first match is
// returned, or an empty string when there is none.
std::string var_record(const pcode::File& file, const std::string& name) {
    std::istringstream in(pcode::canonical(file));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("[v " + name + " ", 0) == 0) return line;
    return "";
}

void parse_in_process(const std::string& source, const std::vector<std::string>& options) {
    parq_set = ParqSettings{};
    qualif_reset();
    type_reset_sizes();
    // A size list given to an earlier run stays with the option handling:
    // give the default list unless the test brings its own.
    bool sizes = false, int24 = false;
    for (const std::string& o : options) {
        sizes |= o.rfind("-Z", 0) == 0;
        int24 |= o == "-J";
    }
    for (const std::string& o : options) parq_option(o.c_str());
    // The list given with -J has ten entries, one more than the usual nine: the extra 3 stands
    // between 2 and 4.
    if (!sizes) parq_option(int24 ? "-Z1,2,2,3,4,8,2,4,8,1" : "-Z1,2,2,4,8,2,4,8,1");
    parq_finish_options();
    // the error count runs on over the tests of this process
    alert_setErrorLimit(~0u);
    // every record goes back to the store, which is bounded
    sym_reset();
    sym_collect();
    expr_init();
    emit_reset();
    static FILE* in = nullptr;
    if (in) fclose(in);
    in = tmpfile();
    fwrite(source.data(), 1, source.size(), in);
    rewind(in);
    if (!writer.out) writer.out = tmpfile();
    if (!writer.body) writer.body = tmpfile();
    if (!writer.strings) writer.strings = tmpfile();
    lex_init(in, "t.c", parq_set.ident_len);
    alert_setPreHook(set_report_location);
    // The declarations one by one: the end-of-unit checks would empty the
    // table the test looks at.
    for (;;) {
        int t = next_token();
        if (t == T_EOF) break;
        // The token read to detect the end of input belongs to the next declaration, so it is
        // handed back before parsing goes on.
        lex.pending = t;
        parse_external_declaration();
    }
}

namespace {
std::string captured;
void capture_line(const char* line) {
    captured += line;
    // A line without its own newline gets one, so that two messages never run together.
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
    syms.tag_mode = syms.member_mode = syms.label_mode = false;
    return find_symbol(name);
}

Symbol* tag_symbol(const char* name) {
    // The mode is switched on for this one lookup and off again, because find_symbol reads it from
    // the shared syms state.
    syms.tag_mode = true;
    Symbol* s = find_symbol(name);
    syms.tag_mode = false;
    return s;
}
