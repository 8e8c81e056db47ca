// Files and program output for the tests: a whole file read back, and the
// one line a timing program prints after a run.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

// The bytes of the file at `path`, or "" when it cannot be read.
inline std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Whether `out` is exactly the line "L, <digits>.<six digits>".
inline bool is_result_line(const std::string &out, const std::string &L) {
    const std::string head = L + ", ";
    if (out.compare(0, head.size(), head) != 0 || out.empty() || out.back() != '\n') return false;
    const std::string figure = out.substr(head.size(), out.size() - head.size() - 1);
    const size_t dot = figure.find('.');
    if (dot == std::string::npos || dot == 0 || figure.size() - dot - 1 != 6) return false;
    for (size_t i = 0; i < figure.size(); ++i)
        if (i != dot && (figure[i] < '0' || figure[i] > '9')) return false;
    return true;
}
