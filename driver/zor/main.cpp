// zorc: the legacy compiler driver of the 10/12/14/16 families.
#include "main.h"

const char* component_name = "driver";

void cleanup(int status) { driver_exit(status); }

int main(int argc, char** argv) { driver_main(argc, argv); }
