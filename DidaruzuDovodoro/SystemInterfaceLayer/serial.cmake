# Serial devices over termios (COM ports, ptys in tests).
target_sources(osil_sync PRIVATE
    OSIL_Posix/SerialDevice_POSIX.cpp
    OSIL_Posix/SerialCustomBaud_POSIX.cpp
)
