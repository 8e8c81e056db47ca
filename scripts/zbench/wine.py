"""Windows programs under Wine: the build's own prefix (never the user's
~/.wine), set up once, and one Wine server for a whole run. Without a
server kept alive, every program would start a server and the prefix's
helper processes of its own, which takes seconds."""

import os
import shutil
import signal
import subprocess
import sys

# Seconds the server stays up once only the prefix's helper processes are
# left: far longer than the gap between two runs, and a server whose driver
# was killed outright does not stay for good.
LINGER_S = 30


def prefix(bin_dir, cache):
    """The Wine prefix of the build tree that holds bin_dir, whose
    CMakeCache.txt entries are cache: the one its tests use, which CMake
    records, else a wineprefix folder beside bin_dir."""
    tree = os.path.dirname(os.path.abspath(bin_dir))
    return cache.get("ZARNIX_WINEPREFIX") or os.path.join(tree, "wineprefix")


def environment(base, wine_prefix):
    """base with Wine pointed at wine_prefix, its debug output off, no
    prompts to install Mono or Gecko, and no display."""
    env = {k: v for k, v in base.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(WINEPREFIX=wine_prefix, WINEDLLOVERRIDES="mscoree,mshtml=")
    env.setdefault("WINEDEBUG", "-all")
    return env


class Server:
    """One Wine server for the prefix of env, started (with the prefix set
    up first when it is new) and stopped by the run. When a server of that
    prefix already runs, the run uses it and leaves it running."""

    def __init__(self, wine, env):
        self.wine, self.env, self.process = wine, env, None
        self.wineserver = shutil.which("wineserver", path=env.get("PATH"))

    def quiet(self, args):
        try:
            subprocess.run(args, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=300)
        except (OSError, subprocess.TimeoutExpired):
            pass

    def start(self):
        if self.wineserver is None:
            return
        wine_prefix = self.env["WINEPREFIX"]
        if not os.path.isfile(os.path.join(wine_prefix, "system.reg")):
            print(f"setting up the Wine prefix {wine_prefix} (once, some seconds)", file=sys.stderr, flush=True)
            self.quiet([self.wine, "wineboot", "-i"])
            self.quiet([self.wineserver, "-w"])
        # In the foreground, so that this is the server's own process; one that
        # finds a server of the prefix running exits at once.
        self.process = subprocess.Popen([self.wineserver, "-f", f"-p{LINGER_S}"], env=self.env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)
        # The prefix's helper processes start with the first Wine process and
        # hold its output open as long as the server lives: start them here,
        # on /dev/null, not in a run whose output is read to its end.
        self.quiet([self.wine, "wineboot"])

    def stop(self):
        if self.process is None or self.process.poll() is not None:
            return
        # On SIGINT the server ends every process of the prefix (its helper
        # processes too) and then itself, as wineserver -k does.
        self.process.send_signal(signal.SIGINT)
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
