// The exception every failing socket call of LanguageComm throws: a socket error number with its
// name and texts.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/SocketErrors.h"

#include <string>

namespace LanguageComm {

class CSocketException {
public:
    // The calling thread's last socket error (errno, as a socket error number).
    CSocketException();
    // A socket error number (10004 ...), or an errno value that maps to one.
    explicit CSocketException(int code);

    // 0 when the number has no entry; the texts are then empty.
    int getCode() const { return m_entry ? m_entry->code : 0; }
    std::string getName() const { return m_entry ? m_entry->name : ""; }
    std::string getText() const { return m_entry ? m_entry->text : ""; }
    std::string getDescription() const { return m_entry ? m_entry->description : ""; }

private:
    const DidaruzuDovodoro::OSIL::SocketErrorText* m_entry;
};

} // namespace LanguageComm
