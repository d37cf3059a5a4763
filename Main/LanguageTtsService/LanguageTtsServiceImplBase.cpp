// The engine adapter base: phonetic substitutions, registry import, buffer delivery, capture.
#include "Main/LanguageTtsService/LanguageTtsServiceImplBase.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PlatformDirectories.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Main/LanguageTtsService/VoiceModuleRegImport.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace DidaruzuDovodoro::Language {

namespace {

constexpr const wchar_t* DIAG_FILE_KEY = L"Brontheim\\CONFIG_PARAMS\\DIAG_FILE";
constexpr const wchar_t* DIAG_FILE_VALUE = L"MaxNumberOfAudioFiles";
constexpr int32_t DIAG_FILE_LIMIT = 300;
constexpr uint32_t DIAG_VALUE_BUFFER_BYTES = 9;

// UTF-8 when the bytes are valid UTF-8, else one character per byte.
std::wstring decodeLine(const std::string& bytes) {
    const std::wstring utf8 = OSIL::widen(bytes);
    if (utf8.find(L'\uFFFD') == std::wstring::npos || bytes.find("\xEF\xBF\xBD") != std::string::npos)
        return utf8;
    std::wstring latin1;
    latin1.reserve(bytes.size());
    for (unsigned char c : bytes)
        latin1.push_back(static_cast<wchar_t>(c));
    return latin1;
}

} // namespace

PhoneticSubstitution parsePhoneticSubstitutionLine(const std::wstring& line) {
    std::vector<std::wstring> fields(1);
    bool quoted = false;
    for (wchar_t c : line) {
        if (c == L'"' || c == L'\'')
            quoted = !quoted;
        else if (c == L'|' && !quoted)
            fields.emplace_back();
        else
            fields.back().push_back(c);
    }
    fields.resize(std::max<std::size_t>(fields.size(), 3));
    return PhoneticSubstitution{fields[0], fields[1], fields[2]};
}

std::wstring diagnosticAudioDirectory() {
    return OSIL::getLogDirectory();
}

LanguageTtsServiceImplBase::LanguageTtsServiceImplBase(std::shared_ptr<Logger> logger,
                                                       const std::wstring& moduleDirectory,
                                                       EngineTraits traits)
    : m_logger(std::move(logger)), m_moduleDirectory(moduleDirectory), m_traits(traits) {
    readPhoneticSubstitutions();
}

LanguageTtsServiceImplBase::~LanguageTtsServiceImplBase() {
    // Adapters close the capture after each prompt; a file left open is closed here rather than leaked.
    if (m_diagFile >= 0)
        ::close(m_diagFile);
}

void LanguageTtsServiceImplBase::readPhoneticSubstitutions() {
    const std::wstring path = m_moduleDirectory + L"Brontheim.fil";
    if (!OSIL::fileExists(path))
        return;
    std::ifstream in(OSIL::nativePath(path), std::ios::binary);
    if (!in)
        throw std::runtime_error("Could not read TTS phonetic substitution file");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        m_phoneticSubstitutions.push_back(parsePhoneticSubstitutionLine(decodeLine(line)));
    }
    if (in.bad())
        throw std::runtime_error("Could not read TTS phonetic substitution file");
}

bool LanguageTtsServiceImplBase::say(const wchar_t*, unsigned int, const TTS_VOICE_PARAMS*) {
    throw std::runtime_error("Not implemented");
}

std::vector<PhoneticSubstitution> LanguageTtsServiceImplBase::getTtsPhoneticSubstitutionList() {
    return m_phoneticSubstitutions;
}

bool LanguageTtsServiceImplBase::sendBuffer(const void* data, uint32_t byteCount,
                                            uint32_t samplingFrequency) {
    std::vector<uint16_t> answers;
    const auto* bytes = static_cast<const unsigned char*>(data);
    syncNotifyListenersAndReturnPrivate(
        [&](TtsEventHandler& listener) {
            return listener.receiveAudioBuffer(bytes, static_cast<int>(byteCount),
                                               static_cast<int>(samplingFrequency));
        },
        answers);
    for (uint16_t answer : answers) {
        if (answer == TTS_BUFFER_ACCEPTED)
            continue;
        if (answer == TTS_BUFFER_STOP)
            BRONTHEIM_LOG(m_logger, info, L"TTS speech aborted");
        else
            BRONTHEIM_LOG(m_logger, info, L"TTS sendBuffer got error code: " + std::to_wstring(answer));
        return false;
    }
    return true;
}

void LanguageTtsServiceImplBase::importVoiceModuleReg(const std::vector<RegistryKeyScope>& ownKeys) {
    const std::wstring path = m_moduleDirectory + L"VoiceModule.reg";
    std::ifstream in(OSIL::nativePath(path), std::ios::binary);
    if (!in) {
        BRONTHEIM_LOG(m_logger, info, L"Failed to open VoiceModule.reg, not writing TTS registry entries");
        return;
    }
    BRONTHEIM_LOG(m_logger, debug, L"Reading TTS regsitry entries from the VoiceModule.reg file");
    if (!in.seekg(0, std::ios::end)) {
        BRONTHEIM_LOG(m_logger, error, L"Failed to seek the end of the VoiceModule.reg file");
        throw tts_library_exception();
    }
    const std::streamoff size = in.tellg();
    if (size < 0 || !in.seekg(0, std::ios::beg)) {
        BRONTHEIM_LOG(m_logger, error, L"Failed to seek the beginning of the VoiceModule.reg file");
        throw tts_library_exception();
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), size);
    if (in.gcount() != size) {
        BRONTHEIM_LOG(m_logger, error,
                      fmt::format(L"Only read {} bytes from VoiceModule.reg, expected {}", in.gcount(),
                                  static_cast<long long>(size)));
        throw tts_library_exception();
    }
    importRegText(text, ownKeys, m_logger);
}

void LanguageTtsServiceImplBase::readDiagFileMax() {
    OSIL::RegKey key;
    if (OSIL::regOpenKey(OSIL::HKEY_LOCAL_MACHINE, DIAG_FILE_KEY, key, OSIL::KEY_READ) != 0)
        return;
    unsigned char buffer[DIAG_VALUE_BUFFER_BYTES] = {};
    uint32_t size = sizeof(buffer);
    uint32_t type = OSIL::REG_NONE;
    const uint32_t result = OSIL::regQueryValue(key, DIAG_FILE_VALUE, &type, buffer, &size);
    OSIL::regCloseKey(key);
    if (result != 0 || (type != OSIL::REG_SZ && type != OSIL::REG_EXPAND_SZ))
        return;
    std::wstring text = OSIL::fromUtf16LEBytes(std::string_view(reinterpret_cast<const char*>(buffer), size));
    std::size_t pos = 0;
    while (pos < text.size() && std::iswspace(static_cast<wint_t>(text[pos])))
        ++pos;
    if (pos >= text.size() || !std::iswdigit(static_cast<wint_t>(text[pos])))
        return;
    unsigned long number = 0;
    while (pos < text.size() && std::iswdigit(static_cast<wint_t>(text[pos])))
        number = number * 10 + static_cast<unsigned long>(text[pos++] - L'0');
    if (number > static_cast<unsigned long>(DIAG_FILE_LIMIT)) {
        m_diagFileMax = DIAG_FILE_LIMIT;
        BRONTHEIM_LOG(m_logger, info, L"System will generate 300 raw audio files (max value is 300)");
    } else {
        m_diagFileMax = static_cast<int32_t>(number);
        BRONTHEIM_LOG(m_logger, info,
                      L"System will generate " + std::to_wstring(number) + L" raw audio files");
    }
}

void LanguageTtsServiceImplBase::openDiagAudioFile() {
    try {
        if (m_diagFileIndex < 0) {
            m_diagFileIndex = 0;
            readDiagFileMax();
        }
        if (m_diagFileIndex >= m_diagFileMax)
            return;
        ++m_diagFileIndex;
        const std::wstring directory = diagnosticAudioDirectory();
        OSIL::createDirectory(directory);
        const std::wstring name = directory + fmt::format(L"audiofile_{}.raw", m_diagFileIndex);
        const int fd = ::open(OSIL::nativePath(name).c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            BRONTHEIM_LOG(m_logger, error, L"Unable to open audio output file ->" + name);
            return;
        }
        m_diagFile = fd;
        BRONTHEIM_LOG(m_logger, info, L"Audio output file opened -> " + name);
    } catch (const std::exception&) {
        // The capture is a diagnostic aid; speech goes on without it.
    }
}

void LanguageTtsServiceImplBase::writeDiagAudio(const void* data, uint32_t byteCount) {
    if (m_diagFile < 0)
        return;
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < byteCount) {
        const ssize_t n = ::write(m_diagFile, bytes + done, byteCount - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            BRONTHEIM_LOG(m_logger, info, L"Error writing data to Audio output file");
            closeDiagAudioFile();
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

void LanguageTtsServiceImplBase::closeDiagAudioFile() {
    if (m_diagFile < 0)
        return;
    ::close(m_diagFile);
    m_diagFile = -1;
}

void LanguageTtsServiceImplBase::notifySpeechStarted(const wchar_t* text, unsigned int flags) {
    const std::wstring prompt = text ? text : L"";
    syncNotifyListeners([&](TtsEventHandler& listener) { listener.speechStarted(prompt, flags); });
}

void LanguageTtsServiceImplBase::notifyFirstAudioBuffer() {
    syncNotifyListeners([](TtsEventHandler& listener) { listener.firstAudioBuffer(); });
}

void LanguageTtsServiceImplBase::notifySpeechAborted() {
    syncNotifyListeners([](TtsEventHandler& listener) { listener.speechAborted(); });
}

void LanguageTtsServiceImplBase::notifySpeechCompleted() {
    syncNotifyListeners([](TtsEventHandler& listener) { listener.speechCompleted(); });
}

void LanguageTtsServiceImplBase::sendEndMarker() {
    sendBuffer(nullptr, 0xFFFFFFFFu, 0);
}

void LanguageTtsServiceImplBase::endPromptCompleted() {
    sendEndMarker();
    notifySpeechCompleted();
}

void LanguageTtsServiceImplBase::endPromptAborted() {
    sendEndMarker();
    notifySpeechAborted();
}

int LanguageTtsServiceImplBase::composeLcid(int languageId, unsigned primary, unsigned sub, unsigned sort,
                                            bool verbose) const {
    const int lcid = static_cast<int>((sort << 16) | ((sub << 10) & 0xFFFF) | primary);
    if (verbose)
        BRONTHEIM_LOG(
            m_logger, info,
            fmt::format(L"TTS Language ID = {}, Primary Language = {}, Sub Language = {}, Sort ID = {}, "
                        L"LCID = {}",
                        languageId, primary, sub, sort, lcid));
    return lcid;
}

} // namespace DidaruzuDovodoro::Language
