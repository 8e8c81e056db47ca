// The grid fold's pass for the baseline instruction set.
#define ZARNIX_FOLD_SET fold_baseline
#include "grid_fold_pass-inl.h"
