"""The driver's modes, each a run(plan) -> exit status; no mode imports
another."""
