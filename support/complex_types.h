/* Complex samples shared by the programs and the zarnix library: real part first. */
#ifndef ZARNIX_COMPLEX_TYPES_H
#define ZARNIX_COMPLEX_TYPES_H

typedef struct complex_d {
    double re;
    double im;
} complex_d;

typedef struct complex_s {
    float re;
    float im;
} complex_s;

#endif
