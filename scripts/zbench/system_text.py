"""Text read from the system: a small file's contents and a command's
output, None when either cannot be had. Standard library only."""

import subprocess


def read_text(path):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return None


def command_output(args, env=None, first_line=True):
    """A command's output (its first line, or all of it), or None when it
    cannot be run or fails."""
    try:
        r = subprocess.run(args, capture_output=True, text=True, timeout=30, env=env)
    except (OSError, subprocess.TimeoutExpired):
        return None
    if r.returncode != 0 or not r.stdout.strip():
        return None
    return r.stdout.strip().splitlines()[0] if first_line else r.stdout
