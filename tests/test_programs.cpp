// Runs the timing programs as child processes against the recording zarnix
// library and checks their output, exit status and the calls they make.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "child_process.h"
#include "digest.h"
#include "gga_points.h"

extern char **environ;

namespace {

std::string env_or(const char *name, const char *fallback) {
    const char *v = getenv(name);
    return v != nullptr && *v != '\0' ? v : fallback;
}

// Where the programs and the recording library are; the Windows leg points
// these at Windows programs copied beside a recording zarnix.dll.
const std::string bin_dir = env_or("ZARNIX_TEST_BIN_DIR", ZARNIX_TEST_DEFAULT_BIN_DIR);
const std::string recording_dir =
    env_or("ZARNIX_TEST_RECORDING_DIR", ZARNIX_TEST_DEFAULT_RECORDING_DIR);
const std::string exe_suffix = env_or("ZARNIX_TEST_EXE_SUFFIX", "");
const std::string launcher = env_or("ZARNIX_TEST_LAUNCHER", "");

struct run_result {
    int status = -1;
    std::string out;
    std::string err;
    std::vector<std::string> calls;
};

// Windows' text-mode standard output ends lines with CR LF.
std::string without_cr(const std::string &s) {
    if (exe_suffix.empty()) return s;
    std::string t;
    for (size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) t += s[i];
    return t;
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Runs a program with the recording library first on the loader's path.
run_result run_program(const std::string &program, const std::vector<std::string> &args,
                       const std::vector<std::string> &extra_env = {}) {
    char dir_template[] = "/tmp/zarnix-programs-XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    const std::string log_path = dir + "/calls";

    std::vector<std::string> argv_text;
    if (!launcher.empty()) argv_text.push_back(launcher);
    argv_text.push_back(bin_dir + "/" + program + exe_suffix);
    argv_text.insert(argv_text.end(), args.begin(), args.end());

    std::vector<std::string> env_text;
    const std::string old_path = env_or("LD_LIBRARY_PATH", "");
    for (char **e = environ; *e != nullptr; ++e)
        if (strncmp(*e, "ZARNIX_", 7) != 0 && strncmp(*e, "LD_LIBRARY_PATH=", 16) != 0)
            env_text.push_back(*e);
    env_text.push_back("LD_LIBRARY_PATH=" + recording_dir +
                       (old_path.empty() ? "" : ":" + old_path));
    env_text.push_back("ZARNIX_RECORD_LOG=" + log_path);
    env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());

    std::vector<char *> argv, envp;
    for (auto &a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto &e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    const child_result child = run_child([&] {
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    });
    EXPECT_NE(child.status, 127) << "cannot start " << argv[0];
    run_result r;
    r.status = child.status;
    r.out = without_cr(child.out);
    r.err = without_cr(child.err);
    r.calls = lines_of(read_file(log_path));
    unlink(log_path.c_str());
    rmdir(dir.c_str());
    return r;
}

std::string hex_bits(double x) {
    uint64_t b;
    memcpy(&b, &x, 8);
    char text[17];
    snprintf(text, sizeof text, "%016" PRIx64, b);
    return text;
}

// The digest the recording library logs for a program's point list: of the
// doubles, or of the grid programs' numerators.
std::string points_digest(int64_t M, bool grid) {
    uint64_t h;
    if (grid) {
        std::vector<int64_t> a(static_cast<size_t>(M));
        fill_gga_grid_points(a.data(), M);
        h = digest_int64s(a.data(), M);
    } else {
        std::vector<double> points(static_cast<size_t>(M));
        fill_gga_points_d(points.data(), M);
        h = digest_doubles(points.data(), M);
    }
    char text[17];
    snprintf(text, sizeof text, "%016" PRIx64, h);
    return text;
}

// A case of the command line shared by all the programs.
struct program_case {
    const char *name;
    std::vector<std::string> args;
    enum { usage, result, nan_result, refused } outcome;
    int64_t L = 0, N = 0;
    int nrep = 0;
    int refused_buffer = 0;  // 1-based, for `refused`
};

const std::vector<program_case> cases = {
    {"no arguments", {}, program_case::usage},
    {"one argument", {"1024"}, program_case::usage},
    {"two arguments give one call", {"1024", "100"}, program_case::result, 1024, 100, 1},
    {"a fourth and fifth argument change nothing",
     {"1024", "100", "3", "7", "x"},
     program_case::result,
     1024,
     100,
     3},
    {"trailing characters", {"64x", "10y", "2z"}, program_case::result, 64, 10, 2},
    {"leading blanks and a plus sign", {"  +64", " 10", "+2"}, program_case::result, 64, 10, 2},
    {"text as L reads 0", {"abc", "10", "2"}, program_case::result, 0, 10, 2},
    {"text as the point count reads 0", {"64", "abc", "2"}, program_case::result, 64, 0, 2},
    {"empty L reads 0", {"", "10", "1"}, program_case::result, 0, 10, 1},
    {"nrep 0", {"64", "10", "0"}, program_case::nan_result, 64, 10, 0},
    {"nrep -1", {"64", "10", "-1"}, program_case::nan_result, 64, 10, -1},
    {"nrep text", {"64", "10", "abc"}, program_case::nan_result, 64, 10, 0},
    {"negative L", {"-1", "10"}, program_case::usage},
    {"negative point count", {"64", "-1"}, program_case::usage},
    {"L beyond 32 bits", {"2147483648", "10"}, program_case::usage},
    {"point count of 30 digits", {"64", "123456789012345678901234567890"}, program_case::usage},
    {"nrep beyond 32 bits", {"64", "10", "2147483648"}, program_case::usage},
    {"largest point count: output refused",
     {"64", "2147483647"},
     program_case::refused,
     64,
     2147483647,
     0,
     2},
    {"largest L: first buffer refused",
     {"2147483647", "10"},
     program_case::refused,
     2147483647,
     10,
     0,
     1},
    // Each value on each argument by itself.
    {"L with a plus sign", {"+64", "10", "2"}, program_case::result, 64, 10, 2},
    {"L of minus zero reads 0", {"-0", "10", "2"}, program_case::result, 0, 10, 2},
    {"L after blanks, a tab and a newline",
     {" \t\n64", "10", "2"},
     program_case::result,
     64,
     10,
     2},
    {"L with trailing characters", {"64.9e3", "10", "2"}, program_case::result, 64, 10, 2},
    {"L 0", {"0", "10", "2"}, program_case::result, 0, 10, 2},
    {"L of blanks only reads 0", {"  ", "10", "2"}, program_case::result, 0, 10, 2},
    {"L of 30 digits", {"123456789012345678901234567890", "10"}, program_case::usage},
    {"L of 30 digits with a minus sign",
     {"-123456789012345678901234567890", "10"},
     program_case::usage},
    {"L of 2^31 with a plus sign", {"+2147483648", "10"}, program_case::usage},
    {"point count with a plus sign", {"64", "+10", "2"}, program_case::result, 64, 10, 2},
    {"point count after blanks", {"64", "  10", "2"}, program_case::result, 64, 10, 2},
    {"point count with trailing characters", {"64", "10 20", "2"}, program_case::result, 64, 10, 2},
    {"point count 0", {"64", "0", "2"}, program_case::result, 64, 0, 2},
    {"empty point count reads 0", {"64", "", "2"}, program_case::result, 64, 0, 2},
    {"point count beyond 32 bits", {"64", "2147483648"}, program_case::usage},
    {"point count of -2^31", {"64", "-2147483648"}, program_case::usage},
    {"nrep with a plus sign", {"64", "10", "+2"}, program_case::result, 64, 10, 2},
    {"nrep after blanks", {"64", "10", "   2"}, program_case::result, 64, 10, 2},
    {"nrep with trailing characters", {"64", "10", "2x3"}, program_case::result, 64, 10, 2},
    {"empty nrep reads 0", {"64", "10", ""}, program_case::nan_result, 64, 10, 0},
    {"nrep of -2^31", {"64", "10", "-2147483648"}, program_case::nan_result, 64, 10, INT32_MIN},
    {"nrep below -2^31", {"64", "10", "-2147483649"}, program_case::usage},
    {"nrep of 30 digits", {"64", "10", "123456789012345678901234567890"}, program_case::usage},
    // The largest nrep is accepted: the run gets as far as the buffers, where
    // the refused output ends it before any timed call.
    {"largest nrep",
     {"64", "2147483647", "2147483647"},
     program_case::refused,
     64,
     2147483647,
     2147483647,
     2},
};

struct program {
    const char *name;
    bool chzt;
    int option;  // chirp Z-transform FFT length option
    bool planned;
    const char *type = "d";  // sample type: d, s, cd or cs
    bool grid = false;       // a grid plan (bench_chzt_grid, bench_gga_grid)
};

// Each program for every sample type: the same calls of that type's
// entry points, on buffers of its element sizes.
const program programs[] = {
    {"bench_chzt_fact_opt1", true, 1, true},
    {"bench_chzt_fact_opt0", true, 0, true},
    {"bench_gga_plan", false, 0, true},
    {"bench_gga", false, 0, false},
    {"bench_chzt_fact_opt1_s", true, 1, true, "s"},
    {"bench_chzt_fact_opt0_s", true, 0, true, "s"},
    {"bench_chzt_fact_opt1_cd", true, 1, true, "cd"},
    {"bench_chzt_fact_opt0_cd", true, 0, true, "cd"},
    {"bench_chzt_fact_opt1_cs", true, 1, true, "cs"},
    {"bench_chzt_fact_opt0_cs", true, 0, true, "cs"},
    {"bench_gga_plan_s", false, 0, true, "s"},
    {"bench_gga_s", false, 0, false, "s"},
    {"bench_gga_plan_cd", false, 0, true, "cd"},
    {"bench_gga_cd", false, 0, false, "cd"},
    {"bench_gga_plan_cs", false, 0, true, "cs"},
    {"bench_gga_cs", false, 0, false, "cs"},
    {"bench_chzt_grid", true, 1, true, "d", true},
    {"bench_chzt_grid_s", true, 1, true, "s", true},
    {"bench_chzt_grid_cd", true, 1, true, "cd", true},
    {"bench_chzt_grid_cs", true, 1, true, "cs", true},
    {"bench_gga_grid", false, 0, true, "d", true},
    {"bench_gga_grid_s", false, 0, true, "s", true},
    {"bench_gga_grid_cd", false, 0, true, "cd", true},
    {"bench_gga_grid_cs", false, 0, true, "cs", true},
};

bool single(const program &p) { return p.type[std::strlen(p.type) - 1] == 's'; }
bool complex_input(const program &p) { return p.type[0] == 'c'; }
// Bytes of a sample and of an output value.
int64_t sample_bytes(const program &p) { return (single(p) ? 4 : 8) * (complex_input(p) ? 2 : 1); }
int64_t value_bytes(const program &p) { return single(p) ? 8 : 16; }
// The suffix of the plan calls (the plan of the type's precision) and of the runs.
std::string plan_suffix(const program &p) { return single(p) ? "_s" : "_d"; }
std::string run_suffix(const program &p) { return std::string("_") + p.type; }

// The buffers in the order the programs ask for them, by the names they
// print; the chirp Z programs ask for the first two.
const char *const buffer_names[] = {"signal", "output", "point list"};

// The calls a program makes for a case, in order.
std::vector<std::string> expected_calls(const program &p, const program_case &c) {
    std::vector<std::string> calls;
    if (c.outcome == program_case::usage) return calls;
    const int64_t in = c.L * sample_bytes(p), out = c.N * value_bytes(p);
    const std::vector<int64_t> bytes =
        p.chzt ? std::vector<int64_t>{in, out} : std::vector<int64_t>{in, out, c.N * 8};
    const int obtained =
        c.outcome == program_case::refused ? c.refused_buffer - 1 : int(bytes.size());
    for (int i = 0; i < obtained; ++i)
        calls.push_back("zarnix_malloc " + std::to_string(bytes[size_t(i)]) + " = b" +
                        std::to_string(i + 1));
    if (c.outcome == program_case::refused) {
        calls.push_back("zarnix_malloc " + std::to_string(bytes[size_t(obtained)]) + " = null");
    } else if (p.chzt) {
        std::string d = hex_bits(0.06283185307179587), o = hex_bits(0.1);
        const std::string sizes = std::to_string(c.N) + " " + std::to_string(c.L);
        if (p.grid) {
            // Start 0 and step 1/100 of a turn, then the reals the plan
            // gives, which the recording library makes 0.09375 and -0.125.
            calls.push_back("create_chzt_plan_grid" + plan_suffix(p) + " " + sizes +
                            " 0 1 100 0 1 = p1");
            calls.push_back("zarnix_describe_chzt_plan" + plan_suffix(p) + " p1");
            d = hex_bits(0.09375), o = hex_bits(-0.125);
        } else {
            calls.push_back("create_chzt_plan_fact" + plan_suffix(p) + " " + sizes + " " + d + " " +
                            o + " 0 " + std::to_string(p.option) + " = p1");
        }
        for (int r = 0; r < c.nrep; ++r)
            calls.push_back("chzt_with_plan_fact" + run_suffix(p) + " p1 b1 1 " + d + " " + o +
                            " b2");
        calls.push_back("destroy_chzt_plan" + plan_suffix(p) + " p1");
    } else {
        const std::string digest = points_digest(c.N, p.grid);
        const std::string sizes = std::to_string(c.L) + " 1 " + std::to_string(c.N);
        if (p.grid)
            calls.push_back("create_gga_plan_grid" + plan_suffix(p) + " b3 " + std::to_string(c.N) +
                            " 100 " + std::to_string(c.L) + " numerators=" + digest + " = p1");
        else if (p.planned)
            calls.push_back("create_gga_plan" + plan_suffix(p) + " b3 " + std::to_string(c.N) +
                            " " + std::to_string(c.L) + " points=" + digest + " = p1");
        for (int r = 0; r < c.nrep; ++r)
            calls.push_back(p.planned ? "gga_with_plan" + run_suffix(p) + " p1 b1 b2 1"
                                      : "gga" + run_suffix(p) + " b1 b3 " + sizes +
                                            " b2 points=" + digest);
        if (p.planned) calls.push_back("destroy_gga_plan" + plan_suffix(p) + " p1");
    }
    for (int i = 0; i < obtained; ++i) calls.push_back("zarnix_free b" + std::to_string(i + 1));
    return calls;
}

// Whether `name` is a buffer or plan name of the log: b or p, then digits.
bool is_handle_name(const std::string &name) {
    if (name.size() < 2 || (name[0] != 'b' && name[0] != 'p')) return false;
    return name.find_first_not_of("0123456789", 1) == std::string::npos;
}

// Read from the log alone: every buffer handed out is freed exactly once,
// every plan built is destroyed exactly once, and nothing else is released.
void expect_each_release_once(const std::vector<std::string> &calls) {
    std::map<std::string, int> releases;  // name -> times released
    for (const std::string &call : calls) {
        std::istringstream words(call);
        std::string function, first;
        words >> function >> first;
        const size_t equals = call.rfind(" = ");
        const bool obtains = function == "zarnix_malloc" || function.rfind("create_", 0) == 0;
        const bool releases_one = function == "zarnix_free" || function.rfind("destroy_", 0) == 0;
        if (obtains && equals != std::string::npos && is_handle_name(call.substr(equals + 3))) {
            const std::string name = call.substr(equals + 3);
            EXPECT_EQ(releases.count(name), 0u) << name << " handed out twice";
            releases[name] = 0;
        } else if (releases_one) {
            EXPECT_EQ(releases.count(first), 1u) << call << ": never handed out";
            EXPECT_EQ(++releases[first], 1) << call << ": released twice";
        }
    }
    for (const auto &[name, count] : releases)
        EXPECT_EQ(count, 1) << name << " released " << count << " times";
}

// A test name from free text: letters and digits, '-' as "minus", other
// runs as one '_'.
std::string test_name(const std::string &text) {
    std::string name;
    for (const char ch : text) {
        if (ch == '-') {
            name += name.empty() || name.back() == '_' ? "minus_" : "_minus_";
            continue;
        }
        const bool word =
            (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        if (word)
            name += ch;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name;
}

// What the test listing and failures show of a parameter.
void PrintTo(const program &p, std::ostream *os) { *os << p.name; }
void PrintTo(const program_case &c, std::ostream *os) { *os << c.name; }

const char *usage_line(const program &p) {
    return p.chzt ? "Correct parameters: L, K, nrep\n" : "Correct parameters: L, M, nrep\n";
}

// Each program with each command line of the table.
class CommandLine : public ::testing::TestWithParam<std::tuple<program, program_case>> {};

TEST_P(CommandLine, OutputStatusAndCalls) {
    const auto &[p, c] = GetParam();
    const run_result r = run_program(p.name, c.args);
    const std::string L = std::to_string(c.L);
    switch (c.outcome) {
        case program_case::usage:
            EXPECT_EQ(r.out, usage_line(p));
            EXPECT_EQ(r.status, 1);
            break;
        case program_case::result:
            EXPECT_TRUE(is_result_line(r.out, L)) << r.out;
            EXPECT_EQ(r.status, 0);
            break;
        case program_case::nan_result:
            EXPECT_EQ(r.out, L + ", nan\n");
            EXPECT_EQ(r.status, 0);
            break;
        case program_case::refused: {
            const char *buffer = buffer_names[c.refused_buffer - 1];
            const int64_t bytes =
                c.refused_buffer == 1 ? c.L * sample_bytes(p) : c.N * value_bytes(p);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "cannot allocate the " + std::string(buffer) +
                                 " buffer: " + std::to_string(bytes) + " bytes\n");
            EXPECT_EQ(r.status, 2);
            break;
        }
    }
    if (c.outcome != program_case::refused) {
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(r.calls, expected_calls(p, c));
    expect_each_release_once(r.calls);
}

INSTANTIATE_TEST_SUITE_P(Programs, CommandLine,
                         ::testing::Combine(::testing::ValuesIn(programs),
                                            ::testing::ValuesIn(cases)),
                         [](const ::testing::TestParamInfo<CommandLine::ParamType> &info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    test_name(std::get<1>(info.param).name);
                         });

// A program and the buffer (from 1) that the recording library refuses.
struct refusal {
    program p;
    int refused;
};

void PrintTo(const refusal &r, std::ostream *os) { *os << r.p.name << ", buffer " << r.refused; }

std::vector<refusal> refusals() {
    std::vector<refusal> list;
    for (const program &p : programs)
        for (int refused = 1; refused <= (p.chzt ? 2 : 3); ++refused) list.push_back({p, refused});
    return list;
}

// Each buffer refused in turn: what was obtained is freed once.
class RefusedBuffer : public ::testing::TestWithParam<refusal> {};

TEST_P(RefusedBuffer, FreesWhatWasObtained) {
    const program &p = GetParam().p;
    const int refused = GetParam().refused;
    const run_result r = run_program(p.name, {"64", "10", "1"},
                                     {"ZARNIX_RECORD_REFUSE_NTH=" + std::to_string(refused)});
    program_case c{"", {}, program_case::refused, 64, 10, 0, refused};
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(buffer_names[refused - 1]), std::string::npos);
    EXPECT_EQ(r.calls, expected_calls(p, c));
    expect_each_release_once(r.calls);
}

INSTANTIATE_TEST_SUITE_P(Programs, RefusedBuffer, ::testing::ValuesIn(refusals()),
                         [](const ::testing::TestParamInfo<refusal> &info) {
                             return std::string(info.param.p.name) + "_buffer_" +
                                    std::to_string(info.param.refused);
                         });

// A planned program and the errno its null plan comes with.
struct null_plan_case {
    program p;
    const char *error;   // as ZARNIX_RECORD_PLAN_ERRNO names it
    const char *reason;  // the program's words for it
};

void PrintTo(const null_plan_case &n, std::ostream *os) { *os << n.p.name << ", " << n.error; }

std::vector<null_plan_case> null_plan_cases() {
    std::vector<null_plan_case> list;
    for (const program &p : programs) {
        if (!p.planned) continue;
        list.push_back({p, "ENOMEM", "not enough memory"});
        list.push_back({p, "EOVERFLOW", "sizes beyond what the library can plan"});
    }
    return list;
}

// The library gives a null plan: one line naming the transform, the sizes
// and the reason, nothing on standard output, status 3, no run call, and
// the buffers freed.
class NullPlan : public ::testing::TestWithParam<null_plan_case> {};

TEST_P(NullPlan, OneLineAndStatus3) {
    const null_plan_case &n = GetParam();
    const program &p = n.p;
    const run_result r = run_program(p.name, {"64", "10", "3"},
                                     {std::string("ZARNIX_RECORD_PLAN_ERRNO=") + n.error});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("cannot make the ") + (p.chzt ? "chirp Z" : "Goertzel") +
                         " plan for L = 64, " + (p.chzt ? "K" : "M") + " = 10: " + n.reason + "\n");
    // The calls of a run, with the plan null and no run call or destroy.
    std::vector<std::string> calls;
    for (std::string call : expected_calls(p, {"", {}, program_case::result, 64, 10, 3})) {
        if (call.rfind("create_", 0) == 0)
            calls.push_back(call.substr(0, call.size() - 2) + "null");
        else if (call.find(" p1") == std::string::npos)
            calls.push_back(call);
    }
    EXPECT_EQ(r.calls, calls);
    expect_each_release_once(r.calls);
}

INSTANTIATE_TEST_SUITE_P(Programs, NullPlan, ::testing::ValuesIn(null_plan_cases()),
                         [](const ::testing::TestParamInfo<null_plan_case> &info) {
                             return std::string(info.param.p.name) + "_" + info.param.error;
                         });

// A plan build that sleeps long and run calls that sleep briefly: the mean
// shows the run calls' time and not the plan's.
class Timing : public ::testing::TestWithParam<program> {};

TEST_P(Timing, OnlyTheRunCallsAreTimed) {
    const program &p = GetParam();
    const run_result r =
        run_program(p.name, {"64", "10", "3"},
                    {"ZARNIX_RECORD_PLAN_SLEEP_MS=600", "ZARNIX_RECORD_RUN_SLEEP_MS=40"});
    ASSERT_EQ(r.status, 0);
    double mean = 0;
    ASSERT_EQ(sscanf(r.out.c_str(), "64, %lf", &mean), 1) << r.out;
    EXPECT_GE(mean, 39.0);
    EXPECT_LT(mean, 240.0);  // far below one plan build spread over three calls
}

INSTANTIATE_TEST_SUITE_P(Programs, Timing, ::testing::ValuesIn(programs),
                         [](const ::testing::TestParamInfo<program> &info) {
                             return std::string(info.param.name);
                         });

// The peers, on the programs' command lines: the same usage line, result
// line and statuses (the real libraries beside them; zarnix_malloc is the
// recording one's, which refuses more than 1 GiB). A peer that was not built
// is skipped.
struct peer {
    const char *name;
    bool chzt;
    // The buffer refused for L and points too large, and its bytes; an
    // empty name when the peer's own rule is not met on this machine.
    std::pair<std::string, int64_t> (*refusal)(int64_t L, int64_t N);
};

int64_t physical_memory() { return int64_t(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE); }

std::pair<std::string, int64_t> programs_refusal(int64_t L, int64_t N) {
    return L * 8 > (int64_t(1) << 30) ? std::pair<std::string, int64_t>{"signal", L * 8}
                                      : std::pair<std::string, int64_t>{"output", N * 16};
}

const peer peers[] = {
    {"peer_chzt_common", true, programs_refusal},
    {"peer_gga_textbook", false, programs_refusal},
    {"peer_fft_full", true,
     [](int64_t L, int64_t) {
         return std::pair<std::string, int64_t>{"signal", L * 8};
     }},
    // The table before any buffer, when it is beyond the machine's memory.
    {"peer_dft_matrix", true,
     [](int64_t L, int64_t N) {
         return std::pair<std::string, int64_t>{"table", 16 * L * N};
     }},
    {"peer_chzt_scipy", true,
     [](int64_t L, int64_t N) {
         const std::pair<std::string, int64_t> buffers[] = {
             {"signal", 8 * L}, {"output", 16 * N}, {"tables", 16 * (L + N + 3 * (L + N - 1))}};
         for (const auto &b : buffers)
             if (b.second > physical_memory()) return b;
         return std::pair<std::string, int64_t>{"", 0};
     }},
};

void PrintTo(const peer &p, std::ostream *os) { *os << p.name; }

class PeerCommandLine : public ::testing::TestWithParam<std::tuple<peer, program_case>> {};

TEST_P(PeerCommandLine, OutputAndStatus) {
    const auto &[p, c] = GetParam();
    if (access((bin_dir + "/" + p.name + exe_suffix).c_str(), X_OK) != 0)
        GTEST_SKIP() << p.name << " was not built";
    const std::string L = std::to_string(c.L);
    if (c.outcome == program_case::refused) {
        const auto [buffer, bytes] = p.refusal(c.L, c.N);
        // The whole-spectrum FFT asks for no buffer by the point count: a run.
        if (std::string(p.name) == "peer_fft_full" && c.L * 8 <= (int64_t(1) << 30)) {
            if (c.args.size() > 2) GTEST_SKIP() << "2^31 - 1 timed calls";
            const run_result r = run_program(p.name, c.args);
            EXPECT_TRUE(is_result_line(r.out, L)) << r.out;
            EXPECT_EQ(r.status, 0);
            return;
        }
        if (buffer.empty()) GTEST_SKIP() << "this machine's memory holds the buffers";
        const run_result r = run_program(p.name, c.args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "cannot allocate the " + buffer + " buffer: " + std::to_string(bytes) +
                             " bytes\n");
        EXPECT_EQ(r.status, 2);
        return;
    }
    const run_result r = run_program(p.name, c.args);
    EXPECT_EQ(r.err, "");
    switch (c.outcome) {
        case program_case::usage:
            EXPECT_EQ(r.out, p.chzt ? "Correct parameters: L, K, nrep\n"
                                    : "Correct parameters: L, M, nrep\n");
            EXPECT_EQ(r.status, 1);
            break;
        case program_case::result:
            EXPECT_TRUE(is_result_line(r.out, L)) << r.out;
            EXPECT_EQ(r.status, 0);
            break;
        default:
            EXPECT_EQ(r.out, L + ", nan\n");
            EXPECT_EQ(r.status, 0);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerCommandLine,
                         ::testing::Combine(::testing::ValuesIn(peers), ::testing::ValuesIn(cases)),
                         [](const ::testing::TestParamInfo<PeerCommandLine::ParamType> &info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    test_name(std::get<1>(info.param).name);
                         });

}  // namespace
