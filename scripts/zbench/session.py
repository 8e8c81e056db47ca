"""A measuring run from its results folder to meta.json: every measuring
mode goes through it, so that the rows file, the metadata at the start and
the end, SIGINT and SIGTERM, and a program that fails are handled alike."""

import os
import signal
import sys
import time

from . import emulation, machine, wine
from .errors import Interrupted, RunError
from .meta import collect_meta, now
from .progress import Progress
from .results import RowFile, make_out_dir, write_json
from .system_text import command_output
from .tables import print_warnings


def install_signal_handlers():
    def handler(number, frame):
        # A second signal ends the driver at once.
        signal.signal(signal.SIGINT, signal.default_int_handler)
        signal.signal(signal.SIGTERM, signal.SIG_DFL)
        raise Interrupted(signal.Signals(number).name)
    signal.signal(signal.SIGINT, handler)
    signal.signal(signal.SIGTERM, handler)


def end_quietly_on_signal(data_path):
    """Once the cells are measured and meta.json written, a signal while the
    table, summary and plots are made ends the driver with one line and the
    signal's status, not a traceback: the rows are kept already."""
    def handler(number, frame):
        name = signal.Signals(number).name
        print(f"interrupted by {name} while the results were written: the rows are in {data_path}",
              file=sys.stderr)
        sys.exit(128 + number)
    signal.signal(signal.SIGINT, handler)
    signal.signal(signal.SIGTERM, handler)


def wisdom_files(path, sides, meta):
    """The wisdom file of each side, by name: path for all when every side's
    library uses the same FFTW, else one file per side beside it (FILE-A,
    FILE-B before the extension). FFTW reads no wisdom that another build
    wrote, so a shared file would make one side plan every process anew."""
    records = meta.get("libraries") or {"": meta.get("library", {})}

    def fftw(side):
        info = records.get(side.name, {}).get("chosen_at_run_time")
        return info.get("fftw") if isinstance(info, dict) else None

    if len({fftw(side) for side in sides}) <= 1:
        return {side.name: path for side in sides}
    root, ext = os.path.splitext(path)
    return {side.name: f"{root}-{side.name}{ext}" for side in sides}


class Session:
    """The results folder, meta.json and the rows file of one measuring run.

    Made, it has made the folder, pointed every side's programs at the
    wisdom file (in the timing modes) and collected meta.json's start; run()
    measures and handles a failed program and a signal; the mode then
    reports from rows."""

    def __init__(self, plan, paths, runner, sides, data_name, fields, noun):
        self.plan, self.noun = plan, noun
        self.cpus = list(plan.cpus or machine.usable_cpus())
        self.out_dir = make_out_dir(plan.out)
        # Windows programs: one Wine server for the whole run, from here
        # (meta.json's zarnix_info runs through it too) to the end of run().
        self.emulated = emulation.emulated(runner)
        self.wine = wine.Server(runner[0], sides[0].env) if runner and not self.emulated else None
        if self.wine:
            self.wine.start()
        if self.emulated:
            # Said once, before anything runs.
            print(f"{plan.bin_dir} holds programs of another machine, run under {' '.join(runner)}: "
                  f"{emulation.NOTE}", file=sys.stderr, flush=True)
        self.meta = collect_meta(plan, paths, runner, sides, self.cpus, None)
        if self.emulated:
            self.meta["emulation"] = {"emulator": runner, "note": emulation.NOTE}
        if self.wine:
            self.meta["wine"] = {"prefix": sides[0].env["WINEPREFIX"],
                                 "version": command_output([runner[0], "--version"], sides[0].env)}
        if plan.timed:
            files = wisdom_files(os.path.abspath(plan.wisdom or os.path.join(self.out_dir, "fftw.wisdom")),
                                 sides, self.meta)
            for side in sides:
                side.env["ZARNIX_FFT_WISDOM"] = files[side.name]
            self.meta["wisdom"] = files[sides[0].name] if len(set(files.values())) == 1 else files
        self.data_path = os.path.join(self.out_dir, data_name)
        self.fields = fields
        self.rows = []
        self.warnings = []

    def path(self, name):
        return os.path.join(self.out_dir, name)

    def write_meta(self):
        write_json(self.path("meta.json"), self.meta)

    def run(self, body, total, summarise):
        """Calls body(rows, progress), rows a RowFile, progress over total
        cells. Returns None when every cell was measured; otherwise the exit
        status, after saying why it stopped: a failed program in two lines
        (the program and where the rows are), a signal in one line that also
        names the summary summarise(rows) wrote of the completed cells; it
        returns (the number of completed cells, the file that shows them)."""
        progress = Progress(total)
        ticks, own = machine.cpu_ticks(self.cpus), machine.own_cpu_seconds()
        stopped = status = None
        install_signal_handlers()
        rows = RowFile(self.data_path, self.fields)
        try:
            body(rows, progress)
        except RunError as e:
            progress.clear()
            print(f"{self.noun} stopped: {e}", file=sys.stderr)
            print(f"the rows measured so far are in {self.data_path}", file=sys.stderr)
            self.meta["stopped"] = str(e)
            stopped, status = "error", 1
        except Interrupted as e:
            progress.clear()
            self.meta["interrupted"] = e.args[0]
            stopped, status = "signal", 128 + signal.Signals[e.args[0]].value
        finally:
            rows.close()
            if self.wine:
                self.wine.stop()
        progress.clear()
        self.rows = rows.rows
        self.meta["end"] = now()
        self.meta["load_average_end"] = machine.load_average()
        self.meta["cpu_use"] = machine.cpu_use(ticks, machine.cpu_ticks(self.cpus),
                                               machine.own_cpu_seconds() - own)
        self.meta["elapsed_s"] = round(time.monotonic() - progress.start, 1)
        if self.plan.timed:
            self.warnings = machine.warnings(self.meta, self.cpus, self.meta["load_average_start"],
                                             self.meta["load_average_end"], self.plan.runs)
            self.meta["warnings"] = self.warnings
        self.write_meta()
        if stopped != "signal":
            end_quietly_on_signal(self.data_path)
        if stopped == "signal":
            # The summary of the completed cells comes with the same warnings
            # as a whole run's.
            print_warnings(self.warnings)
            done, where = summarise(self.rows)
            told = f"the {done} completed cell(s) are summarised in {where}" if done else "no cell completed"
            print(f"interrupted by {self.meta['interrupted']}: the rows measured so far are in "
                  f"{self.data_path}; {told}", file=sys.stderr)
        return status
