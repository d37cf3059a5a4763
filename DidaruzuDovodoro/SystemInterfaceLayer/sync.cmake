# Synchronisation primitives, threads, the waitable queue and the timer service.
osil_component(osil_sync
    OSIL_Posix/KernelObject_POSIX.cpp
    OSIL_Posix/HandleObject_POSIX.cpp
    OSIL_Posix/Event_POSIX.cpp
    OSIL_Posix/Semaphore_POSIX.cpp
    OSIL_Posix/Thread_POSIX.cpp
    OSIL_Posix/PriorityBoostGuard_POSIX.cpp
    OSIL_Posix/TimedCallback_POSIX.cpp
)
target_link_libraries(osil_sync PUBLIC osil_text)

# Named events live in osil_process (defined after this file; names resolve at generate time).
brontheim_add_test(osil_sync_test
    SOURCES tests/sync_test.cpp tests/interval_gate_test.cpp tests/draining_slot_test.cpp
    LIBS osil_sync osil_process osil_text
)
brontheim_add_test(osil_thread_test
    SOURCES tests/thread_test.cpp tests/timed_callback_test.cpp
    LIBS osil_sync osil_process osil_text
)
