#include "fft_plan.h"

#include "fft_forget.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace zarnix {
namespace {

// FFTW's planner and wisdom, and the wisdom state below.
std::mutex planner_lock;
std::once_flag planner_setup;

// What the library knows of the wisdom file; under planner_lock.
struct wisdom_file {
    std::string path;       // the file the rest is about; empty before the first use
    std::string on_disk;    // FFTW's wisdom as last merged with the file
    bool known = false;     // on_disk holds what the file had (else a save writes)
    bool unusable = false;  // a folder, unreadable, not wisdom, or not writable: left alone
};
wisdom_file wisdom;
bool warned = false;

// The wisdom file named by ZARNIX_FFT_WISDOM, or null when unset or empty.
const char *wisdom_path() {
    const char *path = getenv("ZARNIX_FFT_WISDOM");
    return path != nullptr && path[0] != '\0' ? path : nullptr;
}

// One line on standard error for the whole process, however many plans hit
// the same fault; the file is not used again.
void give_up(const std::string &problem, const char *consequence) {
    wisdom.unusable = true;
    if (warned) return;
    warned = true;
    fprintf(stderr, "zarnix: FFT wisdom file %s %s; %s\n", wisdom.path.c_str(), problem.c_str(),
            consequence);
}

constexpr const char *planning_alone = "planning without it";
constexpr const char *not_saved = "what planning learned is not saved";

std::string in_parentheses(const char *why) { return std::string("(") + why + ")"; }

void append_char(char c, void *text) { static_cast<std::string *>(text)->push_back(c); }

// The file holds FFTW's double wisdom, then its float wisdom (fftwf_): the
// double import reads the first and ignores what follows; the float part
// starts at its own header.

std::string export_wisdom() {
    std::string text;
    fftw_export_wisdom(append_char, &text);
    fftwf_export_wisdom(append_char, &text);
    return text;
}

bool is_folder(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == S_IFDIR;
}

enum class read_result { ok, missing, failed };

// The whole file into `text`; on failure errno tells why.
read_result read_whole(const std::string &path, std::string *text) {
    text->clear();
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) return errno == ENOENT ? read_result::missing : read_result::failed;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, n);
    const bool failed = ferror(f) != 0;
    const int why = errno;
    fclose(f);
    errno = why;
    return failed ? read_result::failed : read_result::ok;
}

// An advisory lock on `path`.lock, a file that stays beside the wisdom file:
// the wisdom file itself is replaced by rename, so a lock on it would be a
// lock on a file that is no longer there.
struct file_lock {
#if defined(_WIN32)
    HANDLE handle = INVALID_HANDLE_VALUE;
#else
    int fd = -1;
#endif
};

// False, with errno set, when the lock file cannot be opened or locked.
bool take_lock(const std::string &path, bool exclusive, file_lock *lock) {
    const std::string lock_path = path + ".lock";
#if defined(_WIN32)
    lock->handle = CreateFileA(lock_path.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (lock->handle == INVALID_HANDLE_VALUE) {
        errno = GetLastError() == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
        return false;
    }
    OVERLAPPED at = {};
    if (!LockFileEx(lock->handle, exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, 1, 0, &at)) {
        CloseHandle(lock->handle);
        lock->handle = INVALID_HANDLE_VALUE;
        errno = EACCES;
        return false;
    }
#else
    lock->fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock->fd < 0) return false;
    int r;
    do r = flock(lock->fd, exclusive ? LOCK_EX : LOCK_SH);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        const int why = errno;
        close(lock->fd);
        lock->fd = -1;
        errno = why;
        return false;
    }
#endif
    return true;
}

void release_lock(file_lock *lock) {
#if defined(_WIN32)
    if (lock->handle == INVALID_HANDLE_VALUE) return;
    OVERLAPPED at = {};
    UnlockFileEx(lock->handle, 0, 1, 0, &at);
    CloseHandle(lock->handle);
    lock->handle = INVALID_HANDLE_VALUE;
#else
    if (lock->fd < 0) return;
    close(lock->fd);  // also releases the lock
    lock->fd = -1;
#endif
}

// Writes `text` to `path`.tmp and renames it over `path`: a reader opens
// either the old file or the whole new one. Under the exclusive lock, which
// is why one fixed temporary name serves every writer. Empty on success,
// else what failed.
std::string replace_file(const std::string &path, const std::string &text) {
    const std::string tmp = path + ".tmp";
    FILE *f = fopen(tmp.c_str(), "wb");
    if (f == nullptr) return in_parentheses(strerror(errno));
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size() && fflush(f) == 0;
    // On disk before the rename, so that a crash of the machine does not
    // leave the new name on an empty file.
#if defined(_WIN32)
    ok = ok && _commit(_fileno(f)) == 0;
#else
    ok = ok && fsync(fileno(f)) == 0;
#endif
    int why = errno;
    ok = fclose(f) == 0 && ok;
    if (ok) {
#if defined(_WIN32)
        if (MoveFileExA(tmp.c_str(), path.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return {};
        why = EACCES;
#else
        if (rename(tmp.c_str(), path.c_str()) == 0) return {};
        why = errno;
#endif
    } else if (why == 0) {
        why = EIO;
    }
    remove(tmp.c_str());
    return in_parentheses(strerror(why));
}

// False (and the file left alone from then on) when the path names a
// folder; checked before a lock file is made beside it.
bool not_a_folder(const char *consequence) {
    if (!is_folder(wisdom.path)) return true;
    give_up("is a folder", consequence);
    return false;
}

// Reads the file into FFTW's wisdom, for a plan about to be made or a save
// about to merge. False (and the file left alone from then on) when it
// cannot be read or is not wisdom. A missing or empty file holds no wisdom
// yet. FFTW keeps its wisdom as it was when an import fails.
bool merge_file(const char *consequence) {
    std::string text;
    const read_result r = read_whole(wisdom.path, &text);
    if (r == read_result::failed) {
        give_up("cannot be read " + in_parentheses(strerror(errno)), consequence);
        return false;
    }
    if (r != read_result::ok || text.empty()) return true;
    const size_t single = text.find(" fftwf_wisdom");
    const size_t single_start = single == std::string::npos ? single : text.rfind('(', single);
    const bool ok = fftw_import_wisdom_from_string(text.c_str()) != 0 &&
                    (single_start == std::string::npos ||
                     fftwf_import_wisdom_from_string(text.c_str() + single_start) != 0);
    if (!ok) {
        give_up(
            "is not wisdom of this FFTW (garbage, cut short, or from another FFTW build) and is "
            "left as it is",
            consequence);
        return false;
    }
    return true;
}

void use_path(const char *path) {
    if (wisdom.path == path) return;
    wisdom = wisdom_file{};
    wisdom.path = path;
}

// Reads the file before the first plan. The rename keeps it whole for
// readers, who need no lock, except on Windows, where a file that is open
// cannot be replaced: there readers take a shared lock, or read without one
// where no lock file can be made (a read-only folder).
bool read_at_start() {
#if defined(_WIN32)
    file_lock lock;
    const bool locked = take_lock(wisdom.path, false, &lock);
    const bool merged = merge_file(planning_alone);
    if (locked) release_lock(&lock);
    return merged;
#else
    return merge_file(planning_alone);
#endif
}

// Before the first plan of the process; under planner_lock.
void setup_planner() {
    fftw_set_timelimit(fft_planning_time_limit_s);
    fftwf_set_timelimit(fft_planning_time_limit_s);
    const char *path = wisdom_path();
    if (path == nullptr) return;
    // The wisdom strings are the only allocations here that can throw; no
    // exception leaves the library, and without memory for them the file
    // is not used.
    try {
        use_path(path);
        if (!not_a_folder(planning_alone) || !read_at_start()) return;
        wisdom.on_disk = export_wisdom();
        wisdom.known = true;
    } catch (const std::bad_alloc &) {
        wisdom.unusable = true;
    }
}

// Merges the file with FFTW's wisdom and replaces it, when FFTW's wisdom
// holds more than the file had; under planner_lock.
void save_wisdom(const char *path) {
    use_path(path);
    if (wisdom.unusable) return;
    if (wisdom.known && export_wisdom() == wisdom.on_disk) return;
    if (!not_a_folder(not_saved)) return;

    file_lock lock;
    if (!take_lock(wisdom.path, true, &lock)) {
        give_up("cannot be written " +
                    in_parentheses((wisdom.path + ".lock: " + strerror(errno)).c_str()),
                not_saved);
        return;
    }
    // What other programs saved since this one read the file is kept.
    if (merge_file(not_saved)) {
        const std::string merged = export_wisdom();
        const std::string failure = replace_file(wisdom.path, merged);
        if (failure.empty()) {
            wisdom.on_disk = merged;
            wisdom.known = true;
        } else {
            give_up("cannot be written " + failure, not_saved);
        }
    }
    release_lock(&lock);
}

}  // namespace

fftw_plan fft_plan_dft(int n, fftw_complex *in, fftw_complex *out, int sign, unsigned flags) {
    const std::lock_guard<std::mutex> hold(planner_lock);
    std::call_once(planner_setup, setup_planner);
    return fftw_plan_dft_1d(n, in, out, sign, flags);
}

fftw_plan fft_plan_r2c(int n, double *in, fftw_complex *out, unsigned flags) {
    const std::lock_guard<std::mutex> hold(planner_lock);
    std::call_once(planner_setup, setup_planner);
    return fftw_plan_dft_r2c_1d(n, in, out, flags);
}

void fft_destroy(fftw_plan plan) {
    if (plan == nullptr) return;
    const std::lock_guard<std::mutex> hold(planner_lock);
    fftw_destroy_plan(plan);
}

fftwf_plan fft_plan_dft_s(int n, fftwf_complex *in, fftwf_complex *out, int sign, unsigned flags) {
    const std::lock_guard<std::mutex> hold(planner_lock);
    std::call_once(planner_setup, setup_planner);
    return fftwf_plan_dft_1d(n, in, out, sign, flags);
}

void fft_destroy_s(fftwf_plan plan) {
    if (plan == nullptr) return;
    const std::lock_guard<std::mutex> hold(planner_lock);
    fftwf_destroy_plan(plan);
}

void fft_save_wisdom() {
    const std::lock_guard<std::mutex> hold(planner_lock);
    const char *path = wisdom_path();
    if (path == nullptr) return;
    try {
        save_wisdom(path);
    } catch (const std::bad_alloc &) {
        wisdom.unusable = true;
    }
}

}  // namespace zarnix

extern "C" void zarnix_fft_forget_wisdom(void) {
    const std::lock_guard<std::mutex> hold(zarnix::planner_lock);
    fftw_forget_wisdom();
    fftwf_forget_wisdom();
}
