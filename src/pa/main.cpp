// vexa-pa: the post-link outliner for Vexa devices.
#include "pa/Application.h"

int main(int argc, char **argv) { return pa::run(argc, argv); }
