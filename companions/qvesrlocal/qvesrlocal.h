#pragma once

// qvesrlocal, the suite's program-update library, loaded by file name (libqvesrlocal.so).
//
// actprogserv(first, second, program) is asked before a workstation program of the suite starts: it
// brings the program up to date and answers whether it can be started. The two arguments are the first
// and second argument of the program's command line (null reads as empty). This installation keeps its
// programs up to date with the system's packages, so what is left to check is that the program is there:
//   0 the program exists and may be executed,
//   1 there is no such program (a bare name is looked for on the search path),
//   2 the program exists but may not be executed (a folder, or no execute permission).
// Any thread.
extern "C" {
using ActProgServFn = int (*)(const char16_t *first, const char16_t *second, const char16_t *program);
__attribute__((visibility("default"))) int actprogserv(const char16_t *first, const char16_t *second,
                                                       const char16_t *program);
}
