"""The report of an A/B comparison, shared by --against and --compare:
compare.csv, the table, the geometric mean, the plot and the gate."""

import os
import sys

from .cells import fail_above, hidden_above
from .plots import compare_script, draw_or_say
from .results import write_compare
from .tables import auto_line, chance_line, format_compare, gate_line, geomean_line, hidden_line, power_line


def finish_compare(out_dir, cells, names, plan):
    """compare.csv; a line for the threshold and for --fail-above when they
    are below what some cells could detect; the table, the geometric mean,
    the cells called changed by chance, with --runs auto the unresolved
    cells; compare.png and .svg; and the --fail-above gate, which fails on
    cells significantly slower by more than its level and on cells whose
    runs cannot detect that much. Returns the status."""
    write_compare(os.path.join(out_dir, "compare.csv"), cells)
    for what, level in (("--threshold", plan.threshold), ("--fail-above", plan.fail_above)):
        line = power_line(cells, what, level) if level is not None else None
        if line:
            print(line)
    print(format_compare(cells, names, plan.threshold))
    print(geomean_line(cells))
    print(chance_line(cells))
    if plan.runs_auto:
        print(auto_line(cells, min(plan.threshold, plan.fail_above if plan.fail_above is not None
                                   else plan.threshold), plan.max_time))
    status = draw_or_say(out_dir, "compare", compare_script(cells, names, "compare"))
    bad, hidden = fail_above(cells, plan.fail_above), hidden_above(cells, plan.fail_above)
    if bad:
        print(gate_line(bad, plan.fail_above), file=sys.stderr)
    if hidden:
        print(hidden_line(hidden, cells, plan.fail_above), file=sys.stderr)
    return 1 if bad or hidden else status
