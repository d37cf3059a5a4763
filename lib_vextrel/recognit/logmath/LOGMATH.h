// The integer log domain: probabilities as signed 32-bit logs (round(ln p x 5682.3184)),
// saturating sums, the log of a sum through a lookup table, and the two process-wide tables.
#pragma once

#include <stdint.h>

#include "lib_vextrel/recognit/base/RecogStatus.h"

// A log value: L = round(ln(p) * LOGMATH_SCALE).
typedef int32_t LOGMATH_LOG_VALUE;

#define LOGMATH_SCALE 5682.3184f
// The log of 0; conversions never produce a smaller value.
#define LOGMATH_MINUS_INFINITY ((int32_t)0x80000001)
// Saturation value of overflowing sums and conversions.
#define LOGMATH_PLUS_INFINITY ((int32_t)0x7FFFFFFF)
// log 2 and log 3; a transition probability of one third is stored as -INT_LOG_3.
#define INT_LOG_2 3939
#define INT_LOG_3 6243
// Entries of the addition and the linear table.
#define LOGMATH_TABLE_SIZE 65500
// The table base: the single-precision number nearest to 1.000176 (bits 0x3F8005C4).
#define LOGMATH_TABLE_BASE 1.000175952911377f

// Saturating sum: the log of the product of the two probabilities.
int32_t LOGMATH_add(int32_t a, int32_t b);
// The log of the sum of the two probabilities (0 with a report when there is no addition table).
int32_t LOGMATH_logAdd(int32_t a, int32_t b);
// round(ln x * 5682.3184), saturating; 0 gives minus infinity.
int32_t LOGMATH_fromFloat(float x);
// b^L, through the linear table where it covers L; minus infinity gives 0.
float LOGMATH_toLinear(int32_t logValue);
// The natural logarithm: L / 5682.3184 in single precision.
float LOGMATH_toNaturalLog(int32_t logValue);
// base^n by repeated squaring in single precision; 1 / base^-n for negative n.
float LOGMATH_pow(float base, int32_t n);

// Table lifecycle: the instance creation allocates and fills both tables before any recognizer
// thread starts; shutdown frees them. A second allocation does nothing and succeeds.
RECOG_STATUS LOGMATH_allocAddTable(void);    // 0, or RECOG_OUT_OF_MEMORY
RECOG_STATUS LOGMATH_fillAddTable(void);     // 0, or 1 when there is no table
RECOG_STATUS LOGMATH_freeAddTable(void);     // 0
RECOG_STATUS LOGMATH_allocLinearTable(void); // 0, or 1
RECOG_STATUS LOGMATH_fillLinearTable(void);  // 0, or 1 when there is no table
RECOG_STATUS LOGMATH_freeLinearTable(void);  // 0

// The raw addition-table entry for difference d: -32767 while not yet computed (also without a
// table or for d outside 0..65,499).
int32_t LOGMATH_getAddTableEntry(int32_t d);

// Allocates and fills both tables (freeing the addition table again when the linear one fails):
// the one call the instance creation makes before its threads start.
RECOG_STATUS LOGMATH_initTables(void);
// Frees both tables.
void LOGMATH_freeTables(void);
