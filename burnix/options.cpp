// burnix's command line.
#include "options.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "alert.h"
#include "getargs.h"
#include "passopt.h"

BurnixSettings bx;

int hexval(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

namespace {

[[noreturn]] void usage() { alert_fatal(529 /* "usage: burnix [-Ssymfile] [object-file [hex-file]]" */); }

[[noreturn]] void unknown(const std::string& word) {
    alert_raise(168 /* "unknown option \"%s\"" */, word.c_str());
    usage();
}

// The number after an option letter: absent (nothing follows), read, or bad.
enum NumResult { NUM_NONE, NUM_OK, NUM_BAD };

NumResult option_number(const char* text, uint32_t* v) {
    if (!*text) return NUM_NONE;
    const char* p = text;
    return parse_number(p, v) ? NUM_OK : NUM_BAD;
}

void long_option(const std::string& word) {
    PassOptMatch m = passopt_match(word.c_str());
    if (m.opt == PASSOPT_NONE) unknown(word);
    // burnix keeps its own limit (3 unless given) and hands it to the
    // message engine when the run starts, so it is only recorded here.
    if (m.opt == PASSOPT_EMAX) {
        bx.errorLimit = static_cast<unsigned>(strtoul(m.value, nullptr, 10));
        return;
    }
    passopt_apply(m);
}

void warning_level(const std::string& word) {
    const char* t = word.c_str() + 2;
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
void opt_length(const std::string& word, const char*) {
    const char* p = word.c_str() + 1;
    uint32_t v = 0;
    if (!parse_number(p, &v)) alert_fatal(404 /* "bad maximum length value to -<digits>" */);
    bx.recordLength = v == 0 ? 16 : v;
    if (*p == ',') {
        p++;
        uint32_t r = 0;
        if (!parse_number(p, &r) || r > 16 || (r & (r - 1)) != 0)
            alert_fatal(405 /* "bad record size rounding value to -<digits>" */);
        bx.rounding = r;
    }
}

void opt_cpm86(const std::string&, const char*) {
    bx.layout8 = true;
    bx.dosMode = true;
}

void opt_A(const std::string&, const char* rest) {
    NumResult r = option_number(rest, &bx.layoutNumber);
    if (r == NUM_BAD) alert_fatal(406 /* "bad argument to -A" */);
    bx.layoutNumberGiven = bx.layoutNumberGiven || r == NUM_OK;
    bx.layoutA = true;
    bx.segTable = true;
}

void opt_B(const std::string& word, const char* rest) {
    uint32_t v = 0;
    const char* w = word.c_str();
    // A word whose text after -B starts and ends with a hexadecimal
    // digit and is at least 7 characters long is passed over whole.
    if (hexval(rest[0]) >= 0 && word.size() >= 7 && hexval(word.back()) >= 0) {
        alert_typedf("0", "option \"%s\" ignored", w);
        return;
    }
    bx.binary = true;
    bx.defaultCom = true;
    switch (option_number(rest, &v)) {
    case NUM_BAD:
        alert_fatal(408 /* "bad argument to -B" */);
        break;
    case NUM_OK:
        bx.base = v;
        bx.baseGiven = true;
        break;
    case NUM_NONE:
        break;
    }
}

void opt_C(const std::string&, const char* rest) {
    bx.checksums = true;
    bx.checksumFile = rest;
}

void opt_D(const std::string&, const char*) { bx.binary = true; }

void opt_E(const std::string& word, const char* rest) {
    uint32_t v = 0;
    const char* w = word.c_str();
    if (!*rest) {
        bx.layoutE = true;
        bx.dosMode = true;
        return;
    }
    if (option_number(rest, &v) == NUM_OK) {
        bx.layoutE = true;
        bx.dosMode = true;
        bx.layoutNumber = v;
        bx.layoutNumberGiven = true;
        return;
    }
    {
        // Opened first and then moved onto standard error, so a name that
        // cannot be opened leaves standard error in place for 403.
        int fd = open(rest, O_WRONLY | O_APPEND | O_CREAT, 0666);
        if (fd < 0) alert_fatal(403 /* "bad -E option: \"%s\"" */, w);
        fflush(stderr);
        dup2(fd, STDERR_FILENO);
        close(fd);
        setvbuf(stderr, nullptr, _IOLBF, 1024);
    }
}

void opt_F(const std::string&, const char* rest) {
    bx.fillGiven = true;
    if (!*rest) {
        bx.fill = 0xFF;
        return;
    }
    {
        const char* p = rest;
        if (!parse_number(p, &bx.fill)) alert_fatal(402 /* "bad argument to -F" */);
        if (*p == ',') {
            p++;
            uint32_t e = 0;
            if (parse_number(p, &e)) {
                bx.fillEnd = e;
                bx.fillEndGiven = true;
            }
        }
    }
}

void opt_H(const std::string&, const char*) { return; }

void opt_I(const std::string&, const char*) { bx.intelLinear = true; }

void opt_J(const std::string&, const char*) { alert_setUseFormats(1); }

void opt_L(const std::string&, const char* rest) {
    bx.relocTable = true;
    bx.segParts = true;
    bx.relocMode = true;
    if (*rest) bx.relocSymbol = rest;
}

void opt_M(const std::string&, const char* rest) {
    bx.motorola = true;
    if (rest[0] == 'a' || rest[0] == 'A') bx.motorolaSyms = true;
}

void opt_NP(const std::string& word, const char* rest) {
    char c = word[1];
    NumResult r = option_number(rest, &bx.layoutNumber);
    if (r == NUM_BAD) alert_fatal(409 /* "bad argument to -P" */);
    bx.layoutNumberGiven = bx.layoutNumberGiven || r == NUM_OK;
    bx.layoutP = true;
    if (toupper(static_cast<unsigned char>(c)) == 'N') bx.layoutN = true;
}

void opt_R(const std::string&, const char* rest) {
    bx.relocTable = true;
    bx.relocMode = true;
    if (*rest) bx.relocSymbol = rest;
}

void opt_S(const std::string& word, const char* rest) {
    const char* w = word.c_str();
    if (bx.layoutP && !bx.layoutN) {
        bx.pSymbols = true;
        return;
    }
    if (!*rest) {
        alert_raise(673 /* "missing filename after %s option" */, w);
        return;
    }
    bx.symbolFile = rest;
    bx.symbolFileGiven = true;
}

void opt_T(const std::string&, const char* rest) {
    if (rest[0] == 'e' || rest[0] == 'E')
        bx.tekExt = true;
    else
        bx.tek = true;
}

void opt_U(const std::string&, const char* rest) {
    uint32_t v = 0;
    if (rest[0] == 'b' || rest[0] == 'B') {
        bx.crcFormat = true;
        return;
    }
    bx.layoutU = true;
    if (rest[0] == 't' || rest[0] == 'T') {
        bx.layoutUT = true;
        bx.coffMagic = 408;
    } else if (option_number(rest, &v) == NUM_BAD) {
        alert_fatal(407 /* "bad argument to -U" */);
    } else if (*rest) {
        bx.coffMagic = v;
    }
}

void opt_V(const std::string&, const char*) { bx.reverseOrder = true; }

void opt_W(const std::string& word, const char*) { warning_level(word); }

void opt_g(const std::string&, const char*) {
    bx.segTableOnly = true;
    bx.segTable = true;
}

void opt_x(const std::string&, const char* rest) {
    bx.layoutX = true;
    bx.xoutArg = rest;
    bx.segTable = true;
}

// One option letter and its step: matched without regard to case unless
// `exactCase` (-g and -x are lower case only; -8 is the word "-8" alone,
// since any other word of digits is a record length).
using OptionStep = void (*)(const std::string& word, const char* rest);
struct OptionRow {
    char letter;
    bool exactCase;
    OptionStep step;
};
constexpr OptionRow kOptionRows[] = {
    {'8', true, opt_cpm86}, {'A', false, opt_A}, {'B', false, opt_B},  {'C', false, opt_C},  {'D', false, opt_D},
    {'E', false, opt_E},    {'F', false, opt_F}, {'H', false, opt_H},  {'I', false, opt_I},  {'J', false, opt_J},
    {'L', false, opt_L},    {'M', false, opt_M}, {'N', false, opt_NP}, {'P', false, opt_NP}, {'R', false, opt_R},
    {'S', false, opt_S},    {'T', false, opt_T}, {'U', false, opt_U},  {'V', false, opt_V},  {'W', false, opt_W},
    {'g', true, opt_g},     {'x', true, opt_x},
};

void option(const std::string& word) {
    char c = word[1];
    const char* rest = word.c_str() + 2;
    if (isdigit(static_cast<unsigned char>(c)) && word != "-8") {
        opt_length(word, rest);
        return;
    }
    for (const OptionRow& row : kOptionRows) {
        if (row.exactCase ? c == row.letter : toupper(static_cast<unsigned char>(c)) == row.letter) {
            row.step(word, rest);
            return;
        }
    }
    unknown(word);
}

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

void bxopt_word(const std::string& word) {
    if (bx.files == 0 && word.size() >= 1 && word[0] == '-') {
        if (word.size() >= 2 && word[1] == '-')
            long_option(word);
        else if (word.size() == 1)
            unknown(word);
        else
            option(word);
        return;
    }
    bx.files++;
    if (bx.files == 1)
        bx.input = word;
    else if (bx.files == 2) {
        bx.output = word;
        bx.outputGiven = true;
    } else
        usage();
}

void bxopt_finish() {
    if (bx.layoutP && bx.relocMode) bx.segParts = true;
    bool symfile = bx.symbolFileGiven;
    if ((symfile && (bx.motorolaSyms || bx.layoutA || bx.layoutU || (bx.layoutP && !bx.layoutN))) ||
        (bx.layoutA && bx.layoutP) || ((bx.layoutA || bx.layoutP || bx.layoutU) && (bx.intelLinear || bx.dosMode)))
        alert_fatal(410 /* "bad combination of options" */);
    // Every executable layout is a binary file.
    if (bx.layoutA || bx.layoutP || bx.layoutU || bx.layoutX || bx.layout8 || bx.layoutE) bx.binary = true;
    if (!bx.outputGiven) bx.output = bx.defaultCom ? "l.com" : "l.hex";
}
