#!/usr/bin/env python3
"""scripts/bench's driver: times the programs over a grid of sizes and
writes a results folder (the package zbench beside this file does the work;
docs/architecture.md describes it)."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zbench.cli import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
