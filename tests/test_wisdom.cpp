// The wisdom file named by ZARNIX_FFT_WISDOM, through the real chirp Z
// programs as child processes: files that cannot be used (each with what the
// program and the file must show afterwards), a file written once and then
// only read, and four programs at once on one file, round after round.
#include <fcntl.h>
#include <fftw3.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "child_process.h"

namespace {

std::string bin_dir() {
    const char *v = getenv("ZARNIX_TEST_BIN_DIR");
    return v != nullptr && *v != '\0' ? v : ZARNIX_TEST_DEFAULT_BIN_DIR;
}

void write_file(const std::string &path, const std::string &text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The file's inode and modification time: a file replaced by rename or
// rewritten in place shows another.
std::string identity_of(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return "none";
    return std::to_string(st.st_ino) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

// Whether `text` is whole FFTW wisdom: this process's FFTW takes it (an
// import that fails leaves FFTW's wisdom as it was).
bool is_wisdom(const std::string &text) {
    return !text.empty() && fftw_import_wisdom_from_string(text.c_str()) != 0;
}

// Starts `program` L K 1 with ZARNIX_FFT_WISDOM=wisdom; as the user nobody
// when `unprivileged` (the test runs as root, who reads any file).
child_process start(const std::string &program, int L, int K, const std::string &wisdom,
                    bool unprivileged = false) {
    const std::string exe = bin_dir() + "/" + program;
    const std::string l = std::to_string(L), k = std::to_string(K);
    return start_child([&] {
        if (unprivileged &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(124);
        setenv("ZARNIX_FFT_WISDOM", wisdom.c_str(), 1);
        execl(exe.c_str(), exe.c_str(), l.c_str(), k.c_str(), "1", (char *)nullptr);
        _exit(127);
    });
}

child_result run(const std::string &program, int L, int K, const std::string &wisdom,
                 bool unprivileged = false) {
    return finish_child(start(program, L, K, wisdom, unprivileged));
}

int line_count(const std::string &text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n + (!text.empty() && text.back() != '\n');
}

// A run that ended with status 0 and printed its result line.
void expect_result_line(const child_result &r, int L) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(is_result_line(r.out, std::to_string(L))) << r.out;
}

class Wisdom : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/zarnix-wisdom-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        // The unreadable case runs its program as nobody, who must reach the
        // folder and its files.
        chmod(dir_.c_str(), 0755);
    }
    void TearDown() override {
        if (!::testing::Test::HasFailure()) {
            const std::string command = "rm -rf '" + dir_ + "'";
            EXPECT_EQ(system(command.c_str()), 0);
        }
    }
    // A whole wisdom file as a program writes it.
    std::string real_wisdom() {
        const std::string path = dir_ + "/real.wisdom";
        const child_result r = run("bench_chzt_fact_opt1", 300, 20, path);
        EXPECT_EQ(r.status, 0);
        return read_file(path);
    }
    std::string dir_;
};

// What a fault case leaves of the file.
enum class afterwards {
    as_it_was,       // the same bytes (not ours to replace)
    wisdom,          // replaced by whole wisdom
    folder_alone,    // the folder, still empty, and nothing beside it
    nothing_created  // no folder and no file appear
};

struct fault_case {
    const char *name;
    const char *stderr_line;  // a pattern of the one line on standard error, or null for none
    afterwards after;
};

const fault_case fault_cases[] = {
    {"garbage", "zarnix: FFT wisdom file .* is not wisdom of this FFTW .*; planning without it\n",
     afterwards::as_it_was},
    {"empty", nullptr, afterwards::wisdom},
    {"truncated", "zarnix: FFT wisdom file .* is not wisdom of this FFTW .*; planning without it\n",
     afterwards::as_it_was},
    {"directory", "zarnix: FFT wisdom file .* is a folder; planning without it\n",
     afterwards::folder_alone},
    {"missing_folder",
     "zarnix: FFT wisdom file .* cannot be written \\(.*No such file or directory\\); what "
     "planning learned is not saved\n",
     afterwards::nothing_created},
    {"unreadable",
     "zarnix: FFT wisdom file .* cannot be read \\(Permission denied\\); planning without it\n",
     afterwards::as_it_was},
};

void PrintTo(const fault_case &c, std::ostream *os) { *os << c.name; }

class WisdomFault : public Wisdom, public ::testing::WithParamInterface<fault_case> {};

// Each chirp Z program plans from scratch: its result line, status 0, at
// most one line on standard error, and the file left as the case says.
TEST_P(WisdomFault, ProgramPlansFromScratchWithAtMostOneLine) {
    const fault_case &c = GetParam();
    const std::string name = c.name;
    const std::string real = real_wisdom();
    ASSERT_TRUE(is_wisdom(real));
    std::string path = dir_ + "/" + name + ".wisdom";
    bool unprivileged = false;
    if (name == "garbage") write_file(path, "garbage, not wisdom\n(((\n");
    if (name == "empty") write_file(path, "");
    if (name == "truncated") write_file(path, real.substr(0, real.size() / 2));
    if (name == "directory") {
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    }
    if (name == "missing_folder") path = dir_ + "/no such folder/w.wisdom";
    if (name == "unreadable") {
        write_file(path, real);
        ASSERT_EQ(chmod(path.c_str(), 0), 0);
        unprivileged = geteuid() == 0;
    }
    const std::string before = name == "unreadable" ? real : read_file(path);

    for (const char *program : {"bench_chzt_fact_opt1", "bench_chzt_fact_opt0"}) {
        SCOPED_TRACE(program);
        // A size the file's wisdom does not hold: the program learns something.
        const child_result r = run(program, 1000, 100, path, unprivileged);
        ASSERT_NE(r.status, 124) << "cannot run as the user nobody";
        expect_result_line(r, 1000);
        EXPECT_LE(line_count(r.err), 1) << r.err;
        if (c.stderr_line == nullptr) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_TRUE(std::regex_match(r.err, std::regex(c.stderr_line))) << r.err;
        }

        switch (c.after) {
            case afterwards::as_it_was:
                EXPECT_EQ(read_file(path), before);
                EXPECT_FALSE(exists(path + ".tmp"));
                break;
            case afterwards::wisdom:
                EXPECT_TRUE(is_wisdom(read_file(path)));
                break;
            case afterwards::folder_alone: {
                struct stat st;
                ASSERT_EQ(stat(path.c_str(), &st), 0);
                EXPECT_TRUE(S_ISDIR(st.st_mode));
                EXPECT_EQ(system(("rmdir '" + path + "'").c_str()), 0) << "the folder is not empty";
                ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
                EXPECT_FALSE(exists(path + ".lock"));
                EXPECT_FALSE(exists(path + ".tmp"));
                break;
            }
            case afterwards::nothing_created:
                EXPECT_FALSE(exists(dir_ + "/no such folder"));
                break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, WisdomFault, ::testing::ValuesIn(fault_cases),
                         [](const ::testing::TestParamInfo<fault_case> &info) {
                             return std::string(info.param.name);
                         });

// A program writes what it measured; the next one of the same size reads it,
// learns nothing new and leaves the file as it is (neither renamed over nor
// rewritten).
TEST_F(Wisdom, WrittenWhenLearnedAndLeftAloneWhenNothingIsNew) {
    const std::string path = dir_ + "/w.wisdom";
    expect_result_line(run("bench_chzt_fact_opt1", 1000, 100, path), 1000);
    ASSERT_TRUE(is_wisdom(read_file(path)));
    const std::string first = identity_of(path);
    const std::string text = read_file(path);

    const child_result again = run("bench_chzt_fact_opt1", 1000, 100, path);
    expect_result_line(again, 1000);
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(identity_of(path), first);
    EXPECT_EQ(read_file(path), text);

    // A new size: the file is replaced by one that holds more.
    expect_result_line(run("bench_chzt_fact_opt1", 2000, 100, path), 2000);
    EXPECT_NE(identity_of(path), first);
    EXPECT_GT(read_file(path).size(), text.size());
    EXPECT_TRUE(is_wisdom(read_file(path)));
    EXPECT_FALSE(exists(path + ".tmp"));
}

// A writer killed mid-write leaves only its temporary file, torn: the wisdom
// file is untouched, and the next writer takes the temporary name over.
TEST_F(Wisdom, TornTemporaryFileOfAKilledWriterIsNeitherReadNorKept) {
    const std::string path = dir_ + "/w.wisdom";
    expect_result_line(run("bench_chzt_fact_opt1", 300, 20, path), 300);
    const std::string before = read_file(path);
    write_file(path + ".tmp", before.substr(0, before.size() / 3));

    // K = L: a plan of one FFT, of a length the first run did not plan.
    const child_result r = run("bench_chzt_fact_opt1", 3000, 3000, path);
    expect_result_line(r, 3000);
    EXPECT_EQ(r.err, "");
    const std::string after = read_file(path);
    EXPECT_TRUE(is_wisdom(after));
    EXPECT_GT(after.size(), before.size());
    EXPECT_FALSE(exists(path + ".tmp"));
}

// Four programs at once on one file, each of a size no program measured
// before: after every round the file is whole wisdom, and no program saw a
// torn one (it would say so on standard error). At the end every program
// run again finds its wisdom there and leaves the file alone: none was lost
// to a program that saved after it.
TEST_F(Wisdom, FourProgramsAtOnceKeepTheFileWholeAndEachOthersWisdom) {
    const std::string path = dir_ + "/shared.wisdom";
    constexpr int rounds = 6, at_once = 4;
    // K = L = ceil(N / 2): the classic form's one FFT of N points, N 2, 3, 5
    // and 7-smooth (bench_chzt_fact_opt1) or a power of two
    // (bench_chzt_fact_opt0), all different. (One output would take no FFT.)
    const int smooth[rounds][at_once - 1] = {{360, 1400, 2100}, {378, 1440, 2160},
                                             {392, 1470, 2205}, {400, 1500, 2240},
                                             {405, 1512, 2250}, {420, 1536, 2268}};
    struct started {
        const char *program;
        int L;
    };
    std::vector<started> all;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<started> these;
        for (int i = 0; i < at_once - 1; ++i)
            these.push_back({"bench_chzt_fact_opt1", (smooth[round][i] + 1) / 2});
        these.push_back({"bench_chzt_fact_opt0", ((256 << round) + 1) / 2});
        std::vector<child_process> children;
        for (const started &s : these) children.push_back(start(s.program, s.L, s.L, path));
        for (size_t i = 0; i < children.size(); ++i) {
            const child_result r = finish_child(children[i]);
            expect_result_line(r, these[i].L);
            EXPECT_EQ(r.err, "") << these[i].program << " " << these[i].L;
        }
        EXPECT_TRUE(is_wisdom(read_file(path)));
        EXPECT_FALSE(exists(path + ".tmp"));
        all.insert(all.end(), these.begin(), these.end());
    }

    const std::string last = identity_of(path);
    for (const started &s : all) {
        const child_result r = run(s.program, s.L, s.L, path);
        expect_result_line(r, s.L);
        EXPECT_EQ(identity_of(path), last) << s.program << " " << s.L << " learned something again";
    }
}

}  // namespace
