// burnix's entry and exit, for its main and for tests.
#pragma once

// The whole program: options, input, image, output; never returns.
[[noreturn]] int burnix_main(int argc, char** argv);
// Packages and removes the temporary files, finishes the trace and exits.
[[noreturn]] void burnix_exit(int status);
