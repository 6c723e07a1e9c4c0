// stowr's program entry and the hooks the common library asks of a program.
#include "stowr.h"

const char* component_name = "librarian";

void cleanup(int status) { stowr_exit(status); }

int main(int argc, char** argv) { return stowr_main(argc, argv); }
