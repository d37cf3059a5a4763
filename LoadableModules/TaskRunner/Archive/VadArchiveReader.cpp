// The voice-application archive reader over minizip: every reading opens the archive anew, finds
// its entry by exact name and closes the archive again once it has what it came for.
#include "LoadableModules/TaskRunner/Archive/VadArchiveReader.h"

#include "LoadableModules/TaskRunner/Archive/InMemoryZipModuleArchive.h"
#include "LoadableModules/TaskRunner/Archive/ScriptArchiveCipher.h"
#include "LoadableModules/TaskRunner/Archive/ScriptModuleName.h"
#include "LoadableModules/TaskRunner/Vad/VadApplicationParser.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ZipExtract.h"

#include <minizip/unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <strings.h>

namespace Tonewright {

namespace {

using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;

constexpr const char* VERSION_FILE_NAME = "VersionInformation.txt";
constexpr const char* VERSION_TAG = "TaskCompatibilityVersions=";
constexpr const char* SCRIPT_ARCHIVE_NAME = "python.bin";
constexpr int CHUNK_BYTES = 512;
// Names longer than these are passed over by the resource search and by the script walk.
constexpr size_t MAX_RESOURCE_NAME_BYTES = 1023;
constexpr size_t MAX_SCRIPT_NAME_BYTES = 259;

unzFile zipOf(void* handle) {
    return static_cast<unzFile>(handle);
}

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

bool endsWithIgnoringCase(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

// Names reach the interpreter as UTF-8; well-formed UTF-8 is what the conversion gives back unchanged.
bool isUtf8(const std::string& name) {
    return narrow(widen(name)) == name;
}

// "resources" + a folder part + one separator + a name ending in the suffix.
bool isResourceName(const std::string& name, const std::string& suffix) {
    const size_t n = name.size();
    if (name.compare(0, 9, "resources") != 0 || !endsWithIgnoringCase(name, suffix))
        return false;
    const size_t p = name.find_first_of("/\\");
    if (p == std::string::npos || p == 0 || p + 3 >= n)
        return false;
    return name.find_first_of("/\\", p + 1) == std::string::npos;
}

// A deciphered script archive together with the bytes it reads, so that whoever holds the
// archive keeps them alive.
struct DecipheredScripts {
    DecipheredScripts(std::vector<uint8_t> plain, uint32_t maxEntryBytes)
        : bytes(std::move(plain)), archive(bytes.data(), static_cast<uint32_t>(bytes.size()), maxEntryBytes) {
    }

    std::vector<uint8_t> bytes;
    InMemoryZipModuleArchive archive;
};

} // namespace

VadArchiveReader::VadArchiveReader() : m_maxEntryBytes(InMemoryUnzipFile::DEFAULT_MAX_ENTRY_BYTES) {}

VadArchiveReader::~VadArchiveReader() {
    close();
}

void VadArchiveReader::close() {
    if (m_zip != nullptr) {
        unzClose(zipOf(m_zip));
        m_zip = nullptr;
    }
}

void VadArchiveReader::openArchive() {
    close();
    if (m_archivePath.empty())
        throw std::runtime_error("Archive filename not defined");
    m_zip = DidaruzuDovodoro::OSIL::openZipArchive(DidaruzuDovodoro::OSIL::nativePath(m_archivePath));
    if (m_zip == nullptr)
        throw std::runtime_error("VAD archive cannot be opened");
}

bool VadArchiveReader::open(const std::wstring& path) {
    m_archivePath.clear();
    if (!DidaruzuDovodoro::OSIL::isAbsolutePath(path)) {
        m_archivePath = DidaruzuDovodoro::OSIL::getCurrentDirectory();
        if (m_archivePath.empty() || !isSeparator(static_cast<char>(m_archivePath.back())))
            m_archivePath += L'/';
    }
    m_archivePath += path;

    bool found = false;
    try {
        openArchive();
        found = unzLocateFile(zipOf(m_zip), m_descriptorName.c_str(), 1) == UNZ_OK;
    } catch (const std::exception&) {
        found = false;
    }
    close();
    return found;
}

std::string VadArchiveReader::parseTaskCompatibilityVersion(const std::string& contents) {
    const size_t tag = contents.find(VERSION_TAG);
    if (tag == std::string::npos)
        throw FailedToGetVersion("Failed to find version tag in version file contents");
    const std::string rest = contents.substr(tag + std::char_traits<char>::length(VERSION_TAG));
    const std::string token = rest.substr(0, rest.find_first_of("\r\n, "));
    if (token.empty())
        throw FailedToGetVersion("Empty VAD version detected in version file");
    return token;
}

std::string VadArchiveReader::readTaskCompatibilityVersion() {
    if (m_zip == nullptr)
        openArchive();
    unzFile zip = zipOf(m_zip);
    int error = unzLocateFile(zip, VERSION_FILE_NAME, 1);
    if (error != UNZ_OK)
        throw FailedToGetVersion(std::string("Failed to locate version file: ") + VERSION_FILE_NAME +
                                 " in VAD archive. Err: " + std::to_string(error));
    DidaruzuDovodoro::OSIL::ZipEntryInfo info;
    if (DidaruzuDovodoro::OSIL::currentZipEntryInfo(zip, info) && info.declaredSize > m_maxEntryBytes)
        throw FailedToGetVersion("Version file in VAD archive exceeds the size limit");
    error = unzOpenCurrentFile(zip);
    if (error != UNZ_OK)
        throw FailedToGetVersion("Failed to open version file from archive. Err: " + std::to_string(error));

    // minizip stops at the size the entry declares, which was bounded above.
    std::string contents;
    char chunk[CHUNK_BYTES];
    for (;;) {
        const int count = unzReadCurrentFile(zip, chunk, CHUNK_BYTES);
        if (count > 0)
            contents.append(chunk, static_cast<size_t>(count));
        if (count < CHUNK_BYTES)
            break;
    }
    error = unzCloseCurrentFile(zip);
    if (error != UNZ_OK)
        throw FailedToGetVersion("Failed to read version file from archive. Err: " + std::to_string(error));

    std::string token = parseTaskCompatibilityVersion(contents);
    close();
    return token;
}

void VadArchiveReader::readApplicationDescriptor(VadApplication& application) {
    openArchive();
    unzFile zip = zipOf(m_zip);
    if (unzLocateFile(zip, m_descriptorName.c_str(), 1) != UNZ_OK)
        throw std::runtime_error("Failed to locate module descriptor within archive");
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        throw std::runtime_error("Failed to open module descriptor file within archive");

    uLong crc = crc32(0L, Z_NULL, 0);
    VadApplicationParser parser;
    char chunk[CHUNK_BYTES];
    for (;;) {
        const int count = unzReadCurrentFile(zip, chunk, CHUNK_BYTES);
        if (count < 0) {
            parser.parse(chunk, 0, true);
            break;
        }
        parser.parse(chunk, count, count < CHUNK_BYTES);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk), static_cast<uInt>(count));
        if (count != CHUNK_BYTES)
            break;
    }
    if (unzCloseCurrentFile(zip) != UNZ_OK)
        throw std::runtime_error("Failed to read module descriptor file within archive");

    m_descriptorChecksum = static_cast<uint32_t>(crc);
    application = parser.getApplication();
    close();
}

void VadArchiveReader::readVafResource(std::vector<uint8_t>& bytes) {
    readResourceFile(".vaf", bytes);
}

void VadArchiveReader::readResourceFile(const std::string& suffix, std::vector<uint8_t>& bytes) {
    bytes.clear();
    openArchive();
    unzFile zip = zipOf(m_zip);
    for (int step = unzGoToFirstFile(zip); step == UNZ_OK; step = unzGoToNextFile(zip)) {
        DidaruzuDovodoro::OSIL::ZipEntryInfo info;
        if (!DidaruzuDovodoro::OSIL::currentZipEntryInfo(zip, info, MAX_RESOURCE_NAME_BYTES) ||
            !isResourceName(info.name, suffix) || info.declaredSize == 0)
            continue;

        if (info.declaredSize > m_maxEntryBytes)
            throw std::runtime_error("Resource file within archive exceeds the size limit");
        bytes.resize(info.declaredSize);
        if (unzOpenCurrentFile(zip) != UNZ_OK) {
            bytes.clear();
            throw std::runtime_error("Failed to open resource file within archive");
        }
        const int count = unzReadCurrentFile(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
        if (unzCloseCurrentFile(zip) != UNZ_OK) {
            bytes.clear();
            throw std::runtime_error("Failed to close resource file within archive");
        }
        if (count < 0 || static_cast<uint64_t>(count) != info.declaredSize) {
            bytes.clear();
            throw std::runtime_error("Failed to read resource file within archive");
        }
        break;
    }
    close();
}

void VadArchiveReader::read(std::shared_ptr<ScriptInterpreter> interpreter, const std::string& startModule) {
    if (!interpreter)
        throw std::invalid_argument("no interpreter to read the scripts into");
    if (m_zip == nullptr)
        openArchive();
    unzFile zip = zipOf(m_zip);

    enum class Form { None, Plain, Enciphered } form = Form::None;
    std::set<std::string> modules;
    std::wstring importPath;
    std::shared_ptr<PythonModuleArchive> archive;

    // Once an archive was handed over, the interpreter lets go of it however read ends.
    struct Detach {
        ScriptInterpreter& interpreter;
        bool attached = false;
        ~Detach() {
            if (!attached)
                return;
            try {
                interpreter.setModuleArchive(nullptr);
            } catch (...) {
            }
        }
    } detach{*interpreter};

    for (int step = unzGoToFirstFile(zip); step == UNZ_OK; step = unzGoToNextFile(zip)) {
        DidaruzuDovodoro::OSIL::ZipEntryInfo info;
        if (!DidaruzuDovodoro::OSIL::currentZipEntryInfo(zip, info, MAX_SCRIPT_NAME_BYTES) ||
            !isUtf8(info.name))
            continue;
        const std::string& name = info.name;

        if (name == SCRIPT_ARCHIVE_NAME) {
            if (form == Form::Plain)
                throw std::runtime_error("VAD contains both encrypted and unencrypted scripts");
            form = Form::Enciphered;
            importPath = m_archivePath + L"/" + widen(SCRIPT_ARCHIVE_NAME);
            if (info.declaredSize == 0)
                throw std::runtime_error("script archive in VAD is empty");
            if (info.declaredSize > m_maxEntryBytes)
                throw std::runtime_error("script archive in VAD exceeds the size limit");
            if (unzOpenCurrentFile(zip) != UNZ_OK)
                throw std::runtime_error("unable to read scripts in VAD");
            std::vector<uint8_t> enciphered(info.declaredSize);
            const int count =
                unzReadCurrentFile(zip, enciphered.data(), static_cast<unsigned>(enciphered.size()));
            const int closed = unzCloseCurrentFile(zip);
            if (count < 0 || static_cast<uint64_t>(count) != info.declaredSize || closed != UNZ_OK)
                throw std::runtime_error("unable to uncompress scripts in VAD");

            auto scripts = std::make_shared<DecipheredScripts>(
                decipherScriptArchive(enciphered.data(), enciphered.size(), m_descriptorChecksum),
                m_maxEntryBytes);
            const std::vector<std::string> names = scripts->archive.getModuleNames();
            modules = std::set<std::string>(names.begin(), names.end());
            archive = std::shared_ptr<PythonModuleArchive>(scripts, &scripts->archive);
            detach.attached = true;
            interpreter->setModuleArchive(archive);
        } else if (name.size() > 7 && ::strncasecmp(name.c_str(), "python", 6) == 0 && isSeparator(name[6])) {
            const std::optional<std::string> module = getScriptModuleName(name.substr(7));
            if (!module)
                continue;
            if (form == Form::Enciphered)
                throw std::runtime_error("VAD contains both encrypted and unencrypted scripts");
            form = Form::Plain;
            importPath = m_archivePath + L"/python";
            modules.insert(*module);
        }
    }

    if (modules.empty())
        throw std::runtime_error("VAD contains no scripts");
    if (!interpreter->addImportPath(importPath))
        throw std::runtime_error("Failed to add python import path");
    if (modules.erase(startModule) == 0)
        throw std::runtime_error("Start script module not found");
    interpreter->addGlobalModule(startModule);
    for (const std::string& module : modules)
        interpreter->addGlobalModule(module);
}

} // namespace Tonewright
