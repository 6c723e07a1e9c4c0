// weavel's program entry and the hooks the common library asks of a program.
#include "weavel.h"

const char* component_name = "weavel";

void cleanup(int status) { weavel_exit(status); }

int main(int argc, char** argv) { return weavel_main(argc, argv); }
