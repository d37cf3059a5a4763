// The integer log domain and its two process-wide tables.
#include "lib_vextrel/recognit/logmath/LOGMATH.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <new>

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"

namespace {

using DidaruzuDovodoro::OSIL::OSIL_Assert;

constexpr const char* SOURCE = "TRlogmodel";
constexpr int16_t ADD_ENTRY_NOT_COMPUTED = -32767;

// Entries are atomics (relaxed: a plain load or store on the machines we run on) so that a
// first-use fill while another thread reads is well defined; every writer stores the same value.
// The tables are published with release stores, so a thread that sees a table sees it initialised.
std::atomic<std::atomic<int16_t>*> pas16LinearSumInLogDomainLookup{nullptr};
std::atomic<std::atomic<float>*> pafLogToLinearLookup{nullptr};

int16_t computeAddEntry(int32_t d) {
    int32_t entry = LOGMATH_fromFloat(LOGMATH_pow(LOGMATH_TABLE_BASE, -d) + 1.0f);
    if (!((entry <= INT16_MAX) && (entry >= 0)))
        OSIL_Assert("(s32TableEntry <= _I16_MAX) && (s32TableEntry >= 0)", SOURCE, __LINE__);
    return static_cast<int16_t>(entry);
}

} // namespace

int32_t LOGMATH_add(int32_t a, int32_t b) {
    int32_t s = static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
    if (a < 0 && b < 0 && s > 0)
        return LOGMATH_MINUS_INFINITY;
    if (a > 0 && b > 0 && s < 0)
        return LOGMATH_PLUS_INFINITY;
    return s;
}

int32_t LOGMATH_logAdd(int32_t a, int32_t b) {
    std::atomic<int16_t>* table = pas16LinearSumInLogDomainLookup.load(std::memory_order_acquire);
    if (table == nullptr) {
        OSIL_Assert("pas16LinearSumInLogDomainLookup != NULL", SOURCE, __LINE__);
        return 0;
    }
    int32_t hi = a >= b ? a : b;
    int32_t lo = a >= b ? b : a;
    // A term of probability 0 leaves the other one as it is, even where the difference to minus
    // infinity would fall inside the table.
    if (lo <= LOGMATH_MINUS_INFINITY)
        return hi <= LOGMATH_MINUS_INFINITY ? LOGMATH_MINUS_INFINITY : hi;
    int32_t d = LOGMATH_add(hi, -lo);
    if (d >= LOGMATH_TABLE_SIZE)
        return hi;
    if (d < 0) {
        OSIL_Assert("logp1p2_diff >= 0", SOURCE, __LINE__);
        return 0;
    }
    int16_t e = table[d].load(std::memory_order_relaxed);
    if (e == ADD_ENTRY_NOT_COMPUTED) {
        e = computeAddEntry(d);
        table[d].store(e, std::memory_order_relaxed);
    }
    return LOGMATH_add(hi, e);
}

int32_t LOGMATH_fromFloat(float x) {
    if (!(x > 0.0f)) {
        OSIL_Assert("fLookup > 0", SOURCE, __LINE__);
        // Negative and not-a-number arguments are treated as 0.
        return LOGMATH_MINUS_INFINITY;
    }
    float v = static_cast<float>(std::log(static_cast<double>(x))) * LOGMATH_SCALE;
    v = v > 0.0f ? v + 0.5f : v - 0.5f;
    if (v > 2147483647.0f)
        return LOGMATH_PLUS_INFINITY;
    if (v < -2147483647.0f)
        return LOGMATH_MINUS_INFINITY;
    return static_cast<int32_t>(v);
}

float LOGMATH_pow(float base, int32_t n) {
    float r = 1.0f;
    uint32_t e = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    for (;;) {
        if (e & 1u)
            r = r * base;
        e /= 2;
        if (e == 0)
            break;
        base = base * base;
    }
    return n < 0 ? 1.0f / r : r;
}

float LOGMATH_toLinear(int32_t logValue) {
    std::atomic<float>* table = pafLogToLinearLookup.load(std::memory_order_acquire);
    int64_t i = -static_cast<int64_t>(logValue);
    if (table != nullptr && i >= 0 && i < LOGMATH_TABLE_SIZE) {
        float entry = table[i].load(std::memory_order_relaxed);
        if (entry == -FLT_MAX) {
            entry = LOGMATH_pow(LOGMATH_TABLE_BASE, logValue);
            table[i].store(entry, std::memory_order_relaxed);
        }
        return entry;
    }
    return LOGMATH_pow(LOGMATH_TABLE_BASE, logValue);
}

float LOGMATH_toNaturalLog(int32_t logValue) {
    return static_cast<float>(logValue) / LOGMATH_SCALE;
}

RECOG_STATUS LOGMATH_allocAddTable(void) {
    if (pas16LinearSumInLogDomainLookup.load(std::memory_order_acquire) != nullptr)
        return RECOG_SUCCESS;
    auto* table = new (std::nothrow) std::atomic<int16_t>[LOGMATH_TABLE_SIZE];
    if (table == nullptr)
        return RECOG_OUT_OF_MEMORY;
    for (int32_t d = 0; d < LOGMATH_TABLE_SIZE; ++d)
        table[d].store(ADD_ENTRY_NOT_COMPUTED, std::memory_order_relaxed);
    pas16LinearSumInLogDomainLookup.store(table, std::memory_order_release);
    return RECOG_SUCCESS;
}

RECOG_STATUS LOGMATH_fillAddTable(void) {
    std::atomic<int16_t>* table = pas16LinearSumInLogDomainLookup.load(std::memory_order_acquire);
    if (table == nullptr)
        return RECOG_FAILURE;
    for (int32_t d = 0; d < LOGMATH_TABLE_SIZE; ++d)
        if (table[d].load(std::memory_order_relaxed) == ADD_ENTRY_NOT_COMPUTED)
            table[d].store(computeAddEntry(d), std::memory_order_relaxed);
    return RECOG_SUCCESS;
}

RECOG_STATUS LOGMATH_freeAddTable(void) {
    // Shutdown frees the table after the threads that use it have ended.
    delete[] pas16LinearSumInLogDomainLookup.exchange(nullptr, std::memory_order_acq_rel);
    return RECOG_SUCCESS;
}

RECOG_STATUS LOGMATH_allocLinearTable(void) {
    if (pafLogToLinearLookup.load(std::memory_order_acquire) != nullptr)
        return RECOG_SUCCESS;
    auto* table = new (std::nothrow) std::atomic<float>[LOGMATH_TABLE_SIZE];
    if (table == nullptr)
        return RECOG_FAILURE;
    for (int32_t i = 0; i < LOGMATH_TABLE_SIZE; ++i)
        table[i].store(-FLT_MAX, std::memory_order_relaxed);
    pafLogToLinearLookup.store(table, std::memory_order_release);
    return RECOG_SUCCESS;
}

RECOG_STATUS LOGMATH_fillLinearTable(void) {
    std::atomic<float>* table = pafLogToLinearLookup.load(std::memory_order_acquire);
    if (table == nullptr)
        return RECOG_FAILURE;
    for (int32_t i = 0; i < LOGMATH_TABLE_SIZE; ++i)
        if (table[i].load(std::memory_order_relaxed) == -FLT_MAX)
            table[i].store(LOGMATH_pow(LOGMATH_TABLE_BASE, -i), std::memory_order_relaxed);
    return RECOG_SUCCESS;
}

RECOG_STATUS LOGMATH_freeLinearTable(void) {
    delete[] pafLogToLinearLookup.exchange(nullptr, std::memory_order_acq_rel);
    return RECOG_SUCCESS;
}

int32_t LOGMATH_getAddTableEntry(int32_t d) {
    std::atomic<int16_t>* table = pas16LinearSumInLogDomainLookup.load(std::memory_order_acquire);
    if (table == nullptr || d < 0 || d >= LOGMATH_TABLE_SIZE)
        return ADD_ENTRY_NOT_COMPUTED;
    return table[d].load(std::memory_order_relaxed);
}

RECOG_STATUS LOGMATH_initTables(void) {
    RECOG_STATUS status = LOGMATH_allocAddTable();
    if (status != RECOG_SUCCESS)
        return status;
    status = LOGMATH_allocLinearTable();
    if (status != RECOG_SUCCESS) {
        LOGMATH_freeAddTable();
        return status;
    }
    LOGMATH_fillAddTable();
    LOGMATH_fillLinearTable();
    return RECOG_SUCCESS;
}

void LOGMATH_freeTables(void) {
    LOGMATH_freeAddTable();
    LOGMATH_freeLinearTable();
}
