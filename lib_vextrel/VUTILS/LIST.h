// A generic doubly linked list: each element record starts with a LIST_NODE; the list frees its
// nodes through the function given to LIST_init. Status 0 success, -100 bad argument or not found.
#pragma once

#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>

extern "C" {

typedef struct LIST_NODE {
    struct LIST_NODE* prev;
    struct LIST_NODE* next;
} LIST_NODE;

typedef void (*LIST_FREE_FUNCTION)(LIST_NODE* node);

typedef struct LIST {
    LIST_NODE* first;
    LIST_NODE* last;
    uint16_t count;
    LIST_FREE_FUNCTION freeFunction;
} LIST;

// Called with each node and the address of LIST_findFirst's extra arguments.
typedef bool (*LIST_PREDICATE)(LIST_NODE* node, va_list* arguments);

int32_t LIST_init(LIST* list, LIST_FREE_FUNCTION freeFunction);
// -1 for a null list.
int32_t LIST_getCount(const LIST* list);
LIST_NODE* LIST_getFirst(const LIST* list);
LIST_NODE* LIST_getLast(const LIST* list);
LIST_NODE* LIST_getPrev(const LIST_NODE* node);
LIST_NODE* LIST_getNext(const LIST_NODE* node);
// Links node in front of before (null: at the end). -100 also when the list holds 65535 nodes.
int32_t LIST_insertBefore(LIST* list, LIST_NODE* node, LIST_NODE* before);
// Links node behind after (null: as the first node). -100 also when the list holds 65535 nodes.
int32_t LIST_insertAfter(LIST* list, LIST_NODE* after, LIST_NODE* node);
// Removes the node without freeing it and clears its links.
int32_t LIST_unlink(LIST* list, LIST_NODE* node);
// Unlinks the node, then frees it.
int32_t LIST_delete(LIST* list, LIST_NODE* node);
LIST_NODE* LIST_removeFirst(LIST* list);
int32_t LIST_deleteAll(LIST* list);
// The node at a 1-based position; null for 0 or a position beyond the count.
LIST_NODE* LIST_getAt(const LIST* list, uint16_t position);
// Follows next links (positive steps) or previous links (negative), stopping at a null link.
LIST_NODE* LIST_walk(LIST_NODE* node, int16_t steps);
int32_t LIST_getPosition(const LIST* list, const LIST_NODE* node, uint16_t* position);
LIST_NODE* LIST_findFirst(LIST* list, LIST_PREDICATE predicate, ...);
int32_t LIST_swap(LIST* list, uint16_t positionA, uint16_t positionB);
// Moves every node of other, in order, behind the last node of list and leaves other empty; -100
// for a null list or other, or when the counts together pass 65535.
int32_t LIST_appendList(LIST* list, LIST* other);

} // extern "C"
