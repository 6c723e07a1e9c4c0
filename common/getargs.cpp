// Argument files: the word splitter shared by every program's command-file
// reading and the drivers' option variable, and the version banner.
#include "getargs.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "alert.h"

extern const char* component_name;

namespace {

constexpr int CAPACITY_STEP = 1024;
constexpr std::size_t MAX_WORD = 2047;  // the word buffer holds 2048 bytes

// The one word array getargs refills: entries [0, count) hold the words
// (each malloc'ed), and getargs puts a null after them.
struct WordArray {
    char** args = nullptr;  // made on the first word
    int count = 0;          // words held
    int capacity = 0;       // entries of args
};
WordArray wa;

void release_words() {
    for (int i = 0; i < wa.count; ++i) std::free(wa.args[i]);
    wa.count = 0;
}

// Splits one line. Returns after the line, or early after error 917.
void split_line(const char* line) {
    std::string word;
    char quote = 0;
    bool backslash = false;
    bool overflow = false;
    auto add = [&](char c) {
        if (word.size() >= MAX_WORD) {
            overflow = true;
            return;
        }
        word += c;
    };
    auto end_word = [&] {
        getargs_add(word.c_str());
        word.clear();
    };
    for (const char* p = line; *p; ++p) {
        char c = *p;
        switch (c) {
        case ' ':
            if (quote || backslash) {
                add(' ');
                backslash = false;
            } else
                end_word();
            break;
        case '\t':
        case '\n':
            end_word();  // quote and backslash state carry on
            break;
        case '\'':
        case '"':
            if (backslash) {
                add(c);
                backslash = false;
            } else if (quote == c)
                quote = 0;
            else if (quote)
                add(c);
            else
                quote = c;
            break;
        case '\\':
            if (backslash) {
                add('\\');
                backslash = false;
            } else
                backslash = true;
            break;
        default:
            if (backslash) {
                add('\\');
                backslash = false;
            }
            add(c);
            break;
        }
        if (overflow) {
            alert_raise(917 /* "argument too long" */);
            end_word();
            return;  // the rest of the line is dropped
        }
    }
    if (!word.empty()) end_word();
}

}  // namespace

void getargs_add(const char* word) {
    if (!wa.args) {
        wa.capacity = CAPACITY_STEP;
        wa.args = static_cast<char**>(std::calloc(std::size_t(wa.capacity), sizeof(char*)));
        if (!wa.args) alert_fatal(296 /* "out of memory" */);
    }
    if (wa.count >= wa.capacity - 1) {
        int grown = wa.capacity + CAPACITY_STEP;
        auto** bigger = static_cast<char**>(std::calloc(std::size_t(grown), sizeof(char*)));
        if (!bigger) alert_fatal(296 /* "out of memory" */);
        std::memcpy(bigger, wa.args, sizeof(char*) * std::size_t(wa.count));
        std::free(wa.args);
        wa.args = bigger;
        wa.capacity = grown;
    }
    char* copy = strdup(word ? word : "");
    if (!copy) alert_fatal(296 /* "out of memory" */);
    wa.args[wa.count++] = copy;
}

char** getargs(const char* text, const char* name) {
    release_words();
    getargs_add(name ? name : "");
    if (text) {
        split_line(text);
    } else {
        bool prompt = name && ::isatty(0);
        char* line = nullptr;
        std::size_t cap = 0;
        for (;;) {
            if (prompt) {
                std::printf("%s> ", name);
                std::fflush(stdout);
            }
            if (::getline(&line, &cap, stdin) < 0) break;
            split_line(line);
        }
        std::free(line);
    }
    wa.args[wa.count] = nullptr;
    return wa.args;
}

int getargs_count() { return wa.count; }

void getargs_reset() {
    release_words();
    std::free(wa.args);
    wa = WordArray{};
}

char** getargs_file(const char* path, const char* name) {
    char** words = getargs(nullptr, name);
    if (std::ferror(stdin)) alert_fatal(414 /* "read error on \"%s\"" */, path);
    return words;
}

const char* version_number() { return QV_VERSION_TEXT; }

void version_print() {
    std::printf("\n");
    std::printf("Product:\t%s\n", "QVT");
    std::printf("Component:\t%s\n", component_name ? component_name : "");
    std::printf("Version:\t%s%c\n", QV_VERSION_TEXT, ' ');
    std::printf("Build date:\t%s\n", "Feb  1 2021");
    std::printf("Release:\t%s\n", "");
    std::printf("Build number:\t%s\n", "20210201212658");
}

std::vector<std::string> getargs_pass(int argc, char** argv, const char* name, std::string* command_file) {
    std::vector<std::string> words;
    std::string file;
    if (argc == 2 && argv[1][0] == '@') {
        file = argv[1] + 1;
        if (!std::freopen(file.c_str(), "r", stdin))
            alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "command", file.c_str());
    }
    if (command_file) *command_file = file;
    if (argc > 1 && file.empty()) {
        for (int i = 1; i < argc; i++) words.emplace_back(argv[i]);
        return words;
    }
    char** av = file.empty() ? getargs(nullptr, name) : getargs_file(file.c_str(), name);
    int n = getargs_count();
    for (int i = 1; i < n && av[i]; i++) words.emplace_back(av[i]);
    return words;
}
