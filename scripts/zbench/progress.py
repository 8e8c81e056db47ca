"""Progress of a run on stderr."""

import sys
import time


def duration(seconds):
    seconds = int(round(seconds))
    if seconds < 60:
        return f"{seconds} s"
    if seconds < 3600:
        return f"{seconds // 60} min {seconds % 60:02d} s"
    return f"{seconds // 3600} h {seconds // 60 % 60:02d} min"


class Progress:
    """On a terminal, one line overwritten in place with the cells done, the
    total and an estimate of the time left; elsewhere (a log, a test) one
    plain line per finished cell."""

    def __init__(self, total):
        self.total, self.done, self.start = total, 0, time.monotonic()
        self.tty = sys.stderr.isatty()

    def left(self):
        if self.done == 0:
            return "time left not known yet"
        rate = (time.monotonic() - self.start) / self.done
        return f"about {duration(rate * (self.total - self.done))} left"

    def now(self, text):
        if self.tty:
            sys.stderr.write(f"\r\033[K[{self.done}/{self.total} cells, {self.left()}] {text}")
            sys.stderr.flush()

    def finished(self, cell_text):
        self.done += 1
        if not self.tty:
            print(f"cell {self.done}/{self.total} done: {cell_text} "
                  f"({duration(time.monotonic() - self.start)} so far)", file=sys.stderr, flush=True)

    def note(self, text):
        """Off a terminal, one plain line on what the run does now."""
        if not self.tty:
            print(f"{text} ({duration(time.monotonic() - self.start)} so far)", file=sys.stderr, flush=True)

    def clear(self):
        if self.tty:
            sys.stderr.write("\r\033[K")
            sys.stderr.flush()
