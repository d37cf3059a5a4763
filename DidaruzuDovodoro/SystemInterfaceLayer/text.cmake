osil_component(osil_text
    OSIL_Posix/Assert_POSIX.cpp
    OSIL_Posix/DataRoot_POSIX.cpp
    OSIL_Posix/Mutex_POSIX.cpp
    OSIL_Posix/OsError_POSIX.cpp
    OSIL_Posix/StringUtils_POSIX.cpp
    OSIL_Posix/Time_POSIX.cpp
)
