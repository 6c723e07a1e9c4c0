// qvt-cc's option table, row by row, with the translation of each row into
// the options of qvt (Zor devices) or of the Vexa compiler. zor-as indexes
// the rows that carry OPT_ZORAS.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "alert.h"
#include "devices.h"
#include "options.h"
#include "qvtcc.h"
#include "strcache.h"
#include "vector.h"

namespace {

// Turns each accepted option into the words for the qvt driver or the Vexa compiler. The
// translation loop finds a row of qvtcc_options and calls its handler, which branches on the
// device kind, appends to out and returns how many following arguments it used. Small helpers
// carry the common shapes, and macros wrap them in lambdas so that a row can state its words in
// place. What one argument cannot settle, such as library paths, closing defaults and the word for
// -c, is noted in option_state() and resolved when the loop ends.
bool zor(unsigned kind) { return kind & DEVICE_ANY_ZOR; }
bool vexa(unsigned kind) { return !zor(kind) && (kind & DEVICE_VEXA); }

// What a row does for a Vexa device when it is not its own translation.
enum VexaDoes { V_PASS, V_WARN, V_NOTHING };

int unsupported(const char* arg) {
    alert_raise(1428 /* "\"%s\" is not supported; this feature will be ignored" */, arg);
    return 0;
}

int for_vexa(VexaDoes does, const char* arg, Vector* out) {
    if (does == V_PASS)
        option_add(out, arg);
    else if (does == V_WARN)
        unsupported(arg);
    return 0;
}

// Zor: the words; Vexa: `does`.
int words(unsigned kind, const char* arg, Vector* out, VexaDoes does, std::initializer_list<const char*> zorWords) {
    // Each word becomes an argument of its own, in the order listed: -nostdlib gives
    // "--runtime=-clib" and then "--runtime=+no_startup".
    if (zor(kind))
        for (const char* w : zorWords) option_add(out, w);
    else if (vexa(kind))
        for_vexa(does, arg, out);
    return 0;
}

// Zor: the format with the argument's text from its "=" on (which must be
// followed by a value); Vexa: `does`, unchecked.
int with_value(unsigned kind, const char* arg, Vector* out, VexaDoes does, const char* format) {
    // skipTo returns the text from the "=" on, so "-mstack=x" with "--stack%s" becomes
    // "--stack=x"; for Zor, "-mstack" or "-mstack=" ends the run with status 1.
    if (zor(kind))
        option_add(out, cache_sprintf(format, skipTo(arg, '=')));
    else if (vexa(kind))
        for_vexa(does, arg, out);
    return 0;
}

// "--runtime=" with "-" for the negative forms (-mno-, -fno-, --no-) and
// "+" otherwise, then the word; with `valued`, ":value" when one is given.
int runtime(unsigned kind, const char* arg, Vector* out, VexaDoes does, const char* word, bool valued = false) {
    if (!zor(kind)) return vexa(kind) ? for_vexa(does, arg, out) : 0;
    // The sign comes from the option's spelling and not from its row, so a pair such as -mosccal
    // and -mno-osccal can share one handler and word: they give "--runtime=+osccal" and
    // "--runtime=-osccal".
    const char* sign = (startsWith(arg, "-mno") || startsWith(arg, "-fno") || startsWith(arg, "--no")) ? "-" : "+";
    const char* eq = std::strchr(arg, '=');
    // With valued, "-mivt=0x200" gives "--runtime=+ivt:0x200", while "-mivt" and "-mivt=" both
    // give "--runtime=+ivt". Without valued the text after the "=" is ignored.
    if (valued && eq && eq[1])
        option_add(out, cache_sprintf("--runtime=%s%s:%s", sign, word, eq + 1));
    else
        option_add(out, cache_sprintf("--runtime=%s%s", sign, word));
    return 0;
}

// -D, -U, -I and friends: alone, the option and the next argument as one
// word; joined, unchanged.
int joined_or_next(const char* arg, Vector* out, Vector* args, uint32_t index, std::size_t nameLength) {
    // With a name length of 2, "-DX=1" goes on unchanged and uses nothing more; "-D" followed by
    // "X=1" is joined to the same "-DX=1" and returns 1 so that the loop skips the value.
    if (std::strlen(arg) > nameLength) {
        option_add(out, arg);
        return 0;
    }
    option_add(out, cache_concat(arg, option_next(args, index, arg)));
    return 1;
}

// The value of -l or -L: joined, or the next argument (consumed).
const char* joined_value(const char* arg, Vector* args, uint32_t index, int* consumed) {
    // Only for names of two characters: in a bare "-l", arg[2] is the ending null. *consumed is
    // written only when the next argument is used, so the caller must set it to 0 first.
    if (arg[2]) return arg + 2;
    *consumed = 1;
    return option_next(args, index, arg);
}

// Vexa keeps the path in one -o word; for Zor the path is split at its last slash, since file name
// and directory travel in separate options. The count returned is 1 when the name was the next
// argument.
int output_file(unsigned kind, const char* arg, Vector* out, Vector* args, uint32_t index) {
    if (!zor(kind)) return vexa(kind) ? joined_or_next(arg, out, args, index, 2) : 0;
    int consumed = 0;
    const char* name = joined_value(arg, args, index, &consumed);
    const char* slash = std::strrchr(name, '/');
    if (slash) {
        // "-o" with "build/main.hex" becomes "-omain.hex", "--objdir=build" and "--outdir=build";
        // for a name without a slash neither directory option is added.
        const char* dir = cache_substring(name, unsigned(slash - name));
        option_add(out, cache_concat("-o", slash + 1));
        option_add(out, cache_concat("--objdir=", dir));
        option_add(out, cache_concat("--outdir=", dir));
    } else {
        option_add(out, cache_concat("-o", name));
    }
    return consumed;
}

// One handler serves -l and -L. For Zor nothing goes to out here: names and directories are
// collected in the run state, and close_zor searches and adds them at the end, so a -L also counts
// for a -l that came before it.
int library(unsigned kind, const char* arg, Vector* out, Vector* args, uint32_t index) {
    if (!zor(kind)) return vexa(kind) ? joined_or_next(arg, out, args, index, 2) : 0;
    OptionState* s = option_state();
    int consumed = 0;
    const char* value = joined_value(arg, args, index, &consumed);
    if (arg[1] == 'l') {
        if (!s->libNames) s->libNames = vec_new();
        vec_add(s->libNames, cache_string(value));
    } else {
        if (!s->libDirs) {
            s->libDirs = vec_new();
            // The empty first entry makes the search try each name by itself before any -L
            // directory. It is made together with the list, so a run without -L has no list and
            // close_zor does not search at all.
            vec_add(s->libDirs, cache_string(""));
        }
        vec_add(s->libDirs, cache_string(value));
    }
    return consumed;
}

// The comma-separated pieces after "-Wl," (or -Wa, -Wp), each with prefix.
void pieces_with(const char* arg, const char* prefix, Vector* out) {
    // "-Wp,-DX,-UY" with "-Z" gives "-Z-DX" and "-Z-UY". Without a comma there is nothing to pass
    // on and out stays as it was.
    const char* comma = std::strchr(arg, ',');
    if (!comma) return;
    Vector* pieces = cache_split(comma + 1, ",");
    for (uint32_t i = 0; i < vec_size(pieces); ++i)
        option_add(out, cache_concat(prefix, static_cast<const char*>(vec_elementAt(pieces, i))));
    vec_destroy(pieces);
}

// The file of --memorysummary; *consumed when it was the next argument.
const char* summary_file(const char* arg, Vector* args, uint32_t index, int* consumed) {
    std::size_t n = std::strlen("--memorysummary");
    if (std::strlen(arg) > n) return arg[n] == '=' ? arg + n + 1 : arg + n;
    const char* next = option_next(args, index, arg);
    // A following option is left for the loop to translate, and null tells the caller that no file
    // was named.
    if (next[0] == '-') return nullptr;
    *consumed = 1;
    return next;
}

// The option has a row of its own and one in the LKR group. In the group args holds the comma
// pieces, so "-Wl,--memorysummary,out.xml" finds its file in the next piece and the count skips
// that piece.
int memory_summary(unsigned kind, const char* arg, Vector* out, Vector* args, uint32_t index) {
    int consumed = 0;
    const char* file = summary_file(arg, args, index, &consumed);
    if (vexa(kind)) {
        // The Vexa word always carries a file name, memoryfile.xml when none was given. Zor turns
        // the summary on with one option and adds "--summarydir=" only when there is a text for
        // it.
        option_add(out, cache_concat("-Wl,--memorysummary,", file ? file : "memoryfile.xml"));
    } else if (zor(kind)) {
        option_add(out, "--summary=+xml");
        if (file) option_add(out, cache_concat("--summarydir=", file));
    }
    return consumed;
}

// Three shapes arrive here: -Xlinker with its value in the next argument, a whole -Wl argument,
// and a single piece of a -Wl list that has no row in the LKR group. x and w tell them apart, and
// neither is set for a piece such as "-x".
int linker(unsigned kind, const char* arg, Vector* out, Vector* args, uint32_t index) {
    bool x = startsWith(arg, "-Xlinker");
    bool w = !x && startsWith(arg, "-Wl");
    if (vexa(kind)) {
        if (x) {
            option_add(out, "-Xlinker");
            option_add(out, option_next(args, index, arg));
            return 1;
        }
        // A lone piece adds nothing for Vexa. When no piece of the list gave words, translate_one
        // calls again with the whole -Wl argument, and it is then passed unchanged.
        if (w) option_add(out, arg);
        return 0;
    }
    // Even for a kind that is neither Zor nor Vexa, the value after -Xlinker is counted as used,
    // or it would be translated as an argument of its own.
    if (!zor(kind)) return x ? 1 : 0;
    if (x) {
        const char* next = option_next(args, index, arg);
        // The value behind -Xlinker is not looked up in the table, so -Map and --memorysummary are
        // recognised here by their text. "-Map=a.map" drops its first 5 characters and gives
        // "-Ma.map"; a bare "-Map" gives "-M".
        if (startsWith(next, "-Map")) {
            option_add(out, cache_concat("-M", std::strlen(next) > 4 ? next + 5 : ""));
        } else if (startsWith(next, "--memorysummary")) {
            std::size_t n = std::strlen("--memorysummary");
            option_add(out, "--summary=+xml");
            if (std::strlen(next) > n + 1) option_add(out, cache_concat("--summarydir=", next + n + 1));
        } else {
            option_add(out, cache_concat("-L", next));
        }
        return 1;
    }
    if (w)
        pieces_with(arg, "-L", out);
    else
        option_add(out, cache_concat("-L", arg));
    return 0;
}

int map_file(unsigned kind, const char* arg, Vector* out, Vector* args, uint32_t index) {
    const char* file;
    int consumed = 0;
    // A joined name comes with the option, so consumed stays 0; "-Map=" ends the run in skipTo. In
    // the separate form the name is the next argument or, inside -Wl, the next piece:
    // "-Wl,-Map,a.map" gives "-Ma.map" for Zor and "-Wl,-Map=a.map" for Vexa.
    if (std::strchr(arg, '=')) {
        file = skipTo(arg, '=') + 1;
    } else {
        // A following option is not a file name: it is left to be
        // translated on its own.
        const char* next = option_next(args, index, arg);
        file = next[0] == '-' ? "" : next;
        consumed = next[0] == '-' ? 0 : 1;
    }
    if (vexa(kind))
        option_add(out, cache_concat("-Wl,-Map=", file));
    else if (zor(kind))
        option_add(out, cache_concat("-M", file));
    return consumed;
}

// Works like linker, with -Xassembler, a whole -Wa argument or a lone piece of one as input. For
// Vexa a lone piece adds nothing and the -a row has V_NOTHING, so "-Wa,-a" gives no words from its
// pieces and is then passed whole.
int assembler(unsigned kind, const char* arg, Vector* out, Vector* args, uint32_t index) {
    bool x = startsWith(arg, "-Xassembler");
    bool w = !x && startsWith(arg, "-Wa");
    if (vexa(kind)) {
        if (x) {
            option_add(out, "-Xassembler");
            option_add(out, option_next(args, index, arg));
            return 1;
        }
        if (w) option_add(out, arg);
        return 0;
    }
    if (!zor(kind)) return x ? 1 : 0;
    if (x) {
        const char* next = option_next(args, index, arg);
        // A value that begins with "-a" asks for the listing, whatever follows those two
        // characters, and the rest is not passed on; other values go through behind "-A".
        option_add(out, startsWith(next, "-a") ? "--asmlist" : cache_concat("-A", next));
        return 1;
    }
    if (w)
        pieces_with(arg, "-A", out);
    else
        option_add(out, cache_concat("-A", arg));
    return 0;
}

// -Wp has no group, so its pieces are not looked up in the table: for Zor pieces_with puts "-Z"
// before each, and for Vexa the argument goes on whole.
int preprocessor(unsigned kind, const char* arg, Vector* out, Vector* args, uint32_t index) {
    bool x = startsWith(arg, "-Xpreprocessor");
    if (vexa(kind)) {
        if (!x) return noTranslation(kind, arg, out, args, index);
        option_add(out, "-Xpreprocessor");
        option_add(out, option_next(args, index, arg));
        return 1;
    }
    if (!zor(kind)) return x ? 1 : 0;
    if (x) {
        option_add(out, cache_concat("-Z", option_next(args, index, arg)));
        return 1;
    }
    pieces_with(arg, "-Z", out);
    return 0;
}

int language(unsigned kind, const char* arg, Vector* out, Vector* args, uint32_t index) {
    // The value is read before the kind is tested, so a missing one is fatal for every kind, and
    // the argument after -x is counted as used even when no word is added.
    const char* lang = option_next(args, index, arg);
    if (vexa(kind)) {
        option_add(out, "-x");
        option_add(out, lang);
    } else if (zor(kind)) {
        // Only "assembler-with-cpp" needs a word. "c" and "assembler" are accepted but add
        // nothing, and another language raises 1428 naming -x.
        if (std::strcmp(lang, "assembler-with-cpp") == 0)
            option_add(out, "-P");
        else if (std::strcmp(lang, "assembler") != 0 && std::strcmp(lang, "c") != 0)
            unsupported("-x");
    }
    return 1;
}

// The Zor words for the four exact spellings. The forms ending in D carry "-stop" and the others
// "+stop"; the forms with two Ms carry "-sys".
constexpr struct {
    const char* option;
    const char* dep;
} DEPENDENCY_FORMS[] = {
    {"-M", "--dep=+gcc,+stop"},
    {"-MD", "--dep=+gcc,+sys,-stop"},
    {"-MM", "--dep=+gcc,+stop,-sys"},
    {"-MMD", "--dep=+gcc,-sys,-stop"},
};

int dependencies(unsigned kind, const char* arg, Vector* out, Vector* args, uint32_t index) {
    bool mf = std::strcmp(arg, "-MF") == 0;
    if (vexa(kind)) {
        if (!mf) return noTranslation(kind, arg, out, args, index);
        option_add(out, "-MF");
        option_add(out, option_next(args, index, arg));
        return 1;
    }
    // -MF is the one spelling here with a value of its own, so it is split off first. Its file is
    // read ahead of the kind test so that it is skipped for an unknown kind too. Zor gets
    // "--dep=+gcc" before "--depfile=".
    if (mf) {
        const char* file = option_next(args, index, arg);
        if (zor(kind)) {
            option_add(out, "--dep=+gcc");
            option_add(out, cache_concat("--depfile=", file));
        }
        return 1;
    }
    if (!zor(kind)) return 0;
    for (const auto& f : DEPENDENCY_FORMS)
        if (std::strcmp(arg, f.option) == 0) option_add(out, f.dep);
    return 0;
}

int device(unsigned kind, const char* arg, Vector* out, Vector*, uint32_t) {
    // The name is lowered before use, so "-mcpu=ZOR18F45" gives "--chip=18f45" for Zor, with the
    // "zor" cut off after lowering. A missing or empty name ends the run in skipTo.
    const char* value = cache_toLower(skipTo(arg, '=') + 1);
    if (vexa(kind)) {
        option_add(out, cache_concat("-mmcu=", value));
        // Only "-mmcu=" is added now. The matching "-mdevice=" waits in the state because a
        // -mdevice option may still follow; close_vexa adds it if none did. A second -mcpu
        // replaces the noted text.
        option_state()->vexaDeviceOption = cache_concat("-mdevice=", value);
    } else if (zor(kind)) {
        option_add(out, cache_concat("--chip=", startsWith(value, "zor") ? value + 3 : value));
    }
    return 0;
}

int extension(unsigned kind, const char* arg, Vector* out, Vector*, uint32_t) {
    bool plx = std::strcmp(arg, "-mplx") == 0;
    if (plx) alert_raise(2050 /* "use of the -mplx option is deprecated; use -mext=plx to avoid this warning" */);
    // -mplx is rewritten to "-mext=plx" and then takes the same path, so both spellings give the
    // same words: "--ext=plx" for Zor and "-mext=plx" for Vexa.
    const char* text = plx ? "-mext=plx" : arg;
    const char* value = skipTo(text, '=') + 1;
    if (strcasecmp(value, "qvt") == 0) return 0;
    if (strcasecmp(value, "iar") == 0) {
        alert_raise(2048 /* "C language extension \"%s\" is not supported and will be ignored" */, value);
        return 0;
    }
    // An unknown value raises an alert but is still passed on; only "qvt" and "iar" stop before
    // this point.
    if (strcasecmp(value, "plx") != 0) alert_raise(2044 /* "unrecognized option \"%s\"" */, text);
    if (zor(kind))
        option_add(out, cache_sprintf("--ext=%s", value));
    else if (vexa(kind))
        option_add(out, text);
    return 0;
}

int standard(unsigned kind, const char* arg, Vector* out, Vector* args, uint32_t index) {
    OptionState* s = option_state();
    // Set before the kind is tested and whatever value follows; it keeps close_zor from adding its
    // own "--std=c99", and with it "--msgdisable=2049".
    s->standardGiven = true;
    if (vexa(kind)) return noTranslation(kind, arg, out, args, index);
    if (!zor(kind)) return 0;
    if (startsWith(arg, "-ansi")) {
        option_add(out, "--std=c90");
        // Noting c90 has an effect at the end: with -w given, close_zor leaves out its "-R-w".
        s->c90 = true;
        return 0;
    }
    const char* value = skipTo(arg, '=') + 1;
    // The spellings are compared without regard to case and must match whole. A value in neither
    // list, such as "c11", raises 2054 and continues as C99, with c90 left unset.
    for (const char* c99 : {"c99", "c9x", "iso9899:1999", "iso9899:199x"})
        if (strcasecmp(value, c99) == 0) {
            option_add(out, "--std=c99");
            return 0;
        }
    for (const char* c90 : {"c90", "c89", "iso9899:1990", "iso9899:199409"})
        if (strcasecmp(value, c90) == 0) {
            option_add(out, "--std=c90");
            s->c90 = true;
            return 0;
        }
    alert_raise(2054 /* "the language standard \"%s\" is not supported; using C99" */, value);
    option_add(out, "--std=c99");
    return 0;
}

// -O0 has a row in the option table but none here, so for Zor it is accepted and adds nothing; the
// loop in optimise compares whole names.
constexpr struct {
    const char* option;
    const char* opt;
} OPTIMISER_LEVELS[] = {
    {"-flocal", "--opt=+local"}, {"-fasmfile", "--opt=+asmfile"},
    {"-O1", "--opt=+1"},         {"-O2", "--opt=+2"},
    {"-O3", "--opt=+3"},         {"-Os", "--opt=+s"},
    {"-Og", "--opt=+debug"},
};

int optimise(unsigned kind, const char* arg, Vector* out, Vector* args, uint32_t index) {
    if (vexa(kind)) return noTranslation(kind, arg, out, args, index);
    if (!zor(kind)) return 0;
    for (const auto& l : OPTIMISER_LEVELS)
        if (std::strcmp(arg, l.option) == 0) option_add(out, l.opt);
    return 0;
}

int plain_char(unsigned kind, const char* arg, Vector* out, Vector* args, uint32_t index) {
    if (vexa(kind)) return noTranslation(kind, arg, out, args, index);
    // A negated option means the opposite type, so two spellings lead to each result:
    // "-fno-signed-char" is unsigned and "-fno-unsigned-char" is signed.
    bool isUnsigned = std::strcmp(arg, "-funsigned-char") == 0 || std::strcmp(arg, "-fno-signed-char") == 0;
    return words(kind, arg, out, V_PASS, {isUnsigned ? "--char=unsigned" : "--char=signed"});
}

constexpr struct {
    const char* option;
    const char* size;
} FLOAT_SIZES[] = {
    {"-fshort-double", "--double=24"},
    {"-fno-short-double", "--double=32"},
    {"-fshort-float", "--float=24"},
    {"-fno-short-float", "--float=32"},
};

int float_size(unsigned kind, const char* arg, Vector* out, Vector*, uint32_t) {
    for (const auto& f : FLOAT_SIZES)
        if (std::strcmp(arg, f.option) == 0) return words(kind, arg, out, V_WARN, {f.size});
    return 0;
}

int reserve(unsigned kind, const char* arg, Vector* out, Vector*, uint32_t) {
    if (!zor(kind)) return vexa(kind) ? unsupported(arg) : 0;
    // "-mreserve=ram@100:1FF" leaves at on the "@" and space on "ram@100:1FF"; a missing "@" or
    // "=" ends the run.
    const char* at = skipTo(arg, '@');
    const char* space = skipTo(arg, '=') + 1;
    // The start runs up to the first colon and the end follows the last one, so text between two
    // colons is dropped; with a single colon both searches find the same one.
    const char* firstColon = std::strchr(at + 1, ':');
    const char* lastColon = std::strrchr(at + 1, ':');
    // Must come before the lines below: without a colon both pointers are null, and they are used
    // for arithmetic.
    if (!firstColon) option_malformed(arg);
    const char* start = cache_substring(at + 1, unsigned(firstColon - at - 1));
    const char* end = lastColon + 1;
    // The range ram@100:1FF is written as "--ram=-100-1FF", with one minus in front of the start
    // and one between the two ends. Unlike the values of -std, the space names are compared with
    // regard to case.
    if (startsWith(space, "ram@"))
        option_add(out, cache_sprintf("--ram=-%s-%s", start, end));
    else if (startsWith(space, "rom@"))
        option_add(out, cache_sprintf("--rom=-%s-%s", start, end));
    else {
        // The run goes on without the range; the counted error makes the
        // front end's status 1.
        alert_raise(1195 /* "invalid syntax for \"%s\" option" */, arg);
    }
    return 0;
}

int qvt_option(unsigned kind, const char* arg, Vector* out, Vector* args, uint32_t index) {
    if (!zor(kind)) return vexa(kind) ? unsupported(arg) : 0;
    const char* next = option_next(args, index, arg);
    OptionState* s = option_state();
    // These are prefix tests, so both "--errformat" and "--errformat=x" count. The flags only note
    // that a format was given; the word itself is added below unchanged and without -Xqvt.
    if (startsWith(next, "--errformat")) s->errFormatGiven = true;
    if (startsWith(next, "--warnformat")) s->warnFormatGiven = true;
    if (startsWith(next, "--msgformat")) s->msgFormatGiven = true;
    option_add(out, next);
    return 1;
}

int parser_option(unsigned kind, const char* arg, Vector* out, Vector* args, uint32_t index) {
    if (!zor(kind)) return vexa(kind) ? unsupported(arg) : 0;
    option_add(out, cache_concat("-R", option_next(args, index, arg)));
    return 1;
}

int const_data(unsigned kind, const char* arg, Vector* out, Vector*, uint32_t) {
    if (vexa(kind)) {
        // Either form of the option counts as a choice, so close_vexa no longer adds
        // "-mconst-data-in-progmem" and the given form stands alone.
        option_state()->constDataGiven = true;
        option_add(out, arg);
    } else if (zor(kind) && startsWith(arg, "-mno-")) {
        unsupported(arg);
    }
    return 0;
}

int isa(unsigned kind, const char* arg, Vector* out, Vector*, uint32_t) {
    // The 18 family bit is tested by itself because zor() is true for the other families too:
    // "-misa=x" gives "--isa=x" here and an alert for them.
    if (kind & DEVICE_ZOR18)
        option_add(out, cache_sprintf("--isa%s", skipTo(arg, '=')));
    else if (kind & (DEVICE_ZOR | DEVICE_VEXA))
        unsupported(arg);
    return 0;
}

int pedantic(unsigned kind, const char* arg, Vector* out, Vector* args, uint32_t index) {
    if (vexa(kind)) return noTranslation(kind, arg, out, args, index);
    OptionState* s = option_state();
    if (zor(kind) && !s->pedanticDone) option_add(out, "--strict");
    s->pedanticDone = true;
    return 0;
}

int verbose(unsigned kind, const char* arg, Vector* out, Vector* args, uint32_t index) {
    ++option_state()->verbosity;
    return noTranslation(kind, arg, out, args, index);
}

// The lambdas capture nothing, which is what lets them convert to option_handler_fn in the table;
// one with a capture would not compile there.
#define HANDLER [](unsigned kind, const char* arg, Vector* out, Vector* args, uint32_t index) -> int
#define UNUSED (void)args, (void)index
// A row whose Zor translation is fixed words.
#define WORDS(does, ...)                                                                                               \
    HANDLER {                                                                                                          \
        UNUSED;                                                                                                        \
        return words(kind, arg, out, does, {__VA_ARGS__});                                                             \
    }
// A row whose Zor translation is a format of the "=value" text.
#define VALUE(does, format)                                                                                            \
    HANDLER {                                                                                                          \
        UNUSED;                                                                                                        \
        return with_value(kind, arg, out, does, format);                                                               \
    }
#define RUNTIME(does, word)                                                                                            \
    HANDLER {                                                                                                          \
        UNUSED;                                                                                                        \
        return runtime(kind, arg, out, does, word);                                                                    \
    }
// Differs from RUNTIME only in passing true for valued, so that a given "=value" reaches the word.
#define RUNTIME_VALUE(does, word)                                                                                      \
    HANDLER {                                                                                                          \
        UNUSED;                                                                                                        \
        return runtime(kind, arg, out, does, word, true);                                                              \
    }
// n is the length of the option's name. The kind is not looked at: Zor, Vexa and an unknown kind
// get the same word.
#define JOINED_OR_NEXT(n)                                                                                              \
    HANDLER {                                                                                                          \
        (void)kind;                                                                                                    \
        return joined_or_next(arg, out, args, index, n);                                                               \
    }

int suppress_warnings(unsigned kind, const char* arg, Vector* out, Vector*, uint32_t) {
    // For Zor, -w leads to two words: "--msgdisable=0" is added now and, through this flag, "-R-w"
    // at the end unless a C90 standard was chosen.
    if (zor(kind)) option_state()->suppressWarnings = true;
    return words(kind, arg, out, V_PASS, {"--msgdisable=0"});
}

int warn_level(unsigned kind, const char* arg, Vector* out, Vector*, uint32_t) {
    // Keeps close_zor from adding "--warn=-3" after the user's own level: "-mwarn=2" gives just
    // "--warn=2".
    if (zor(kind)) option_state()->warnLevelGiven = true;
    return with_value(kind, arg, out, V_WARN, "--warn%s");
}

int callgraph(unsigned kind, const char* arg, Vector* out, Vector*, uint32_t) {
    if (zor(kind)) option_state()->callgraphGiven = true;
    return with_value(kind, arg, out, V_WARN, "--callgraph%s");
}

int device_pack(unsigned kind, const char* arg, Vector* out, Vector*, uint32_t) {
    // Set for either kind, though only close_vexa reads it, to leave out the "-mdfp=" it would
    // build from the installation; Zor gets "--dfp=path".
    option_state()->dfpGiven = true;
    return with_value(kind, arg, out, V_PASS, "--dfp%s");
}

int vexa_device(unsigned kind, const char* arg, Vector* out, Vector*, uint32_t) {
    // Makes close_vexa leave out the "-mdevice=" noted from -mcpu, whichever of the two options
    // comes first. For Zor the option is dropped without an alert.
    option_state()->deviceOptionGiven = true;
    if (vexa(kind)) option_add(out, arg);
    return 0;
}

int builtins(unsigned kind, const char* arg, Vector* out, Vector*, uint32_t) {
    if (vexa(kind)) option_state()->printBuiltins = true;
    return words(kind, arg, out, V_NOTHING, {"--info=builtins"});
}

int data_init(unsigned kind, const char* arg, Vector* out, Vector*, uint32_t) {
    if (vexa(kind)) {
        // The option arrives as a piece of a -Wl list, without its "-Wl,", so that is put back for
        // Vexa: "--data-init" gives "-Wl,--data-init".
        option_add(out, cache_concat("-Wl,", arg));
        return 0;
    }
    // One option sets two runtime words with the same sign: "--no-data-init" gives
    // "--runtime=-clear" and "--runtime=-init". Both calls return 0, so the first result can be
    // dropped.
    runtime(kind, arg, out, V_NOTHING, "clear");
    return runtime(kind, arg, out, V_NOTHING, "init");
}

int rom_or_ram(unsigned kind, const char* arg, Vector* out, Vector*, uint32_t) {
    return with_value(kind, arg, out, V_WARN, startsWith(arg, "-mrom") ? "--rom%s" : "--ram%s");
}

int errata(unsigned kind, const char* arg, Vector* out, Vector*, uint32_t) {
    // The value is not read for Vexa, so "-merrata" with any value or none gives "-mskip-bug"; for
    // Zor a missing value ends the run.
    if (vexa(kind)) {
        option_add(out, "-mskip-bug");
        return 0;
    }
    return with_value(kind, arg, out, V_NOTHING, "--errata%s");
}

int version(unsigned kind, const char* arg, Vector* out, Vector*, uint32_t) {
    return words(kind, arg, out, V_PASS, {"--ver"});
}

}  // namespace

int option_compileOnly(unsigned kind, const char* arg, Vector* out, Vector* args, uint32_t index) {
    // Nothing is added for Zor yet, since the right word depends on the kinds of source that the
    // input handler meets; close_zor turns the flag into "-c", "--pass1" or both.
    if (zor(kind))
        option_state()->compileOnly = true;
    else if (vexa(kind))
        noTranslation(kind, arg, out, args, index);
    return 0;
}

// Each row's number is a sum of OPT_ bits: 0x8681 is OPT_ZORAS, OPT_QVTCC, OPT_SEPARATE, OPT_VALUE
// and OPT_COMMON. A name may stand twice when one row is a group member, as -nostdlib does,
// because the member is indexed as "<LKR>-nostdlib". Only a row with OPT_GROUP_OPENER has its
// pieces looked up one by one. Help lists the rows in this order. The null row must stay last,
// since the table is counted by walking to it.
const gcc_option qvtcc_options[] = {
    {0x18540, "--qvdebug", nullptr, "turns on qv debug features", qvtcc_privateOption},
    {0x10540, "--selfinit", nullptr, "generate hashes for compiler installation", qvtcc_privateOption},
    {0x10540, "--selftest", nullptr, "perform basic installation/integrity tests", qvtcc_privateOption},
    {0x10540, "--nodel", nullptr, "do not remove temporary files", qvtcc_privateOption},
    {0x540, "--pragmaconfig", nullptr, "select pragma config implementation", qvtcc_privateOption},
    {0x401, "-c", nullptr, "Compile/assemble to intermediate/object file", option_compileOnly},
    {0x401, "-C", nullptr, "Tell the preprocessor not to discard comments", HANDLER{UNUSED;
return zor(kind) ? unsupported(arg) : vexa(kind) ? for_vexa(V_PASS, arg, out) : 0;
}
}
, {0x401, "-S", nullptr, "Compile to assembly file", noTranslation}, {0x19401, "-v", nullptr, "Verbose", verbose},
    {0x8401, "-E", nullptr, "Preprocess only", WORDS(V_PASS, "--pre")},
    {0x8681, "-o", nullptr, "Specify output file", output_file},
    {0x8681, "-D", nullptr, "Define preprocessor symbol", JOINED_OR_NEXT(2)},
    {0x8681, "-U", nullptr, "Undefine preprocessor symbol", JOINED_OR_NEXT(2)},
    {0x8681, "-I", nullptr, "Specify include path", JOINED_OR_NEXT(2)},
    {0x8681, "-l", nullptr, "Specify library", library},
    {0x8481, "-L", nullptr, "Specify library search path", library},
    {0x8401, "-H", nullptr, "List included header files", WORDS(V_PASS, "-Z-H")},
    {0x8401, "-dM", nullptr, "List all defined macros", WORDS(V_PASS, "--info=defvals")},
    {0xA401, "-Wl", "LKR:,", "Pass comma-separated options directly to the linker", linker},
    {0xC480, "--memorysummary", "LKR", "Create an XML file containing a summary of program and data memory spaces",
     memory_summary},
    {0x4400, "--data-init", "LKR", "Initialize data psects", data_init},
    {0x4400, "--no-data-init", "LKR", "Don't initialize data psects", data_init},
    {0xC500, "-Map", "LKR", "Generate linker map file", map_file},
    {0x8601, "-Xlinker", nullptr, "Pass option directly to the linker", linker},
    {0xA401, "-Wa", "ASM:,", "Pass comma-separated options on to the assembler", assembler},
    {0xC480, "-a", "ASM", "Generate assembler listing", WORDS(V_NOTHING, "--asmlist")},
    {0x601, "-Xparser", nullptr, "Pass option directly to the parser", parser_option},
    {0x8641, "-Xqvt", nullptr, "Pass option directly to the qvt super-driver", qvt_option},
    {0x601, "-Xparq", nullptr, "Pass option directly to the parser", parser_option},
    {0x601, "-Xclang", nullptr, "Pass option directly to the parser", parser_option},
    {0x8601, "-Xassembler", nullptr, "Pass option directly to the assembler", assembler},
    {0x8401, "-x", nullptr, "Specify the language of the input files", language},
    {0x8401, "-xassembler-with-cpp", nullptr, "Request that assembly source files be preprocessed",
     WORDS(V_PASS, "-P")},
    {0x8401, "-Wp", nullptr, "Pass comma-separated options directly to the preprocessor", preprocessor},
    {0x8601, "-Xpreprocessor", nullptr, "Pass option directly to the preprocessor", preprocessor},
    {0x8401, "-###", nullptr, "Show command lines but do not execute", WORDS(V_PASS, "--noexec")},
    {0x18501, "--help", nullptr, "Help", option_help},
    {0x401, "--target-help", nullptr, "Target help", devices_targetHelp},
    {0x10401, "-mprint-devices", nullptr, "List supported devices", devices_printAll},
    {0x18441, "-mprint-zor-devices", nullptr, "List supported ZOR devices", devices_printZor},
    {0x401, "-mprint-builtins", nullptr, "List built in functions", builtins},
    {0x401, "--version", nullptr, "Show version information", version},
    {0x8501, "-mcpu", nullptr, "Select device", device},
    {0x509, "-maddrqual", nullptr, "Specify address space qualifier handling", VALUE(V_WARN, "--addrqual%s")},
    {0x401, "-M", nullptr, "Generate make dependencies", dependencies},
    {0x401, "-MD", nullptr, "Generate make dependencies", dependencies},
    {0x601, "-MF", nullptr, "Generate make dependencies", dependencies},
    {0x401, "-MM", nullptr, "Generate make dependencies", dependencies},
    {0x401, "-MMD", nullptr, "Generate make dependencies", dependencies},
    {0x509, "-memi", nullptr, "Specify external memory interface mode", VALUE(V_WARN, "--emi%s")},
    {0x509, "-merrata", nullptr, "Apply errata work-arounds", errata},
    {0x8501, "-fmax-errors", nullptr, "Specify the maximum number of errors to report", VALUE(V_PASS, "--errors%s")},
    {0x401, "-mplx", nullptr, "Use PLX Language extension", extension},
    {0x509, "-mext", nullptr, "Use specified language extensions", extension},
    {0x8509, "-mwarn", nullptr, "Set warning level", warn_level},
    {0x8409, "-mmaxichip", nullptr, "Build for hyperthetical maximized-resource device", WORDS(V_WARN, "--maxizor")},
    {0x8409, "-mmaxizor", nullptr, "Build for hyperthetical maximized-resource device", WORDS(V_WARN, "--maxizor")},
    {0x409, "-mc90lib", nullptr, "Link in standard C90 libraries", WORDS(V_WARN, "--runtime=+c90lib")},
    {0x401, "-nostdlib", nullptr, "Do not link the standard system startup or C library",
     WORDS(V_PASS, "--runtime=-clib", "--runtime=+no_startup")},
    {0x4400, "-nostdlib", "LKR", "Do not link the standard system startup or C library",
     WORDS(V_PASS, "--runtime=-clib", "--runtime=+no_startup")},
    {0x401, "-nostdinc", nullptr, "Do not search the standard C library include directories for headers",
     WORDS(V_PASS, "--runtime=-cinc")},
    {0x401, "-nodefaultlibs", nullptr, "Do not link the standard C library", WORDS(V_PASS, "--runtime=-clib")},
    {0x4400, "-nodefaultlibs", "LKR", "Do not link the standard C library", WORDS(V_PASS, "--runtime=-clib")},
    {0x401, "-nostartfiles", nullptr, "Do not link the standard system startup module",
     WORDS(V_PASS, "--runtime=+no_startup")},
    {0x4400, "-nostartfiles", "LKR", "Do not link the standard system startup module",
     WORDS(V_PASS, "--runtime=+no_startup")},
    {0x8411, "-w", nullptr, "Suppress all warnings", suppress_warnings},
    {0x8501, "-save-temps", nullptr, "Do not delete intermediate files", WORDS(V_PASS, "--nodel")},
    {0x403, "-Og", nullptr, "Favor accurate debug over optimization", optimise},
    {0x403, "-Os", nullptr, "Optimize for space rather than speed", optimise},
    {0x403, "-O0", nullptr, "Optimize level 0 (default)", optimise},
    {0x403, "-O1", nullptr, "Optimize level 1", optimise}, {0x403, "-O2", nullptr, "Optimize level 2", optimise},
    {0x403, "-O3", nullptr, "Optimize level 3", optimise},
    {0x40A, "-flocal", nullptr, "Localized optimizations", optimise},
    {0x40A, "-fasmfile", nullptr, "Optimize assembler source files", optimise},
    {0x509, "-mundefints", nullptr, "Program unassigned interrupt vectors", VALUE(V_WARN, "--undefints%s")},
    {0x401, "-ansi", nullptr, "Use the C90 language standard", standard},
    {0x501, "-std", nullptr, "Specify language standard", standard},
    {0x411, "-Wpedantic", nullptr, "Flag use of non-standard keywords", pedantic},
    {0x509, "-mstack", nullptr, "Specify default stack model and size", VALUE(V_WARN, "--stack%s")},
    {0x8509, "-msummary", nullptr, "Specify compilation summary information", VALUE(V_WARN, "--summary%s")},
    {0x409, "-mshroud", nullptr, "Shroud (obfuscate) generated intermediate files", WORDS(V_WARN, "--shroud")},
    {0x409, "-finstrument-functions", nullptr, "Instrument functions for profiling", RUNTIME(V_PASS, "flp")},
    {0x409, "-fno-instrument-functions", nullptr, "Instrument functions for profiling", RUNTIME(V_PASS, "flp")},
    {0x409, "-mplib", nullptr, "Link in Peripheral Libraries (18xxxx devices only)", RUNTIME(V_WARN, "plib")},
    {0x409, "-mno-plib", nullptr, "Don't link in Peripheral Libraries (18xxxx devices only)", RUNTIME(V_WARN, "plib")},
    {0x509, "-mivt", nullptr, "Select the initial IVT", RUNTIME_VALUE(V_PASS, "ivt")},
    {0x509, "-mno-ivt", nullptr, "Select the initial IVT", RUNTIME_VALUE(V_PASS, "ivt")},
    {0x509, "-muse-ivt", nullptr, "Select the initial IVT", RUNTIME_VALUE(V_PASS, "ivt")},
    {0x509, "-mno-use-ivt", nullptr, "Select the initial IVT", RUNTIME_VALUE(V_PASS, "ivt")},
    {0x8409, "-mdownload-hex", nullptr, "Make the HEX file compatible with bootloaders", RUNTIME(V_PASS, "download")},
    {0x8409, "-mno-download-hex", nullptr, "Don't make the HEX file compatible with bootloaders",
     RUNTIME(V_PASS, "download")},
    {0x8409, "-mdownload", nullptr, "Make the HEX file compatible with bootloaders", RUNTIME(V_PASS, "download")},
    {0x8409, "-mno-download", nullptr, "Don't make the HEX file compatible with bootloaders",
     RUNTIME(V_PASS, "download")},
    {0x409, "-mstackcall", nullptr, "Use non-stack calls where call depth exceeds hardware limitation",
     RUNTIME(V_PASS, "stackcall")},
    {0x409, "-mno-stackcall", nullptr, "Don't use non-stack calls where call depth exceeds hardware limitation",
     RUNTIME(V_PASS, "stackcall")},
    {0x409, "-mresetbits", nullptr, "Preserve Power-down & Time-out status bits at start up",
     RUNTIME(V_WARN, "resetbits")},
    {0x409, "-mno-resetbits", nullptr, "Don't preserve Power-down & Time-out status bits at start up",
     RUNTIME(V_WARN, "resetbits")},
    {0x409, "-msave-resetbits", nullptr, "Preserve Power-down & Time-out status bits at start up",
     RUNTIME(V_WARN, "resetbits")},
    {0x409, "-mno-save-resetbits", nullptr, "Don't preserve Power-down & Time-out status bits at start up",
     RUNTIME(V_WARN, "resetbits")},
    {0x409, "-mconfig", nullptr, "Program the device with default configuration bits", RUNTIME(V_PASS, "config")},
    {0x409, "-mno-config", nullptr, "Don't program the device with default configuration bits",
     RUNTIME(V_PASS, "config")},
    {0x409, "-mdefault-config-bits", nullptr, "Program the device with default configuration bits",
     RUNTIME(V_PASS, "config")},
    {0x409, "-mno-default-config-bits", nullptr, "Don't program the device with default configuration bits",
     RUNTIME(V_PASS, "config")},
    {0x409, "-mosccal", nullptr, "Initialize the oscillator with the calibration constant", RUNTIME(V_PASS, "osccal")},
    {0x409, "-mno-osccal", nullptr, "Don't initialize the oscillator with the calibration constant",
     RUNTIME(V_PASS, "osccal")},
    {0x409, "-moscval", nullptr, "Initialize the oscillator with the calibration constant",
     RUNTIME_VALUE(V_PASS, "oscval")},
    {0x409, "-mno-oscval", nullptr, "Don't initialize the oscillator with the calibration constant",
     RUNTIME_VALUE(V_PASS, "oscval")},
    {0x409, "-mno-keep-startup", nullptr, "Don't keep generated assembly runtime startup and program code",
     RUNTIME(V_WARN, "keep")},
    {0x409, "-mkeep-startup", nullptr, "Keep generated assembly runtime startup and program code",
     RUNTIME(V_WARN, "keep")},
    {0x8401, "-gdwarf-3", nullptr, "Produce ELF/Dwarf output", WORDS(V_PASS, "--output=+elf:multilocs")},
    {0x401, "-gcoff", nullptr, "Produce COFF output", WORDS(V_PASS, "--output=+kcoff")},
    {0x8401, "-ginhx32", nullptr, "Produce Intel Hex output", WORDS(V_WARN, "--output=+inhx32")},
    {0x8401, "-ginhx032", nullptr, "Produce Intel Hex extended address zero output",
     WORDS(V_WARN, "--output=+inhx032")},
    {0x409, "-funsigned-char", nullptr, "Specify the type for a plain char", plain_char},
    {0x409, "-fno-unsigned-char", nullptr, "Specify the type for a plain char", plain_char},
    {0x409, "-fno-signed-char", nullptr, "Specify the type for a plain char", plain_char},
    {0x409, "-fsigned-char", nullptr, "Specify the type for a plain char", plain_char},
    {0x8509, "-mchecksum", nullptr, "Calculate and store a checksum in program memory", VALUE(V_WARN, "--checksum%s")},
    {0x509, "-mcodeoffset", nullptr, "Specify the offset applied to reset and interrupt vectors",
     VALUE(V_PASS, "--codeoffset%s")},
    {0x509, "-fcp", nullptr, "Specify pointer size", VALUE(V_WARN, "--cp%s")},
    {0x509, "-mdebugger", nullptr, "Set debugger environment", VALUE(V_WARN, "--debugger%s")},
    {0x409, "-fshort-double", nullptr, "Set the size of double types to 24 bits", float_size},
    {0x409, "-fno-short-double", nullptr, "Set the size of double types to 32 bits", float_size},
    {0x409, "-fshort-float", nullptr, "Set the size of float types to 24 bits", float_size},
    {0x409, "-fno-short-float", nullptr, "Set the size of float types to 32 bits", float_size},
    {0x8509, "--fill", nullptr, "Specify a fill value for unused program memory", noTranslation},
    {0x8509, "-mserial", nullptr, "Insert a hexadecimal code or serial number", VALUE(V_WARN, "--serial%s")},
    {0x8509, "-mreserve", nullptr, "Reserve memory range", reserve},
    {0x8509, "-mrom", nullptr, "Adjust program memory ranges", rom_or_ram},
    {0x8509, "-mram", nullptr, "Adjust data memory ranges", rom_or_ram},
    {0x8509, "-mdfp", nullptr, "Select device family pack", device_pack},
    {0x8540, "-mdevice", nullptr, "Select device", vexa_device},
    {0x481, "--memorysummary", nullptr, "Create an XML file containing a summary of program and data memory spaces",
     memory_summary},
    {0x409, "-mconst-data-in-progmem", nullptr, "Keep constant data in progra memory, do not copy to RAM", const_data},
    {0x409, "-mno-const-data-in-progmem", nullptr, "Copy constant data to RAM", const_data},
    {0x509, "-mcodecov", nullptr, "Set code coverage instrumentation", VALUE(V_PASS, "--codecov%s")},
    {0x8109, "-misa", nullptr, "Set instruction set architecture", isa},
    {0x8109, "-mcallgraph", nullptr, "Style of call graph listing in map file", callgraph},
    {0x509, "-mclink", nullptr, "Generate and use linker options needed for C programs", RUNTIME(V_WARN, "clink")},
    {0x509, "-mno-clink", nullptr, "Don't generate and use linker options needed for C programs",
     RUNTIME(V_WARN, "clink")},
    {0x509, "-mcmacros", nullptr, "Predefine macros for C programs", RUNTIME(V_WARN, "cmacros")},
    {0x509, "-mno-cmacros", nullptr, "Don't predefine macros for C programs", RUNTIME(V_WARN, "cmacros")},
    {0x409, "-kvrl-stack-usage", nullptr, "Enable stack usage guidance", WORDS(V_PASS, "--summary=+stack,+stackfull")},
    {0x540, "-metadata", nullptr, "Specify metadata file name", VALUE(V_WARN, "--metadata%s")},
    {0, nullptr, nullptr, nullptr, nullptr},
}
;
