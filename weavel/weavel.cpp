// The listing interleaver: argument classification, the source map built
// from a preprocessed source, the annotated copy of a p-code file, and the
// numbered listing of a C file.
#include "weavel.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "alert.h"
#include "cmdline_argv.h"
#include "optable.h"
#include "osdep_out.h"
#include "passopt.h"
#include "qvdebug.h"
#include "vector.h"

namespace {

bool ext_is(const std::string& name, const char* ext) {
    size_t n = strlen(ext);
    return name.size() > n && strcasecmp(name.c_str() + name.size() - n, ext) == 0;
}

[[noreturn]] void stop(const char* fmt, const std::string& a = "", const std::string& b = "") {
    fprintf(stderr, fmt, a.c_str(), b.c_str());
    weavel_exit(1);
}

// Reads one line of any length; false at the end of the file. `line` keeps
// its line end when it had one.
bool read_line(FILE* fp, std::string* line) {
    line->clear();
    int c;
    while ((c = getc(fp)) != EOF) {
        line->push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return !line->empty();
}

// Whether the stream ended by a failed read rather than at its end.
void check_read(FILE* fp, const char* kind, const std::string& name) {
    if (!ferror(fp)) return;
    fclose(fp);
    stop(kind, name);
}

// An output that names an input would destroy it: refused before anything
// is opened for writing.
void refuse_clash(const std::string& output, const std::vector<std::string>& inputs) {
    const int i = osdep_outputClash(output.c_str(), inputs);
    if (i >= 0) stop("source file \"%s\" conflicts with \"%s\"\n", inputs[size_t(i)], output);
}

std::string without_line_end(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// A line number: digits only, 32 bits; `pos` is left after them.
bool line_number(const std::string& s, size_t* pos, uint32_t* value) {
    size_t i = *pos;
    uint64_t v = 0;
    while (i < s.size() && isdigit(static_cast<unsigned char>(s[i]))) {
        v = v * 10 + static_cast<unsigned>(s[i] - '0');
        if (v > 0xFFFFFFFFu) return false;
        i++;
    }
    if (i == *pos) return false;
    *pos = i;
    *value = static_cast<uint32_t>(v);
    return true;
}

// A preprocessor line marker: "#", a blank and a digit. Other lines that
// begin with "#" (#pragma, #asm, #endasm) are text of the source.
bool is_source_marker(const std::string& s) {
    return s.size() >= 3 && s[0] == '#' && s[1] == ' ' && isdigit(static_cast<unsigned char>(s[2]));
}

void source_marker(const std::string& text, std::string* file, uint32_t* line) {
    size_t pos = 2;
    uint32_t n;
    if (!line_number(text, &pos, &n) || (pos < text.size() && text[pos] != ' ')) {
        fprintf(stderr, "error reading input source file\n");
        return;
    }
    *line = n;
    size_t first = text.find('"'), last = text.rfind('"');
    if (first != std::string::npos && last > first + 1) *file = text.substr(first + 1, last - first - 1);
}

void write_records(const WeavelState& w, FILE* out, const std::string& file, uint32_t line) {
    auto f = w.lines.find(file);
    if (f == w.lines.end()) return;
    auto l = f->second.find(line);
    if (l == f->second.end()) return;
    for (const std::string& text : l->second)
        fprintf(out, "[; ;%s: %ld: %s\n", file.c_str(), static_cast<long>(line), text.c_str());
}

void parq_marker(const std::string& text, size_t quote, std::string* file, long* line) {
    size_t pos = quote + 1;
    uint32_t n;
    if (!line_number(text, &pos, &n)) {
        fprintf(stderr, "error processing input PARQ\n");
        return;
    }
    *line = n;
    while (pos < text.size() && (text[pos] == ' ' || isdigit(static_cast<unsigned char>(text[pos])))) pos++;
    std::string rest = without_line_end(text.substr(pos));
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.pop_back();
    if (!rest.empty()) *file = rest;
}

// -oFILE names the listing; the options every pass is given and -v are let
// through; any other word with a dash is wrong.
void opt_listing(WeavelState& w, OptWord& o) {
    if (!w.listing.empty()) stop("More than one lst file was provided; \"%s\", \"%s\"\n", w.listing, o.value);
    w.output = w.listing = o.value;
}
void opt_invalid(WeavelState&, OptWord&) { stop("invalid option\n"); }

constexpr OptRow<WeavelState> kRows[] = {
    passopt_row<WeavelState>(PASSOPT_VERSION),
    passopt_row<WeavelState>(PASSOPT_HELP),
    {"--", OPTK_PREFIX, OPTF_PASS, nullptr},
    {"-o", OPTK_JOINED, 0, opt_listing},
    {"-v", OPTK_EXACT, OPTF_PASS, nullptr},
    {"-", OPTK_PREFIX, 0, opt_invalid},
};

// One argument: an option or a file of one of the classes.
void take_argument(WeavelState& w, const std::string& a) {
    if (optable_take(w, kRows, a.c_str()) != OPTR_NONE) return;
    std::string* slot = nullptr;
    const char* again = nullptr;
    switch (classify_input_file(a)) {
    case WV_PCODE:
        slot = &w.pcode;
        again = "More than one parq file was provided; \"%s\", \"%s\"\n";
        break;
    case WV_SOURCE:
        slot = &w.source;
        again = "More than one source file was provided; \"%s\", \"%s\"\n";
        break;
    case WV_CFILE:
        slot = &w.cfile;
        again = "More than one source file was provided; \"%s\", \"%s\"\n";
        break;
    case WV_LISTING:
        slot = &w.listing;
        again = "More than one lst file was provided; \"%s\", \"%s\"\n";
        break;
    case WV_OTHER:
        return;
    }
    if (!slot->empty()) stop(again, *slot, a);
    *slot = a;
}

// Annotating in place: the copy is written beside the input and renamed
// over it, so a failure at any point leaves the input as it was.
int annotate_in_place(WeavelState& w) {
    std::string out = w.pcode + ".out";
    refuse_clash(out, {w.source, w.pcode});
    process_source_file(w);
    process_parq_file(w, w.pcode, out);
    if (osdep_outReplace(out.c_str(), w.pcode.c_str()) != 0) {
        osdep_outRemove(out.c_str());
        stop("could not replace parq file \"%s\"\n", w.pcode);
    }
    return 0;
}

}  // namespace

WeavelClass classify_input_file(const std::string& name) {
    if (ext_is(name, ".parq") || ext_is(name, ".bc")) return WV_PCODE;
    if (ext_is(name, ".i") || ext_is(name, ".pre")) return WV_SOURCE;
    if (ext_is(name, ".c")) return WV_CFILE;
    if (ext_is(name, ".lst")) return WV_LISTING;
    return WV_OTHER;
}

void process_source_file(WeavelState& w) {
    FILE* in = osdep_inOpen(w.source.c_str(), "rb");
    if (!in) stop("could not open source file \"%s\"\n", w.source);
    std::string file = w.source, text;
    uint32_t line = 0;
    while (read_line(in, &text)) {
        if (is_source_marker(text)) {
            source_marker(without_line_end(text), &file, &line);
            continue;
        }
        w.lines[file][line].push_back(without_line_end(text));
        line++;
    }
    check_read(in, "could not read source file \"%s\"\n", w.source);
    fclose(in);
}

void process_parq_file(const WeavelState& w, const std::string& inName, const std::string& outName) {
    FILE* in = osdep_inOpen(inName.c_str(), "rb");
    if (!in) stop("could not open parq file \"%s\"\n", inName);
    FILE* out = osdep_outOpen(outName.c_str(), "wb");
    if (!out) {
        fclose(in);
        stop("could not open parq file \"%s\"\n", outName);
    }
    std::string file, text;
    long line = -1;
    while (read_line(in, &text)) {
        fwrite(text.data(), 1, text.size(), out);
        size_t first = text.find_first_not_of(" \t");
        if (first == std::string::npos || text[first] != '"') continue;
        if (text.back() != '\n') fputc('\n', out);  // a last marker without its line end still gets its records
        parq_marker(text, first, &file, &line);
        if (line >= 0) write_records(w, out, file, static_cast<uint32_t>(line));
    }
    const bool read_failed = ferror(in);
    fclose(in);
    if (osdep_outClose(out) != 0 || read_failed) {
        osdep_outRemove(outName.c_str());
        if (read_failed) stop("could not read parq file \"%s\"\n", inName);
        stop("could not write parq file \"%s\"\n", outName);
    }
}

void write_numbered_listing(const WeavelState& w) {
    FILE* in = osdep_inOpen(w.cfile.c_str(), "rb");
    if (!in) stop("could not open source file \"%s\"\n", w.cfile);
    FILE* out = osdep_outOpen(w.listing.c_str(), "wb");
    if (!out) {
        fclose(in);
        stop("could not open lst file \"%s\"\n", w.listing);
    }
    std::string text;
    long n = 0;
    while (read_line(in, &text)) fprintf(out, "%6ld: %s", ++n, text.c_str());
    const bool read_failed = ferror(in);
    fclose(in);
    if (osdep_outClose(out) != 0 || read_failed) {
        osdep_outRemove(w.listing.c_str());
        if (read_failed) stop("could not read source file \"%s\"\n", w.cfile);
        stop("could not write lst file \"%s\"\n", w.listing);
    }
}

int weavel_run(WeavelState& w, const std::vector<std::string>& args) {
    if (args.empty()) {
        const char* prog = cmdline_progname();
        fprintf(stderr, "%s: fatal error: no input files.\n", prog ? prog : "weavel");
        weavel_exit(1);
    }
    for (const std::string& a : args) take_argument(w, a);
    if (w.source.empty() && w.cfile.empty()) stop("Missing source file\n");
    if (w.listing.empty() && w.pcode.empty()) stop("Missing parq file or output lst file\n");
    if (!w.cfile.empty()) {
        if (w.listing.empty()) stop("Missing parq file or output lst file\n");
        refuse_clash(w.listing, {w.cfile, w.source, w.pcode});
        write_numbered_listing(w);
        return 0;
    }
    if (w.pcode.empty()) stop("Missing parq file or output lst file\n");
    // an output that is the p-code file by another name annotates it in place
    if (!w.output.empty() && !osdep_sameFile(w.output.c_str(), w.pcode.c_str())) {
        refuse_clash(w.output, {w.source});
        process_source_file(w);
        process_parq_file(w, w.pcode, w.output);
        return 0;
    }
    return annotate_in_place(w);
}

int weavel_main(int argc, char** argv) {
    passopt_setUsage("Usage: weavel [-o output] source.i file.parq\n       weavel file.c file.lst");
    Vector* v = cmdline_argv(argc, argv);
    if (alert_failed()) weavel_exit(1);  // an argument file not read whole (917)
    std::vector<std::string> args;
    for (uint32_t i = 0; i < vec_size(v); i++) args.push_back(static_cast<const char*>(vec_elementAt(v, i)));
    WeavelState w;
    weavel_exit(weavel_run(w, args));
}

void weavel_exit(int status) {
    qvdebug_finish();
    exit(alert_stdoutStatus(status));
}
