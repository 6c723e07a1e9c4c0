// burnix's command line.
#include "options.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "alert.h"
#include "optable.h"
#include "passopt.h"

int hexval(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

namespace {

[[noreturn]] void usage() { alert_fatal(529 /* "usage: burnix [-Ssymfile] [object-file [hex-file]]" */); }

[[noreturn]] void unknown(const char* word) {
    alert_raise(168 /* "unknown option \"%s\"" */, word);
    usage();
}

// The number after an option letter: absent (nothing follows), read, or bad.
enum NumResult { NUM_NONE, NUM_OK, NUM_BAD };

NumResult option_number(const char* text, uint32_t* v) {
    if (!*text) return NUM_NONE;
    const char* p = text;
    return parse_number(p, v) ? NUM_OK : NUM_BAD;
}

// burnix keeps its own error limit (3 unless given) and hands it to the
// message engine when the run starts, so --emax= is only recorded here.
void opt_error_limit(BurnixSettings& s, OptWord& w) { s.errorLimit = static_cast<unsigned>(strtoul(w.value, nullptr, 10)); }

void opt_unknown(BurnixSettings&, OptWord& w) { unknown(w.word); }

void warning_level(const char* word) {
    const char* t = word + 2;
    if (!(*t == '-' || isdigit(static_cast<unsigned char>(*t)))) alert_fatal(393 /* "missing argument to -W" */);
    if (strchr(t, '!')) alert_setWarnAsError(1);
    int level = atoi(t);
    if (level < -9) {
        alert_raise(523 /* "argument to -W option (%d) illegal and ignored" */, level);
        return;
    }
    alert_setWarningLevel(level);
}

// -<digits>[,<round>]: the record length and its rounding.
void opt_length(BurnixSettings& s, OptWord& o) {
    const char* p = o.value;
    uint32_t v = 0;
    if (!parse_number(p, &v)) alert_fatal(404 /* "bad maximum length value to -<digits>" */);
    s.recordLength = v == 0 ? 16 : v;
    if (*p == ',') {
        p++;
        uint32_t r = 0;
        if (!parse_number(p, &r) || r > 16 || (r & (r - 1)) != 0)
            alert_fatal(405 /* "bad record size rounding value to -<digits>" */);
        s.rounding = r;
    }
}

void opt_cpm86(BurnixSettings& s, OptWord&) {
    s.layout8 = true;
    s.dosMode = true;
}

void opt_A(BurnixSettings& s, OptWord& o) {
    NumResult r = option_number(o.value, &s.layoutNumber);
    if (r == NUM_BAD) alert_fatal(406 /* "bad argument to -A" */);
    s.layoutNumberGiven = s.layoutNumberGiven || r == NUM_OK;
    s.layoutA = true;
    s.segTable = true;
}

void opt_B(BurnixSettings& s, OptWord& o) {
    uint32_t v = 0;
    const char* w = o.word;
    const size_t n = strlen(w);
    // A word whose text after -B starts and ends with a hexadecimal
    // digit and is at least 7 characters long is passed over whole.
    if (hexval(o.value[0]) >= 0 && n >= 7 && hexval(w[n - 1]) >= 0) {
        alert_typedf("0", "option \"%s\" ignored", w);
        return;
    }
    s.binary = true;
    s.defaultCom = true;
    switch (option_number(o.value, &v)) {
    case NUM_BAD:
        alert_fatal(408 /* "bad argument to -B" */);
        break;
    case NUM_OK:
        s.base = v;
        s.baseGiven = true;
        break;
    case NUM_NONE:
        break;
    }
}

void opt_C(BurnixSettings& s, OptWord& o) {
    s.checksums = true;
    s.checksumFile = o.value;
}

void opt_D(BurnixSettings& s, OptWord&) { s.binary = true; }

void opt_E(BurnixSettings& s, OptWord& o) {
    uint32_t v = 0;
    const char* w = o.word;
    if (!*o.value) {
        s.layoutE = true;
        s.dosMode = true;
        return;
    }
    if (option_number(o.value, &v) == NUM_OK) {
        s.layoutE = true;
        s.dosMode = true;
        s.layoutNumber = v;
        s.layoutNumberGiven = true;
        return;
    }
    {
        // Opened first and then moved onto standard error, so a name that
        // cannot be opened leaves standard error in place for 403.
        int fd = open(o.value, O_WRONLY | O_APPEND | O_CREAT, 0666);
        if (fd < 0) alert_fatal(403 /* "bad -E option: \"%s\"" */, w);
        fflush(stderr);
        dup2(fd, STDERR_FILENO);
        close(fd);
        setvbuf(stderr, nullptr, _IOLBF, 1024);
    }
}

void opt_F(BurnixSettings& s, OptWord& o) {
    s.fillGiven = true;
    if (!*o.value) {
        s.fill = 0xFF;
        return;
    }
    {
        const char* p = o.value;
        if (!parse_number(p, &s.fill)) alert_fatal(402 /* "bad argument to -F" */);
        if (*p == ',') {
            p++;
            uint32_t e = 0;
            if (parse_number(p, &e)) {
                s.fillEnd = e;
                s.fillEndGiven = true;
            }
        }
    }
}

void opt_H(BurnixSettings&, OptWord&) {}

void opt_I(BurnixSettings& s, OptWord&) { s.intelLinear = true; }

void opt_J(BurnixSettings&, OptWord&) { alert_setUseFormats(1); }

void opt_L(BurnixSettings& s, OptWord& o) {
    s.relocTable = true;
    s.segParts = true;
    s.relocMode = true;
    if (*o.value) s.relocSymbol = o.value;
}

void opt_M(BurnixSettings& s, OptWord& o) {
    s.motorola = true;
    if (o.value[0] == 'a' || o.value[0] == 'A') s.motorolaSyms = true;
}

void opt_NP(BurnixSettings& s, OptWord& o) {
    char c = o.word[1];
    NumResult r = option_number(o.value, &s.layoutNumber);
    if (r == NUM_BAD) alert_fatal(409 /* "bad argument to -P" */);
    s.layoutNumberGiven = s.layoutNumberGiven || r == NUM_OK;
    s.layoutP = true;
    if (toupper(static_cast<unsigned char>(c)) == 'N') s.layoutN = true;
}

void opt_R(BurnixSettings& s, OptWord& o) {
    s.relocTable = true;
    s.relocMode = true;
    if (*o.value) s.relocSymbol = o.value;
}

void opt_S(BurnixSettings& s, OptWord& o) {
    const char* w = o.word;
    if (s.layoutP && !s.layoutN) {
        s.pSymbols = true;
        return;
    }
    if (!*o.value) {
        alert_raise(673 /* "missing filename after %s option" */, w);
        return;
    }
    s.symbolFile = o.value;
    s.symbolFileGiven = true;
}

void opt_T(BurnixSettings& s, OptWord& o) {
    if (o.value[0] == 'e' || o.value[0] == 'E')
        s.tekExt = true;
    else
        s.tek = true;
}

void opt_U(BurnixSettings& s, OptWord& o) {
    uint32_t v = 0;
    if (o.value[0] == 'b' || o.value[0] == 'B') {
        s.crcFormat = true;
        return;
    }
    s.layoutU = true;
    if (o.value[0] == 't' || o.value[0] == 'T') {
        s.layoutUT = true;
        s.coffMagic = 408;
    } else if (option_number(o.value, &v) == NUM_BAD) {
        alert_fatal(407 /* "bad argument to -U" */);
    } else if (*o.value) {
        s.coffMagic = v;
    }
}

void opt_V(BurnixSettings& s, OptWord&) { s.reverseOrder = true; }

void opt_W(BurnixSettings&, OptWord& o) { warning_level(o.word); }

void opt_g(BurnixSettings& s, OptWord&) {
    s.segTableOnly = true;
    s.segTable = true;
}

void opt_x(BurnixSettings& s, OptWord& o) {
    s.layoutX = true;
    s.xoutArg = o.value;
    s.segTable = true;
}

// The shared pass options, then the letters: without regard to case but for
// -g and -x (lower case only); -8 is the word "-8" alone, since any other
// word of digits is a record length. Any other word with a dash is unknown.
constexpr OptRow<BurnixSettings> kRows[] = {
    passopt_row<BurnixSettings>(PASSOPT_EDF),
    passopt_row<BurnixSettings>(PASSOPT_EMAX, OPTF_NOCASE, opt_error_limit),
    passopt_row<BurnixSettings>(PASSOPT_MSGDISABLE),
    passopt_row<BurnixSettings>(PASSOPT_VER),
    passopt_row<BurnixSettings>(PASSOPT_QVDEBUG),
    passopt_row<BurnixSettings>(PASSOPT_VERSION),
    passopt_row<BurnixSettings>(PASSOPT_HELP),
    {"-8", OPTK_EXACT, 0, opt_cpm86},
    {"-", OPTK_DIGIT, 0, opt_length},
    {"-A", OPTK_PREFIX, OPTF_NOCASE, opt_A},
    {"-B", OPTK_PREFIX, OPTF_NOCASE, opt_B},
    {"-C", OPTK_PREFIX, OPTF_NOCASE, opt_C},
    {"-D", OPTK_PREFIX, OPTF_NOCASE, opt_D},
    {"-E", OPTK_PREFIX, OPTF_NOCASE, opt_E},
    {"-F", OPTK_PREFIX, OPTF_NOCASE, opt_F},
    {"-H", OPTK_PREFIX, OPTF_NOCASE, opt_H},
    {"-I", OPTK_PREFIX, OPTF_NOCASE, opt_I},
    {"-J", OPTK_PREFIX, OPTF_NOCASE, opt_J},
    {"-L", OPTK_PREFIX, OPTF_NOCASE, opt_L},
    {"-M", OPTK_PREFIX, OPTF_NOCASE, opt_M},
    {"-N", OPTK_PREFIX, OPTF_NOCASE, opt_NP},
    {"-P", OPTK_PREFIX, OPTF_NOCASE, opt_NP},
    {"-R", OPTK_PREFIX, OPTF_NOCASE, opt_R},
    {"-S", OPTK_PREFIX, OPTF_NOCASE, opt_S},
    {"-T", OPTK_PREFIX, OPTF_NOCASE, opt_T},
    {"-U", OPTK_PREFIX, OPTF_NOCASE, opt_U},
    {"-V", OPTK_PREFIX, OPTF_NOCASE, opt_V},
    {"-W", OPTK_PREFIX, OPTF_NOCASE, opt_W},
    {"-g", OPTK_PREFIX, 0, opt_g},
    {"-x", OPTK_PREFIX, 0, opt_x},
    {"-", OPTK_PREFIX, 0, opt_unknown},
};

}  // namespace

bool parse_number(const char*& pos, uint32_t* value) {
    const char* p = pos;
    int radix = 0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        radix = 16;
        p += 2;
    }
    if (hexval(*p) < 0) return false;
    const char* first = p;
    while (hexval(*p) >= 0) p++;
    const char* last = p;  // one past the digits
    switch (*p) {
    case 'H':
    case 'h':
        radix = 16;
        p++;
        break;
    case 'O':
    case 'o':
    case 'Q':
    case 'q':
        radix = 8;
        p++;
        break;
    default:
        if (radix == 0) {
            radix = 10;
            if (last[-1] == 'd' || last[-1] == 'D') last--;  // a decimal suffix, not a digit
        }
        break;
    }
    if (last == first) return false;
    uint32_t v = 0;
    for (const char* d = first; d < last; d++) {
        int x = hexval(*d);
        if (x >= radix) return false;
        v = v * static_cast<uint32_t>(radix) + static_cast<uint32_t>(x);
    }
    *value = v;
    pos = p;
    return true;
}

void bxopt_word(BurnixSettings& s, const std::string& word) {
    if (s.files == 0 && word.size() >= 1 && word[0] == '-') {
        optable_take(s, kRows, word.c_str());
        return;
    }
    s.files++;
    if (s.files == 1)
        s.input = word;
    else if (s.files == 2) {
        s.output = word;
        s.outputGiven = true;
    } else
        usage();
}

bool bxopt_layoutSelected(const BurnixSettings& s) {
    return s.layoutA || s.layoutP || s.layoutU || s.layoutX || s.layout8 || s.layoutE;
}

void bxopt_finish(BurnixSettings& s) {
    if (s.layoutP && s.relocMode) s.segParts = true;
    bool symfile = s.symbolFileGiven;
    if ((symfile && (s.motorolaSyms || s.layoutA || s.layoutU || (s.layoutP && !s.layoutN))) ||
        (s.layoutA && s.layoutP) || ((s.layoutA || s.layoutP || s.layoutU) && (s.intelLinear || s.dosMode)))
        alert_fatal(410 /* "bad combination of options" */);
    // Every executable layout is a binary file.
    if (bxopt_layoutSelected(s)) s.binary = true;
    if (!s.outputGiven) s.output = s.defaultCom ? "l.com" : "l.hex";
}
