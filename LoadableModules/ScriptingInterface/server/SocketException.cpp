// Socket error numbers looked up in the foundation's table.
#include "LoadableModules/ScriptingInterface/server/SocketException.h"

#include <cerrno>

namespace LanguageComm {

CSocketException::CSocketException() : CSocketException(errno) {}

CSocketException::CSocketException(int code)
    : m_entry(DidaruzuDovodoro::OSIL::findSocketErrorText(
          code < 10000 ? DidaruzuDovodoro::OSIL::socketErrorCode(code) : code)) {}

} // namespace LanguageComm
