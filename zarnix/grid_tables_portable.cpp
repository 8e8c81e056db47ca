// The grid plans' block sums for the baseline instruction set.
#define ZARNIX_TABLES_SET tables_baseline
#define ZARNIX_TABLES_WIDTH 2
#include "grid_tables-inl.h"
