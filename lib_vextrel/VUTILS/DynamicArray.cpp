// DynamicArray: fixed-size elements in one growing block.
#include "lib_vextrel/VUTILS/DynamicArray.h"

#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"

#include <cstring>
#include <limits>

namespace {

// Storage for count elements; false when the byte size overflows or the allocation fails.
bool resize(DynamicArray* array, uint64_t count) {
    if (count > std::numeric_limits<uint32_t>::max() ||
        count > std::numeric_limits<size_t>::max() / array->sizeElementSize)
        return false;
    void* data = SYSMEM_realloc(array->DataUnion.paData, static_cast<size_t>(count) * array->sizeElementSize);
    if (data == nullptr)
        return false;
    array->DataUnion.paData = data;
    array->u32NumAllocated = static_cast<uint32_t>(count);
    return true;
}

} // namespace

extern "C" {

bool VUTILS_initDynamicArray(DynamicArray* array, uint32_t initialAllocation, uint32_t incrementalAllocation,
                             size_t elementSize) {
    FLDBUG_ASSERT(array != nullptr);
    FLDBUG_ASSERT(initialAllocation != 0);
    FLDBUG_ASSERT(elementSize != 0);
    if (array == nullptr)
        return false;
    array->u32InitialAllocation = initialAllocation;
    array->u32IncrementalAllocation = incrementalAllocation;
    array->u32NumAllocated = 0;
    array->u32NumUsed = 0;
    array->sizeElementSize = elementSize;
    array->DataUnion.paData = nullptr;
    return true;
}

bool VUTILS_addToDynamicArray(DynamicArray* array, const void* element) {
    if (!FLDBUG_ASSERT(array != nullptr) || !FLDBUG_ASSERT(array->sizeElementSize != 0))
        return false;
    FLDBUG_ASSERT(array->u32NumAllocated != 0 || array->DataUnion.paData == nullptr);
    FLDBUG_ASSERT(array->u32NumUsed <= array->u32NumAllocated);
    if (array->u32NumAllocated == 0) {
        if (array->u32InitialAllocation == 0 || !resize(array, array->u32InitialAllocation))
            return false;
    } else if (array->u32NumUsed >= array->u32NumAllocated) {
        if (array->u32IncrementalAllocation == 0 ||
            !resize(array, uint64_t(array->u32NumAllocated) + array->u32IncrementalAllocation))
            return false;
    }
    unsigned char* slot = static_cast<unsigned char*>(array->DataUnion.paData) +
                          static_cast<size_t>(array->u32NumUsed) * array->sizeElementSize;
    if (element != nullptr)
        std::memcpy(slot, element, array->sizeElementSize);
    else
        std::memset(slot, 0, array->sizeElementSize);
    ++array->u32NumUsed;
    return true;
}

bool VUTILS_addPointerToDynamicArray(DynamicArray* array, const void* pointer) {
    if (!FLDBUG_ASSERT(array != nullptr) || !FLDBUG_ASSERT(array->sizeElementSize == sizeof(void*)))
        return false;
    return VUTILS_addToDynamicArray(array, &pointer);
}

void VUTILS_freeDynamicArray(DynamicArray* array) {
    if (array == nullptr)
        return;
    SYSMEM_free(array->DataUnion.paData);
    array->DataUnion.paData = nullptr;
    array->u32NumAllocated = 0;
    array->u32NumUsed = 0;
}

} // extern "C"
