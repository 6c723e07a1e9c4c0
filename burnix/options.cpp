// burnix's command line.
#include "options.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include "alert.h"
#include "getargs.h"
#include "qvdebug.h"

BurnixSettings bx;

namespace {

int hexval(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

[[noreturn]] void usage()
{
    alert_raise(529);
    std::abort(); // 529 is fatal
}

[[noreturn]] void unknown(const std::string& word)
{
    alert_raise(168, word.c_str());
    usage();
}

void note_layout(const std::string& word)
{
    if (bx.layoutWord.empty())
        bx.layoutWord = word;
}

// The number after an option letter: absent (nothing follows), read, or bad.
enum NumResult { NUM_NONE, NUM_OK, NUM_BAD };

NumResult option_number(const char* text, uint32_t* v)
{
    if (!*text)
        return NUM_NONE;
    const char* p = text;
    return parse_number(p, v) ? NUM_OK : NUM_BAD;
}

void long_option(const std::string& word)
{
    const char* kw = word.c_str() + 2;
    if (strncasecmp(kw, "edf=", 4) == 0) {
        if (!alert_loadMessageFile(kw + 4))
            alert_printf("Could not open error description file %s\n", kw + 4);
    } else if (strncasecmp(kw, "emax=", 5) == 0) {
        bx.errorLimit = static_cast<unsigned>(strtoul(kw + 5, nullptr, 10));
    } else if (strncasecmp(kw, "msgdisable=", 11) == 0) {
        alert_disableList(kw + 11);
    } else if (strcasecmp(kw, "ver") == 0) {
        version_print();
        cleanup(0);
    } else if (strncasecmp(kw, "qvdebug=", 8) == 0) {
        qvdebug_parseOptions(kw + 8);
    } else {
        unknown(word);
    }
}

void warning_level(const std::string& word)
{
    const char* t = word.c_str() + 2;
    if (!(*t == '-' || isdigit(static_cast<unsigned char>(*t))))
        alert_raise(393);
    if (strchr(t, '!'))
        alert_setWarnAsError(1);
    int level = atoi(t);
    if (level < -9) {
        alert_raise(523, level);
        return;
    }
    alert_setWarningLevel(level);
}

void option(const std::string& word)
{
    const char* w = word.c_str();
    char c = w[1];
    const char* rest = w + 2;
    uint32_t v = 0;
    if (isdigit(static_cast<unsigned char>(c)) && word != "-8") {
        const char* p = w + 1;
        if (!parse_number(p, &v))
            alert_raise(404);
        bx.recordLength = v == 0 ? 16 : v;
        if (*p == ',') {
            p++;
            uint32_t r = 0;
            if (!parse_number(p, &r) || r > 16 || (r & (r - 1)) != 0)
                alert_raise(405);
            bx.rounding = r;
        }
        return;
    }
    if (c == 'g' || c == 'x') {
        if (c == 'g') {
            bx.segTableOnly = true;
            bx.segTable = true;
        } else {
            bx.layoutX = true;
            bx.xoutArg = rest;
            bx.segTable = true;
        }
        note_layout(word);
        return;
    }
    switch (toupper(static_cast<unsigned char>(c))) {
    case '8':
        bx.layout8 = true;
        bx.dosMode = true;
        note_layout(word);
        return;
    case 'A':
        if (option_number(rest, &bx.layoutNumber) == NUM_BAD)
            alert_raise(406);
        bx.layoutA = true;
        bx.segTable = true;
        note_layout(word);
        return;
    case 'B':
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
            alert_raise(408);
            break;
        case NUM_OK:
            bx.base = v;
            bx.baseGiven = true;
            break;
        case NUM_NONE:
            break;
        }
        return;
    case 'C':
        bx.checksums = true;
        bx.checksumFile = rest;
        return;
    case 'D':
        bx.binary = true;
        return;
    case 'E':
        if (!*rest) {
            bx.layoutE = true;
            bx.dosMode = true;
            note_layout(word);
            return;
        }
        if (option_number(rest, &v) == NUM_OK) {
            bx.layoutE = true;
            bx.dosMode = true;
            bx.layoutNumber = v;
            note_layout(word);
            return;
        }
        {
            // Opened first and then moved onto standard error, so a name that
            // cannot be opened leaves standard error in place for 403.
            int fd = open(rest, O_WRONLY | O_APPEND | O_CREAT, 0666);
            if (fd < 0)
                alert_raise(403, w);
            fflush(stderr);
            dup2(fd, STDERR_FILENO);
            close(fd);
            setvbuf(stderr, nullptr, _IOLBF, 1024);
        }
        return;
    case 'F':
        bx.fillGiven = true;
        if (!*rest) {
            bx.fill = 0xFF;
            return;
        }
        {
            const char* p = rest;
            if (!parse_number(p, &bx.fill))
                alert_raise(402);
            if (*p == ',') {
                p++;
                uint32_t e = 0;
                if (parse_number(p, &e)) {
                    bx.fillEnd = e;
                    bx.fillEndGiven = true;
                }
            }
        }
        return;
    case 'H':
        return;
    case 'I':
        bx.intelLinear = true;
        return;
    case 'J':
        alert_setUseFormats(1);
        return;
    case 'L':
        bx.relocTable = true;
        bx.segParts = true;
        bx.relocMode = true;
        if (*rest)
            bx.relocSymbol = rest;
        note_layout(word);
        return;
    case 'M':
        bx.motorola = true;
        if (rest[0] == 'a' || rest[0] == 'A')
            bx.motorolaSyms = true;
        return;
    case 'N':
    case 'P':
        if (option_number(rest, &bx.layoutNumber) == NUM_BAD)
            alert_raise(409);
        bx.layoutP = true;
        if (toupper(static_cast<unsigned char>(c)) == 'N')
            bx.layoutN = true;
        note_layout(word);
        return;
    case 'R':
        bx.relocTable = true;
        bx.relocMode = true;
        if (*rest)
            bx.relocSymbol = rest;
        note_layout(word);
        return;
    case 'S':
        if (bx.layoutP && !bx.layoutN) {
            bx.pSymbols = true;
            return;
        }
        if (!*rest) {
            alert_raise(673, w);
            return;
        }
        bx.symbolFile = rest;
        bx.symbolFileGiven = true;
        return;
    case 'T':
        if (rest[0] == 'e' || rest[0] == 'E')
            bx.tekExt = true;
        else
            bx.tek = true;
        return;
    case 'U':
        if (rest[0] == 'b' || rest[0] == 'B') {
            bx.crcFormat = true;
            return;
        }
        bx.layoutU = true;
        if (rest[0] == 't' || rest[0] == 'T') {
            bx.layoutUT = true;
            bx.coffMagic = 408;
        } else if (option_number(rest, &v) == NUM_BAD) {
            alert_raise(407);
        } else if (*rest) {
            bx.coffMagic = v;
        }
        note_layout(word);
        return;
    case 'V':
        bx.reverseOrder = true;
        return;
    case 'W':
        warning_level(word);
        return;
    default:
        unknown(word);
    }
}

} // namespace

bool parse_number(const char*& pos, uint32_t* value)
{
    const char* p = pos;
    int radix = 0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        radix = 16;
        p += 2;
    }
    if (hexval(*p) < 0)
        return false;
    const char* first = p;
    while (hexval(*p) >= 0)
        p++;
    const char* last = p; // one past the digits
    switch (*p) {
    case 'H': case 'h':
        radix = 16;
        p++;
        break;
    case 'O': case 'o': case 'Q': case 'q':
        radix = 8;
        p++;
        break;
    default:
        if (radix == 0) {
            radix = 10;
            if (last[-1] == 'd' || last[-1] == 'D')
                last--; // a decimal suffix, not a digit
        }
        break;
    }
    if (last == first)
        return false;
    uint32_t v = 0;
    for (const char* d = first; d < last; d++) {
        int x = hexval(*d);
        if (x >= radix)
            return false;
        v = v * static_cast<uint32_t>(radix) + static_cast<uint32_t>(x);
    }
    *value = v;
    pos = p;
    return true;
}

void bxopt_word(const std::string& word)
{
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

void bxopt_finish()
{
    if (bx.layoutP && bx.relocMode)
        bx.segParts = true;
    bool symfile = bx.symbolFileGiven;
    if ((symfile && (bx.motorolaSyms || bx.layoutA || bx.layoutU || (bx.layoutP && !bx.layoutN))) ||
        (bx.layoutA && bx.layoutP) ||
        ((bx.layoutA || bx.layoutP || bx.layoutU) && (bx.intelLinear || bx.dosMode)))
        alert_raise(410);
    if (!bx.outputGiven)
        bx.output = bx.defaultCom ? "l.com" : "l.hex";
}
