// SystringFileReader: the table from systring id to text, read from a systring.vtx file.
#pragma once

#include "DidaruzuDovodoro/Language/SystringErrors.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace DidaruzuDovodoro {

// File format: UTF-8 with an optional byte-order mark; lines end at any run of CR and LF; a line
// starting with "//" is a comment; "<id>,<text>" is an entry, "\r\n" in the text a line break; a
// repeated id replaces the earlier text. A file with NUL bytes, bytes that are not UTF-8 (a UTF-16
// file among them) or no entry at all is unusable. Every public operation holds the reader's lock.
class SystringFileReader {
public:
    // Loads the platform's default file; a failure leaves the table empty.
    SystringFileReader();
    // Loads the given file only (the default file is not touched); throws SystringFileError when
    // the file is missing or unusable.
    explicit SystringFileReader(const std::wstring& path);
    SystringFileReader(const SystringFileReader&) = delete;
    SystringFileReader& operator=(const SystringFileReader&) = delete;

    void setLogger(const std::shared_ptr<Logger>& logger);

    // The text of the id, valid until the next successful load; throws SystringIdNotFoundError.
    const wchar_t* getSystring(int32_t id);

    // loadFile, but a missing file throws SystringFileError.
    void reloadFile(const std::wstring& path);

    // Replaces the table by the file's entries and makes the file the new default file. A missing
    // file only logs a warning; an unusable one throws SystringFileError; the default file is
    // replaced only by a file that loaded. On any exception the table stays as it was.
    void loadFile(const std::wstring& path);

private:
    using Table = std::map<int32_t, std::wstring>;

    void load(const std::wstring& path, bool copyToDefault);
    std::string readFile(const std::wstring& path);
    std::wstring convert(const std::wstring& path, const std::string& bytes);
    bool parseLine(const std::wstring& line, Table& table);

    OSIL::Mutex m_lock;
    std::shared_ptr<Logger> m_logger;
    Table m_table;
};

} // namespace DidaruzuDovodoro
