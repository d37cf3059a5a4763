// The win32 library's serial ports, on the foundation's serial device: the device-control block
// and time-out records of the Windows functions, and transfers within those time-outs.
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "Farwarden/Win32Library.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

using namespace DidaruzuDovodoro::OSIL;

namespace win32lib {

namespace {

// DCB field indexes (0-based) of the 28-entry record.
enum {
    D_LENGTH,
    D_BAUD,
    D_BINARY,
    D_PARITY_CHECK,
    D_CTS,
    D_DSR,
    D_DTR,
    D_DSR_SENS,
    D_TX_CONT,
    D_OUTX,
    D_INX,
    D_ERRCHAR_ON,
    D_NULL,
    D_RTS,
    D_ABORT,
    D_DUMMY,
    D_RES1,
    D_XON_LIM,
    D_XOFF_LIM,
    D_BYTESIZE,
    D_PARITY,
    D_STOPBITS,
    D_XON,
    D_XOFF,
    D_ERRCHAR,
    D_EOF,
    D_EVT,
    D_RES2
};
// Windows stop-bit codes; parity codes are the device's (none, odd, even, mark, space).
constexpr uint32_t ONESTOPBIT = 0, TWOSTOPBITS = 2;

void readCommState(FileHandle& file) {
    SerialLineSettings line;
    if (file.serial->getLine(line) != 0)
        return;
    file.dcb[D_LENGTH] = 28;
    file.dcb[D_BAUD] = line.baudRate;
    file.dcb[D_BINARY] = 1;
    file.dcb[D_BYTESIZE] = line.dataBits;
    file.dcb[D_PARITY] = line.parity;
    file.dcb[D_PARITY_CHECK] = line.parityCheck ? 1 : 0;
    file.dcb[D_STOPBITS] = line.stopBits == SerialLineSettings::TWO ? TWOSTOPBITS : ONESTOPBIT;
    file.dcb[D_CTS] = line.flow == SerialLineSettings::FLOW_HANDSHAKE ? 1 : 0;
    file.dcb[D_OUTX] = line.xonXoffOutput ? 1 : 0;
    file.dcb[D_INX] = line.xonXoffInput ? 1 : 0;
    file.dcb[D_XON] = line.xonChar;
    file.dcb[D_XOFF] = line.xoffChar;
}

// 0 or the errno value of the device. A rate of 0 keeps the line's rate.
int applyCommState(FileHandle& file) {
    SerialLineSettings line;
    if (const int error = file.serial->getLine(line); error != 0)
        return error;
    if (file.dcb[D_BAUD] != 0)
        line.baudRate = file.dcb[D_BAUD];
    line.dataBits = file.dcb[D_BYTESIZE] >= 5 && file.dcb[D_BYTESIZE] <= 8
                        ? static_cast<uint8_t>(file.dcb[D_BYTESIZE])
                        : 8;
    line.parity = file.dcb[D_PARITY] <= SerialLineSettings::SPACE ? static_cast<uint8_t>(file.dcb[D_PARITY])
                                                                  : uint8_t{SerialLineSettings::NONE};
    line.parityCheck = file.dcb[D_PARITY_CHECK] != 0;
    line.stopBits = file.dcb[D_STOPBITS] == TWOSTOPBITS ? SerialLineSettings::TWO : SerialLineSettings::ONE;
    line.flow = file.dcb[D_CTS] ? SerialLineSettings::FLOW_HANDSHAKE : SerialLineSettings::FLOW_OFF;
    line.xonXoffOutput = file.dcb[D_OUTX] != 0;
    line.xonXoffInput = file.dcb[D_INX] != 0;
    line.xonChar = static_cast<uint8_t>(file.dcb[D_XON]);
    line.xoffChar = static_cast<uint8_t>(file.dcb[D_XOFF]);
    return file.serial->setLine(line);
}

// Entries 1 to count of the table argument; false when one is not a number.
bool readNumbers(lua_State* L, int arg, uint32_t* values, int count) {
    luaL_checktype(L, arg, LUA_TTABLE);
    for (int i = 0; i < count; ++i) {
        lua_rawgeti(L, arg, i + 1);
        const bool number = lua_isnumber(L, -1) != 0;
        values[i] = number ? static_cast<uint32_t>(static_cast<int64_t>(lua_tonumber(L, -1))) : 0;
        lua_pop(L, 1);
        if (!number)
            return false;
    }
    return true;
}

} // namespace

bool openSerialPort(FileHandle& file, const std::string& path) {
    auto port = createTermiosSerialDevice();
    if (const int error = port->open(path); error != 0) {
        setLastError(osErrorFromErrno(error));
        return false;
    }
    file.serial = std::move(port);
    readCommState(file);
    return true;
}

WaitResult serialTransfer(lua_State* L, FileHandle& file, unsigned char* in, const unsigned char* out,
                          size_t length, size_t& done, int& error) {
    const uint32_t* t = file.timeouts;
    done = 0;
    error = 0;
    SerialDevice& port = *file.serial;
    SerialTimeouts slice;
    if (in != nullptr && t[0] == SerialTimeouts::MAXIMUM_INTERVAL && t[1] == 0 && t[2] == 0) {
        slice.readInterval = SerialTimeouts::MAXIMUM_INTERVAL; // what is waiting, at once
        port.setTimeouts(slice);
        error = port.read(in, length, done);
        return WaitResult::READY;
    }
    const uint64_t total = in != nullptr ? uint64_t(t[1]) * length + t[2] : uint64_t(t[3]) * length + t[4];
    const uint32_t waitMs =
        total == 0 ? INFINITE : static_cast<uint32_t>(std::min<uint64_t>(total, INFINITE - 1));
    // The device waits one slice at a time, so that a stop is seen between slices.
    return waitUnlessStopped(L, waitMs, [&](uint32_t sliceMs) {
        slice = SerialTimeouts{};
        slice.readConstant = slice.writeConstant = std::max<uint32_t>(sliceMs, 1);
        port.setTimeouts(slice);
        size_t moved = 0;
        error = in != nullptr ? port.read(in + done, length - done, moved)
                              : port.write(out + done, length - done, moved);
        done += moved;
        return error != 0 || done == length;
    });
}

static std::shared_ptr<FileHandle> ttyHandle(lua_State* L) {
    auto file = getHandle<FileHandle>(L, 1);
    if (!file) {
        setLastError(OS_ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!file->serial) {
        setLastError(OS_ERROR_INVALID_HANDLE); // not a serial device
        return nullptr;
    }
    return file;
}

int w_getCommState(lua_State* L) {
    auto file = ttyHandle(L);
    if (!file)
        return luaFail(L, fmt::format("GetCommState failed with error code {}.", lastError()));
    readCommState(*file);
    pushOk(L);
    lua_createtable(L, 28, 0);
    for (int i = 0; i < 28; ++i) {
        uint32_t value = file->dcb[i];
        if (i >= D_XON && i <= D_EVT)
            lua_pushnumber(L, static_cast<int8_t>(value & 0xFF));
        else
            pushUnsigned(L, value);
        lua_rawseti(L, -2, i + 1);
    }
    return 2;
}

int w_setCommState(lua_State* L) {
    uint32_t values[28];
    if (!readNumbers(L, 2, values, 28))
        return luaL_argerror(L, 2, "number entries expected");
    auto file = ttyHandle(L);
    if (!file)
        return luaFail(L, fmt::format("SetCommState failed with error code {}.", lastError()));
    std::copy(std::begin(values), std::end(values), file->dcb);
    if (const int error = applyCommState(*file); error != 0) {
        setLastError(osErrorFromErrno(error));
        return luaFail(L, fmt::format("SetCommState failed with error code {}.", lastError()));
    }
    pushOk(L);
    return 1;
}

int w_setCommMask(lua_State* L) {
    uint32_t mask = checkUnsigned(L, 2);
    auto file = ttyHandle(L);
    if (!file)
        return luaFail(L, fmt::format("SetCommMask failed with error code {}.", lastError()));
    file->eventMask = mask;
    pushOk(L);
    return 1;
}

int w_getCommTimeouts(lua_State* L) {
    auto file = ttyHandle(L);
    if (!file)
        return luaFail(L, fmt::format("GetCommTimeouts failed with error code {}.", lastError()));
    pushOk(L);
    lua_createtable(L, 5, 0);
    for (int i = 0; i < 5; ++i) {
        pushUnsigned(L, file->timeouts[i]);
        lua_rawseti(L, -2, i + 1);
    }
    return 2;
}

int w_setCommTimeouts(lua_State* L) {
    uint32_t values[5];
    if (!readNumbers(L, 2, values, 5))
        return luaL_argerror(L, 2, "number entries expected");
    auto file = ttyHandle(L);
    if (!file)
        return luaFail(L, fmt::format("SetCommTimeouts failed with error code {}.", lastError()));
    std::copy(std::begin(values), std::end(values), file->timeouts);
    pushOk(L);
    return 1;
}

} // namespace win32lib
