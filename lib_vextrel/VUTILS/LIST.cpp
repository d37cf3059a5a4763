// LIST: a doubly linked list of caller-owned nodes.
#include "lib_vextrel/VUTILS/LIST.h"

#include <cstdlib>

namespace {
constexpr int32_t kFailure = -100;
constexpr uint16_t kMaxCount = 0xFFFF;
} // namespace

extern "C" {

int32_t LIST_init(LIST* list, LIST_FREE_FUNCTION freeFunction) {
    if (list == nullptr || freeFunction == nullptr)
        return kFailure;
    list->first = nullptr;
    list->last = nullptr;
    list->count = 0;
    list->freeFunction = freeFunction;
    return 0;
}

int32_t LIST_getCount(const LIST* list) {
    return list == nullptr ? -1 : list->count;
}
LIST_NODE* LIST_getFirst(const LIST* list) {
    return list == nullptr ? nullptr : list->first;
}
LIST_NODE* LIST_getLast(const LIST* list) {
    return list == nullptr ? nullptr : list->last;
}
LIST_NODE* LIST_getPrev(const LIST_NODE* node) {
    return node == nullptr ? nullptr : node->prev;
}
LIST_NODE* LIST_getNext(const LIST_NODE* node) {
    return node == nullptr ? nullptr : node->next;
}

int32_t LIST_insertBefore(LIST* list, LIST_NODE* node, LIST_NODE* before) {
    if (list == nullptr || node == nullptr || list->count == kMaxCount)
        return kFailure;
    if (before == nullptr) {
        node->prev = list->last;
        node->next = nullptr;
        if (list->last != nullptr)
            list->last->next = node;
        else
            list->first = node;
        list->last = node;
    } else {
        node->prev = before->prev;
        node->next = before;
        if (before->prev != nullptr)
            before->prev->next = node;
        else
            list->first = node;
        before->prev = node;
    }
    ++list->count;
    return 0;
}

int32_t LIST_insertAfter(LIST* list, LIST_NODE* after, LIST_NODE* node) {
    if (list == nullptr || node == nullptr || list->count == kMaxCount)
        return kFailure;
    if (after == nullptr) {
        node->prev = nullptr;
        node->next = list->first;
        if (list->first != nullptr)
            list->first->prev = node;
        else
            list->last = node;
        list->first = node;
    } else {
        node->prev = after;
        node->next = after->next;
        if (after->next != nullptr)
            after->next->prev = node;
        else
            list->last = node;
        after->next = node;
    }
    ++list->count;
    return 0;
}

int32_t LIST_unlink(LIST* list, LIST_NODE* node) {
    if (list == nullptr || node == nullptr || list->count == 0)
        return kFailure;
    if (node->prev != nullptr)
        node->prev->next = node->next;
    else
        list->first = node->next;
    if (node->next != nullptr)
        node->next->prev = node->prev;
    else
        list->last = node->prev;
    node->prev = nullptr;
    node->next = nullptr;
    --list->count;
    return 0;
}

int32_t LIST_delete(LIST* list, LIST_NODE* node) {
    const int32_t status = LIST_unlink(list, node);
    if (status != 0)
        return status;
    if (list->freeFunction != nullptr)
        list->freeFunction(node);
    return 0;
}

LIST_NODE* LIST_removeFirst(LIST* list) {
    if (list == nullptr || list->first == nullptr)
        return nullptr;
    LIST_NODE* node = list->first;
    LIST_unlink(list, node);
    return node;
}

int32_t LIST_deleteAll(LIST* list) {
    if (list == nullptr)
        return kFailure;
    LIST_NODE* node = list->first;
    while (node != nullptr) {
        LIST_NODE* next = node->next;
        node->prev = nullptr;
        node->next = nullptr;
        if (list->freeFunction != nullptr)
            list->freeFunction(node);
        node = next;
    }
    list->first = nullptr;
    list->last = nullptr;
    list->count = 0;
    return 0;
}

LIST_NODE* LIST_getAt(const LIST* list, uint16_t position) {
    if (list == nullptr || position == 0 || position > list->count || list->count == 0)
        return nullptr;
    LIST_NODE* node = nullptr;
    if (position - 1 < list->count - position) {
        node = list->first;
        for (uint32_t steps = position - 1u; steps > 0 && node != nullptr; --steps)
            node = node->next;
        return node;
    }
    node = list->last;
    for (uint32_t steps = list->count - position; steps > 0 && node != nullptr; --steps)
        node = node->prev;
    return node;
}

LIST_NODE* LIST_walk(LIST_NODE* node, int16_t steps) {
    while (node != nullptr && steps > 0) {
        node = node->next;
        --steps;
    }
    while (node != nullptr && steps < 0) {
        node = node->prev;
        ++steps;
    }
    return node;
}

int32_t LIST_getPosition(const LIST* list, const LIST_NODE* node, uint16_t* position) {
    if (position != nullptr)
        *position = 0;
    if (list == nullptr || list->count == 0 || node == nullptr)
        return kFailure;
    uint16_t index = 1;
    for (const LIST_NODE* n = list->first; n != nullptr; n = n->next, ++index) {
        if (n == node) {
            if (position != nullptr)
                *position = index;
            return 0;
        }
    }
    return kFailure;
}

LIST_NODE* LIST_findFirst(LIST* list, LIST_PREDICATE predicate, ...) {
    if (list == nullptr || predicate == nullptr)
        return nullptr;
    LIST_NODE* node = list->first;
    while (node != nullptr) {
        LIST_NODE* next = node->next; // the predicate may unlink the node
        va_list arguments;
        va_start(arguments, predicate);
        const bool found = predicate(node, &arguments);
        va_end(arguments);
        if (found)
            return node;
        node = next;
    }
    return nullptr;
}

int32_t LIST_swap(LIST* list, uint16_t positionA, uint16_t positionB) {
    if (positionA == positionB)
        return 0;
    const uint16_t low = positionA < positionB ? positionA : positionB;
    const uint16_t high = positionA < positionB ? positionB : positionA;
    LIST_NODE* lowNode = LIST_getAt(list, low);
    LIST_NODE* highNode = LIST_getAt(list, high);
    if (lowNode == nullptr || highNode == nullptr)
        return kFailure;
    LIST_NODE* before = lowNode->prev;
    LIST_NODE* after = highNode->next;
    LIST_unlink(list, lowNode);
    LIST_unlink(list, highNode);
    LIST_insertAfter(list, before, highNode);
    LIST_insertBefore(list, lowNode, after);
    return 0;
}

int32_t LIST_appendList(LIST* list, LIST* other) {
    if (list == nullptr || other == nullptr || uint32_t(list->count) + other->count > kMaxCount)
        return kFailure;
    if (other->first == nullptr)
        return 0;
    if (list->last != nullptr) {
        list->last->next = other->first;
        other->first->prev = list->last;
    } else {
        list->first = other->first;
    }
    list->last = other->last;
    list->count = uint16_t(list->count + other->count);
    other->first = other->last = nullptr;
    other->count = 0;
    return 0;
}

} // extern "C"
