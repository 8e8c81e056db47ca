// Address-space caps for the child processes of the memory tests (Linux):
// allocations past the cap fail as they do when memory runs out.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Bytes of address space the process has mapped now.
inline int64_t mapped_bytes() {
    FILE *f = fopen("/proc/self/statm", "r");
    long pages = 0;
    if (f == nullptr || fscanf(f, "%ld", &pages) != 1) _exit(100);
    fclose(f);
    return int64_t(pages) * sysconf(_SC_PAGESIZE);
}

// Caps the address space at `bytes`; a child that cannot ends with status 101.
inline void limit_address_space(int64_t bytes) {
    const rlimit lim = {rlim_t(bytes), rlim_t(bytes)};
    if (setrlimit(RLIMIT_AS, &lim) != 0) {
        perror("setrlimit");
        _exit(101);
    }
}

// Caps the address space at what is mapped now plus `extra` bytes.
inline void cap_address_space(int64_t extra) { limit_address_space(mapped_bytes() + extra); }
