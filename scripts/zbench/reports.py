"""The report of an A/B comparison, shared by --against and --compare:
compare.csv, the table, the geometric mean, the plot and the gate."""

import os
import sys

from .cells import fail_above
from .plots import compare_script, draw_or_say
from .results import write_compare
from .tables import format_compare, gate_line, geomean_line


def print_warnings(lines, head="The figures below are less trustworthy:"):
    if lines:
        print("\n".join([head] + [f"  - {w}" for w in lines]), flush=True)


def finish_compare(out_dir, cells, names, plan):
    """compare.csv, the table, the geometric mean, compare.png and .svg, and
    the --fail-above gate. Returns the status."""
    write_compare(os.path.join(out_dir, "compare.csv"), cells)
    print(format_compare(cells, names, plan.threshold))
    print(geomean_line(cells))
    status = draw_or_say(out_dir, "compare", compare_script(cells, names, "compare"))
    bad = fail_above(cells, plan.fail_above)
    if bad:
        print(gate_line(bad, plan.fail_above), file=sys.stderr)
        return 1
    return status
