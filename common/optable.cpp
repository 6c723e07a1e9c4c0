// The option-table engine: how a row's name meets a word. The tables and
// their handlers belong to the programs; the walk over a table is in the
// header, since each program's rows are typed by its own record.
#include "optable.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace {

// The text after `name` at the start of `word`, or null.
const char* after_name(const char* name, unsigned flags, const char* word) {
    const std::size_t n = std::strlen(name);
    const bool same = (flags & OPTF_NOCASE) ? strncasecmp(word, name, n) == 0 : std::strncmp(word, name, n) == 0;
    return same ? word + n : nullptr;
}

}  // namespace

const char* optable_match(const char* name, OptKind kind, unsigned flags, const char* word) {
    if (!name || !word) return nullptr;
    const char* rest = after_name(name, flags, word);
    if (!rest) return nullptr;
    switch (kind) {
    case OPTK_EXACT:
        return *rest ? nullptr : rest;
    case OPTK_PREFIX:
        return rest;
    case OPTK_JOINED:
        return *rest ? rest : nullptr;
    case OPTK_DIGIT:
        return std::isdigit(static_cast<unsigned char>(*rest)) ? rest : nullptr;
    case OPTK_VALUED:
        if (!*rest) return rest;
        return *rest == '=' ? rest + 1 : nullptr;
    }
    return nullptr;
}

bool optable_isLetter(const char* name, unsigned flags, char letter) {
    if (!name || !name[0] || name[1]) return false;
    if (flags & OPTF_NOCASE)
        return std::tolower(static_cast<unsigned char>(name[0])) == std::tolower(static_cast<unsigned char>(letter));
    return name[0] == letter;
}
