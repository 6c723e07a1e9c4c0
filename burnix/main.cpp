// burnix: converts the linker's absolute object file into a programmable
// image (Intel HEX, Motorola S-records, Tektronix, extended TEKHEX or binary).
// The program entry and the hooks the common library asks of a program.
#include "burnix.h"

const char* component_name = "burnix";

void cleanup(int status) { burnix_exit(status); }

int main(int argc, char** argv) { return burnix_main(argc, argv); }
