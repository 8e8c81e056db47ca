// The library's one way to end the process: an internal invariant that does
// not hold (a bug, never a caller's input or a lack of memory, which plan
// creation reports by returning a null plan with errno set).
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace zarnix {

[[noreturn]] [[gnu::format(printf, 1, 2)]] inline void fatal_error(const char *format, ...) {
    va_list args;
    va_start(args, format);
    fputs("zarnix: internal error: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    exit(3);
}

}  // namespace zarnix
