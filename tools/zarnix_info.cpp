// Prints what the loaded zarnix library is: its version, FFTW's version and
// the instruction sets it chose on this processor, one "key value" a line.
// The sweep driver records this in meta.json.
#include <cstdio>

#include "zarnix.h"

int main() {
    std::fputs(zarnix_build_info(), stdout);
    return 0;
}
