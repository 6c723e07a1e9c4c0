// paelf OUT.o [SPEC]: writes the object described by SPEC (or standard input).
//
// The description, one statement a line ("#" after a blank starts a comment):
//   class 32|64            machine N          flags N         rel | rela
//   nosectionsyms
//   section NAME [type=progbits|nobits|note|N] [flags=ax|aw|-] [align=N] [size=N]
//   bytes HH HH ...        (appended to the last section)
//   words HHHH HHHH ...    (little-endian halfwords, appended likewise)
//   symbol NAME SECTION|- VALUE SIZE [bind=local|global|weak] [type=func|notype|object|section] [other=N]
//   reloc SECTION OFFSET TYPE SYMBOL|-|#N [ADDEND]
#include "paelf.h"

#include <fstream>
#include <iostream>

int main(int argc, char **argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: paelf OUT.o [SPEC]\n";
    return 2;
  }
  try {
    paelf::Object obj;
    if (argc == 3) {
      std::ifstream in(argv[2]);
      if (!in) {
        std::cerr << "paelf: cannot read " << argv[2] << "\n";
        return 1;
      }
      obj = paelf::parseObject(in);
    } else {
      obj = paelf::parseObject(std::cin);
    }
    paelf::writeObject(argv[1], obj);
  } catch (const std::exception &e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
