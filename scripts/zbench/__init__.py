"""The sweep driver behind scripts/bench: one module per concern, each
importing only modules below it (docs/architecture.md gives the layers).
Standard library only; gnuplot draws the plots."""
