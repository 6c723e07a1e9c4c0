// The parq program: its hooks for the common library and its entry point.
#include "alert.h"
#include "main.h"

const char* component_name = "parser";

void cleanup(int) { parq_cleanup(); }

int main(int argc, char** argv) { return parq_main(argc, argv); }
