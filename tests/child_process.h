// Child processes for the tests (POSIX): a child forked with its standard
// input from /dev/null and its standard output and error in files of a
// folder of its own, waited for, and what it wrote read back.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "test_files.h"

struct child_process {
    pid_t pid = -1;
    std::string dir, out_path, err_path;
};

struct child_result {
    int status = -1;  // the exit status; -1 when the child did not exit
    std::string out, err;
};

// Forks a child that runs `body` with its output redirected; body ends the
// child (an exec, or _exit), and one that returns ends it with status 126.
// The paths are made before the fork: the child only opens and redirects.
template <class Body>
child_process start_child(Body body) {
    child_process c;
    char dir_template[] = "/tmp/zarnix-child-XXXXXX";
    if (mkdtemp(dir_template) == nullptr) return c;
    c.dir = dir_template;
    c.out_path = c.dir + "/out";
    c.err_path = c.dir + "/err";
    fflush(nullptr);
    c.pid = fork();
    if (c.pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(c.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(c.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(125);
        body();
        _exit(126);
    }
    return c;
}

// Waits for the child, reads what it wrote and removes its folder.
inline child_result finish_child(const child_process &c) {
    child_result r;
    int status = 0;
    if (c.pid > 0 && waitpid(c.pid, &status, 0) == c.pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    if (c.dir.empty()) return r;
    r.out = read_file(c.out_path);
    r.err = read_file(c.err_path);
    unlink(c.out_path.c_str());
    unlink(c.err_path.c_str());
    rmdir(c.dir.c_str());
    return r;
}

template <class Body>
child_result run_child(Body body) {
    return finish_child(start_child(body));
}
