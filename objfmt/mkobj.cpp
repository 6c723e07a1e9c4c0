// mkobj: writes the object file that a text description states (see
// objdesc.h); used by the tests to make small and hostile objects.
// usage: mkobj DESCRIPTION OUTPUT ("-" for standard input or output)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "objdesc.h"

const char* component_name = "mkobj";
void cleanup(int status) { exit(status); }

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: mkobj DESCRIPTION OUTPUT\n");
        return 2;
    }
    std::string text;
    if (std::string(argv[1]) == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), {});
    } else {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) {
            fprintf(stderr, "mkobj: cannot read %s\n", argv[1]);
            return 2;
        }
        std::ostringstream ss;
        ss << in.rdbuf();
        text = ss.str();
    }
    std::vector<uint8_t> bytes;
    std::string err;
    if (!objdesc_compile(text, bytes, err)) {
        fprintf(stderr, "mkobj: %s: %s\n", argv[1], err.c_str());
        return 1;
    }
    FILE* fp = std::string(argv[2]) == "-" ? stdout : fopen(argv[2], "wb");
    if (!fp || fwrite(bytes.data(), 1, bytes.size(), fp) != bytes.size() || (fp != stdout && fclose(fp) != 0)) {
        fprintf(stderr, "mkobj: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
