osil_component(osil_text
    OSIL_Posix/OsError_POSIX.cpp
    OSIL_Posix/StringUtils_POSIX.cpp
    OSIL_Posix/Time_POSIX.cpp
)
