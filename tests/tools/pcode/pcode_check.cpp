// pcode_check [-qLETTERS] [--print | --canonical] FILE: reads a p-code file
// with the checker; prints its faults and exits 1, or exits 0 (printing the
// file back, or its canonical form, when asked).
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "pcode_reader.h"

namespace {

struct Run {
    int argc;
    char** argv;
    int status;
};

int check(int argc, char** argv) {
    pcode::Options opt;
    int mode = 0;
    const char* path = nullptr;
    for (int i = 1; i < argc; i++) {
        if (strncmp(argv[i], "-q", 2) == 0) opt.qualifier_letters += argv[i] + 2;
        else if (strcmp(argv[i], "--print") == 0) mode = 1;
        else if (strcmp(argv[i], "--canonical") == 0) mode = 2;
        else path = argv[i];
    }
    if (!path) {
        fprintf(stderr, "usage: pcode_check [-qLETTERS] [--print|--canonical] FILE\n");
        return 2;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        perror(path);
        return 2;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    pcode::Result r = pcode::read(ss.str(), opt);
    for (const std::string& e : r.errors) std::cerr << path << ": " << e << "\n";
    if (!r.ok) return 1;
    if (mode == 1) std::cout << pcode::print(r.file);
    if (mode == 2) std::cout << pcode::canonical(r.file);
    return 0;
}

// The reader walks expression trees by recursion, and the parser writes
// trees thousands of levels deep (a call of many arguments): the check runs
// on a stack large enough for them (reserved, touched only as used).
void* check_on_thread(void* arg) {
    Run* run = static_cast<Run*>(arg);
    run->status = check(run->argc, run->argv);
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    Run run{argc, argv, 2};
    pthread_attr_t attr;
    pthread_t thread;
    if (pthread_attr_init(&attr) != 0) return check(argc, argv);
    bool started = pthread_attr_setstacksize(&attr, (size_t)1 << 30) == 0 &&
                   pthread_create(&thread, &attr, check_on_thread, &run) == 0;
    pthread_attr_destroy(&attr);
    if (!started) return check(argc, argv);
    pthread_join(thread, nullptr);
    return run.status;
}
