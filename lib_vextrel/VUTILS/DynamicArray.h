// A growable array of fixed-size elements (the utilities family's DynamicArray).
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

extern "C" {

typedef struct DynamicArray {
    uint32_t u32InitialAllocation;
    uint32_t u32IncrementalAllocation;
    uint32_t u32NumAllocated;
    uint32_t u32NumUsed;
    size_t sizeElementSize;
    union {
        void* paData;
        void** ppData; // for arrays of pointers
    } DataUnion;
} DynamicArray;

// Sets the fields and empties the array; asserts a non-null array and non-zero sizes.
bool VUTILS_initDynamicArray(DynamicArray* array, uint32_t initialAllocation, uint32_t incrementalAllocation,
                             size_t elementSize);
// Copies the element in, growing the storage as needed; false when it cannot grow (also when the
// count would pass 32 bits or the byte size overflow).
bool VUTILS_addToDynamicArray(DynamicArray* array, const void* element);
// Adds the pointer value itself (element size must be a pointer's).
bool VUTILS_addPointerToDynamicArray(DynamicArray* array, const void* pointer);
void VUTILS_freeDynamicArray(DynamicArray* array);

} // extern "C"
