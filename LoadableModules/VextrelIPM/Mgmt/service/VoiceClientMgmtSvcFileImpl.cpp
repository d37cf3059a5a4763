// The file-backed management service.
#include "LoadableModules/VextrelIPM/Mgmt/service/VoiceClientMgmtSvcFileImpl.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ZipFile.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalCommand.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkProtocol.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HttpResourceMgr.h"
#include "LoadableModules/VextrelIPM/Mgmt/service/CallbackFanOut.h"
#include "LoadableModules/VextrelIPM/Mgmt/service/MgmtFilesFormat.h"
#include "LoadableModules/VextrelIPM/Mgmt/service/OperatorKey.h"
#include "lib_vextrel/FILESYS/FILESYS.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"

#include <algorithm>
#include <any>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <vector>

using DidaruzuDovodoro::isLoggingOn;
using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;
namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

constexpr size_t TEMPLATE_HEADER_BYTES = 12;
constexpr size_t COPY_CHUNK_BYTES = 4096;

using ResponseList = VoiceClientMgmtServiceCallbackV1::ResponseList;
using OperConfig = VoiceClientMgmtServiceCallbackV1::OperConfig;

// A name from a request that must stay one entry of its folder.
bool isPlainName(const std::wstring& name) {
    return !name.empty() && name != L"." && name != L".." &&
           name.find_first_of(L"/\\") == std::wstring::npos && name.find(L'\0') == std::wstring::npos;
}

bool isVoiceModuleName(const std::wstring& name) {
    static const std::wregex pattern(L"VoiceModule[A-Za-z0-9_.-]*\\.module");
    return std::regex_match(name, pattern);
}

// The text after the last '\' or '/'.
std::wstring fileNameOf(const std::wstring& path) {
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

// The folder part up to and including the last separator; empty without one.
std::wstring folderOf(const std::wstring& path) {
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
}

// Only letters, digits, '_' and '-'.
std::string operatorIdOf(const std::wstring& name) {
    std::wstring id;
    for (const wchar_t c : name)
        if (std::iswalnum(c) || c == L'_' || c == L'-')
            id += c;
    return narrow(id);
}

void putLittleEndianWord(unsigned char* bytes, uint32_t word) {
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(word >> (8 * i));
}

} // namespace

VoiceClientMgmtSvcFileImpl::VoiceClientMgmtSvcFileImpl(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                                       std::wstring rootFolder)
    : m_logger(std::move(logger)), m_rootFolder(std::move(rootFolder)) {
    BRONTHEIM_LOG(m_logger, info, L"VoiceClientMgmt Service (file version) was created");
    if (m_rootFolder.empty())
        throw std::invalid_argument("filepath is empty string");
    if (m_rootFolder.back() != L'\\' && m_rootFolder.back() != L'/')
        m_rootFolder += L'/';
    m_taskFolder = m_rootFolder + L"task/";
    m_operatorFolder = m_rootFolder + L"oper/";
    m_teamFolder = m_rootFolder + L"team/";
    m_voiceFolder = m_rootFolder + L"voice/";
    for (const std::wstring* folder : {&m_taskFolder, &m_operatorFolder, &m_teamFolder, &m_voiceFolder}) {
        bool made = false;
        try {
            made = OSIL::createDirectory(*folder) && OSIL::fileExists(*folder);
        } catch (const std::exception&) {
        }
        if (!made)
            throw std::invalid_argument("failed to create subdirectory");
    }
}

VoiceClientMgmtSvcFileImpl::~VoiceClientMgmtSvcFileImpl() = default;

template <class Completion>
void VoiceClientMgmtSvcFileImpl::complete(const char* operation, Completion completion) {
    const std::string name = std::string("VoiceClientMgmtSvcFileImpl::") + operation;
    MgmtService::fanOut(callbacksNewestFirst(), m_logger, name.c_str(), completion);
}

void VoiceClientMgmtSvcFileImpl::verifyCallback() const {
    MgmtService::verifyCallback(const_cast<VoiceClientMgmtSvcFileImpl*>(this)->hasCallbacks(),
                                "VoiceClientMgmtSvcFileImpl");
}

void VoiceClientMgmtSvcFileImpl::verifyStringParam(const std::wstring& text) {
    MgmtService::verifyStringParam(text);
}

void VoiceClientMgmtSvcFileImpl::verifyStringParam(const std::string& text) {
    MgmtService::verifyStringParam(text);
}

std::string VoiceClientMgmtSvcFileImpl::readTeamsFile() const {
    std::string content;
    if (OSIL::readWholeFile(OSIL::nativePath(m_teamFolder + m_teamsFileName), content) !=
        OSIL::FileReadResult::Ok)
        throw std::runtime_error("Could not read teams file");
    return content;
}

std::optional<std::wstring>
VoiceClientMgmtSvcFileImpl::operatorFolderOf(const std::wstring& operatorKey) const {
    // The teams file's keys are its names' hashes: a caller's key of another form names no folder.
    if (!Vextrel::isOperatorKey(operatorKey))
        return std::nullopt;
    return m_operatorFolder + operatorKey + L"/";
}

bool VoiceClientMgmtSvcFileImpl::sendTerminalState(int32_t, uint16_t requesterPmsId) {
    if (requesterPmsId != PMS_INVALID_ID_NUM)
        PMS_send(PMS_MY_ID_NUM, requesterPmsId, Vextrel::PMS_MSG_HC_COMMAND_RESPONSE, nullptr, 0, 0);
    return true;
}

void VoiceClientMgmtSvcFileImpl::getTaskList() {
    verifyCallback();
    auto list = std::make_shared<std::vector<VoiceClientMgmtServiceCallbackV1::ResponseData>>();
    std::vector<std::wstring> names;
    OSIL::getDirectoryListing(m_taskFolder, names, L"*");
    for (const std::wstring& name : names) {
        // "<name>.part" is a package still arriving, or one whose transfer broke off: no task.
        if (name.ends_with(L".part"))
            continue;
        const size_t dot = name.find_last_of(L'.');
        list->push_back({name, dot == std::wstring::npos ? name : name.substr(0, dot), L""});
    }
    complete("getTaskList",
             [&](VoiceClientMgmtServiceCallbackV1& c) { c.taskListComplete(MGMT_STATUS_OK, list); });
}

void VoiceClientMgmtSvcFileImpl::getTaskPackage(const std::wstring& packageName,
                                                const std::wstring& destinationPath) {
    verifyCallback();
    verifyStringParam(packageName);
    verifyStringParam(destinationPath);
    const std::wstring source = m_taskFolder + packageName;
    if (!isPlainName(packageName) || !OSIL::fileExists(source)) {
        BRONTHEIM_LOG(m_logger, warn, L"Task package not found : " + source);
        complete("getTaskPackage",
                 [](VoiceClientMgmtServiceCallbackV1& c) { c.taskPackageComplete(MGMT_STATUS_NO_FILE); });
        return;
    }
    try {
        const std::wstring folder = folderOf(destinationPath);
        if (!OSIL::fileExists(folder)) {
            BRONTHEIM_LOG(m_logger, warn, L"dest folder does not exist, creating folder " + folder);
            if (!OSIL::createDirectory(folder))
                throw std::runtime_error("folder not created");
        }
        OSIL::copyFile(source, destinationPath);
    } catch (const std::exception&) {
        complete("getTaskPackage", [](VoiceClientMgmtServiceCallbackV1& c) {
            c.taskPackageComplete(MGMT_STATUS_NOT_COMPLETED);
        });
        throw std::invalid_argument("Failed to create destination file at " + narrow(destinationPath));
    }
    complete("getTaskPackage",
             [](VoiceClientMgmtServiceCallbackV1& c) { c.taskPackageComplete(MGMT_STATUS_OK); });
}

void VoiceClientMgmtSvcFileImpl::getOperTeamsList() {
    verifyCallback();
    auto list = std::make_shared<std::vector<VoiceClientMgmtServiceCallbackV1::ResponseData>>();
    list->push_back({L"-1", L"All operators", L""});
    list->push_back({L"-2", L"All unassigned operators", L""});
    list->push_back({L"-3", L"Operator load by number", L""});
    MgmtFiles::readTeamList(*list, readTeamsFile());
    complete("getOperTeamsList",
             [&](VoiceClientMgmtServiceCallbackV1& c) { c.operTeamsComplete(MGMT_STATUS_OK, list); });
}

void VoiceClientMgmtSvcFileImpl::getOperList(const std::wstring& teamKey) {
    verifyCallback();
    verifyStringParam(teamKey);
    auto list = std::make_shared<std::vector<VoiceClientMgmtServiceCallbackV1::ResponseData>>();
    const std::string teams = readTeamsFile();
    if (teamKey == L"-1") {
        MgmtFiles::readOperatorList(*list, teams, std::nullopt, false);
    } else if (teamKey == L"-2") {
        MgmtFiles::readOperatorList(*list, teams, std::wstring(), false);
    } else if (teamKey == L"-3") {
        MgmtFiles::readOperatorList(*list, teams, std::nullopt, true);
        std::erase_if(*list, [](const auto& item) { return item.pin.empty(); });
    } else {
        MgmtFiles::readOperatorList(*list, teams, teamKey, false);
    }
    complete("getOperList",
             [&](VoiceClientMgmtServiceCallbackV1& c) { c.operListComplete(MGMT_STATUS_OK, list); });
}

void VoiceClientMgmtSvcFileImpl::getOperConfig(const std::wstring& operatorKey) {
    verifyCallback();
    verifyStringParam(operatorKey);
    auto config = std::make_shared<std::map<std::string, std::string>>();
    int32_t status = MGMT_STATUS_OK;
    const std::optional<std::wstring> folder = operatorFolderOf(operatorKey);
    if (folder) {
        const std::wstring path = *folder + L"config.txt";
        if (OSIL::fileExists(path)) {
            std::string content;
            if (OSIL::readWholeFile(OSIL::nativePath(path), content) == OSIL::FileReadResult::Ok)
                MgmtFiles::readOperatorConfig(content, *config);
            else
                status = MGMT_STATUS_NOT_COMPLETED;
        }
    }
    std::vector<VoiceClientMgmtServiceCallbackV1::ResponseData> operators;
    MgmtFiles::readOperatorList(operators, readTeamsFile(), std::nullopt, false);
    const auto found = std::find_if(operators.begin(), operators.end(),
                                    [&](const auto& item) { return item.key == operatorKey; });
    if (!folder || found == operators.end()) {
        BRONTHEIM_LOG(m_logger, error, L"operator is not present in teams.txt file");
        complete("getOperConfig", [](VoiceClientMgmtServiceCallbackV1& c) {
            c.getOperConfigComplete(MGMT_STATUS_NOT_COMPLETED, nullptr, nullptr);
        });
        return;
    }
    config->emplace("OperatorId", operatorIdOf(found->spokenName));
    config->emplace("OperName", narrow(found->spokenName));
    config->emplace("OperPath", "vextrel\\oper\\" + narrow(operatorKey));
    complete("getOperConfig",
             [&](VoiceClientMgmtServiceCallbackV1& c) { c.getOperConfigComplete(status, config, nullptr); });
}

void VoiceClientMgmtSvcFileImpl::getOperConfigByHeadsetId(const std::string& headsetId, const std::string&) {
    verifyCallback();
    verifyStringParam(headsetId);
    auto config = std::make_shared<std::map<std::string, std::string>>();
    complete("getOperConfigByHeadsetId", [&](VoiceClientMgmtServiceCallbackV1& c) {
        c.getOperConfigComplete(MGMT_STATUS_NOT_COMPLETED, config, nullptr);
    });
}

void VoiceClientMgmtSvcFileImpl::storeOperConfig(const std::wstring& operatorKey,
                                                 const std::map<std::string, std::string>& config) {
    verifyStringParam(operatorKey);
    verifyCallback();
    const std::optional<std::wstring> folder = operatorFolderOf(operatorKey);
    bool written = false;
    if (folder) {
        OSIL::createDirectory(*folder);
        if (const std::optional<std::string> text = MgmtFiles::formatOperatorConfig(config)) {
            try {
                OSIL::writeFileAtomically(*folder + L"config.txt", *text);
                written = true;
            } catch (const std::exception& error) {
                BRONTHEIM_LOG(m_logger, error, widen(error.what()));
            }
        }
    }
    if (!written) {
        FLDBUG_sendString(L"VoiceClientMgmtSvcFileImpl::storeOperConfig: Unable to create config.txt");
        complete("storeOperConfig", [](VoiceClientMgmtServiceCallbackV1& c) {
            c.storeOperConfigComplete(MGMT_STATUS_NOT_COMPLETED);
        });
        return;
    }
    complete("storeOperConfig",
             [](VoiceClientMgmtServiceCallbackV1& c) { c.storeOperConfigComplete(MGMT_STATUS_OK); });
}

bool VoiceClientMgmtSvcFileImpl::mergeTemplateFiles(const std::vector<std::wstring>& templateFiles,
                                                    const std::wstring& mergedFile) {
    std::FILE* merged = nullptr;
    bool complete = true;
    for (const std::wstring& path : templateFiles) {
        std::FILE* input = std::fopen(OSIL::nativePath(path).c_str(), "rb");
        if (input == nullptr) {
            complete = false;
            break;
        }
        unsigned char header[TEMPLATE_HEADER_BYTES];
        if (std::fread(header, 1, sizeof header, input) != sizeof header) {
            std::fclose(input);
            complete = false;
            break;
        }
        if (merged == nullptr) {
            merged = std::fopen(OSIL::nativePath(mergedFile).c_str(), "wb");
            if (merged == nullptr) {
                std::fclose(input);
                return false;
            }
            unsigned char mergedHeader[TEMPLATE_HEADER_BYTES];
            std::memcpy(mergedHeader, header, 8);
            putLittleEndianWord(mergedHeader + 8, static_cast<uint32_t>(templateFiles.size()));
            if (std::fwrite(mergedHeader, 1, sizeof mergedHeader, merged) != sizeof mergedHeader)
                complete = false;
        }
        const uint64_t size = OSIL::getFileSizeInBytes(path);
        const uint64_t expected = size > TEMPLATE_HEADER_BYTES ? size - TEMPLATE_HEADER_BYTES : 0;
        uint64_t copied = 0;
        unsigned char buffer[COPY_CHUNK_BYTES];
        while (copied < expected) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buffer, expected - copied));
            const size_t n = std::fread(buffer, 1, want, input);
            if (n == 0)
                break;
            if (std::fwrite(buffer, 1, n, merged) != n)
                break;
            copied += n;
        }
        std::fclose(input);
        if (copied < expected) {
            complete = false;
            break;
        }
    }
    if (merged != nullptr && std::fclose(merged) != 0)
        complete = false;
    return complete;
}

int32_t VoiceClientMgmtSvcFileImpl::zipTemplateFile(const std::wstring& mergedFile,
                                                    const std::wstring& destinationFile) {
    try {
        DidaruzuDovodoro::ZipFile::create({mergedFile}, OSIL::nativePath(destinationFile), false);
    } catch (const std::exception& error) { // std::invalid_argument and std::runtime_error
        BRONTHEIM_LOG(m_logger, error, widen(error.what()) + L" while trying to zip templates");
        return MGMT_STATUS_NOT_COMPLETED;
    }
    return MGMT_STATUS_OK;
}

int32_t VoiceClientMgmtSvcFileImpl::buildTemplatePackage(const char* operation,
                                                         const std::wstring& operatorKey,
                                                         const std::set<std::wstring>* words,
                                                         const std::wstring& destinationFile,
                                                         const std::string& templateVersion) {
    const std::wstring version = widen(templateVersion);
    const std::optional<std::wstring> folder = operatorFolderOf(operatorKey);
    if (!folder || !isPlainName(version)) {
        BRONTHEIM_LOG(m_logger, error, widen(operation) + L": no operator folder for this key and version");
        return MGMT_STATUS_NOT_COMPLETED;
    }
    const std::wstring mergedFile = *folder + operatorKey + L"_";
    OSIL::deleteFile(mergedFile);
    if (!OSIL::fileExists(*folder)) {
        BRONTHEIM_LOG(m_logger, error, L"Operator folder does not exist: " + *folder);
        return MGMT_STATUS_NOT_COMPLETED;
    }
    std::vector<std::wstring> templateFiles;
    if (words) {
        for (const std::wstring& word : *words) {
            const std::wstring path =
                *folder + operatorKey + L"_" + FILESYS_escapedName(word) + L"." + version;
            if (OSIL::fileExists(path))
                templateFiles.push_back(path);
        }
    } else {
        std::vector<std::wstring> names;
        OSIL::getDirectoryListing(*folder, names, L"*." + version);
        std::sort(names.begin(), names.end()); // one order whatever the file system's
        for (const std::wstring& name : names)
            templateFiles.push_back(*folder + name);
    }
    if (!mergeTemplateFiles(templateFiles, mergedFile)) {
        BRONTHEIM_LOG(m_logger, error, L"Templates could not be merged completely into " + mergedFile);
        OSIL::deleteFile(mergedFile);
        return MGMT_STATUS_NOT_COMPLETED;
    }
    return zipTemplateFile(mergedFile, destinationFile);
}

void VoiceClientMgmtSvcFileImpl::getOperTemplatePackage(const std::wstring& operatorKey,
                                                        const std::set<std::wstring>& words,
                                                        const std::wstring& destinationFile,
                                                        const std::string& templateVersion) {
    templatePackageRequest("getOperTemplatePackage", operatorKey, &words, destinationFile, templateVersion);
}

void VoiceClientMgmtSvcFileImpl::getAllOperTemplates(const std::wstring& operatorKey,
                                                     const std::wstring& destinationFile,
                                                     const std::string& templateVersion) {
    templatePackageRequest("getAllOperTemplates", operatorKey, nullptr, destinationFile, templateVersion);
}

void VoiceClientMgmtSvcFileImpl::templatePackageRequest(const char* operation,
                                                        const std::wstring& operatorKey,
                                                        const std::set<std::wstring>* words,
                                                        const std::wstring& destinationFile,
                                                        const std::string& templateVersion) {
    verifyCallback();
    verifyStringParam(operatorKey);
    verifyStringParam(destinationFile);
    verifyStringParam(templateVersion);
    if (words && words->empty())
        throw std::invalid_argument("set of templates is empty");
    const int32_t status =
        buildTemplatePackage(operation, operatorKey, words, destinationFile, templateVersion);
    complete(operation, [status](VoiceClientMgmtServiceCallbackV1& c) { c.templatePackageComplete(status); });
}

void VoiceClientMgmtSvcFileImpl::storeOperTemplate(const std::wstring& operatorKey,
                                                   const std::wstring& templateFilePath,
                                                   const std::string& templateVersion) {
    verifyCallback();
    verifyStringParam(operatorKey);
    verifyStringParam(templateFilePath);
    verifyStringParam(templateVersion);
    if (OSIL::getFileSizeInBytes(templateFilePath) == 0)
        throw std::invalid_argument(
            "VoiceClientMgmtSvcFileImpl::storeOperTemplate: template has file size of 0");
    const std::optional<std::wstring> folder = operatorFolderOf(operatorKey);
    const std::wstring target = fileNameOf(templateFilePath);
    if (!folder || !isPlainName(target))
        throw std::invalid_argument(
            "VoiceClientMgmtSvcFileImpl::storeOperTemplate: not a plain operator key or file name");
    if (!OSIL::fileExists(*folder))
        OSIL::createDirectory(*folder);
    OSIL::copyFile(templateFilePath, *folder + target);
    complete("storeOperTemplate",
             [](VoiceClientMgmtServiceCallbackV1& c) { c.storeOperTemplateComplete(MGMT_STATUS_OK); });
}

void VoiceClientMgmtSvcFileImpl::getVoiceModule(const std::wstring& fileName, uint32_t expectedSize) {
    verifyCallback();
    verifyStringParam(fileName);
    auto writer = std::make_shared<Vextrel::MemoryMappedFileWriter>(expectedSize, m_logger);
    const std::wstring path = m_voiceFolder + fileName;
    auto finish = [&](int32_t status) {
        complete("getVoiceModule",
                 [&](VoiceClientMgmtServiceCallbackV1& c) { c.voiceModuleComplete(status, writer); });
    };
    if (!isVoiceModuleName(fileName) || !OSIL::fileExists(path)) {
        BRONTHEIM_LOG(m_logger, debug,
                      L"VOICELOAD: Specified file does not exist: " +
                          DidaruzuDovodoro::loggablePeerText(path));
        finish(MGMT_STATUS_NO_MODULE);
        return;
    }
    std::ifstream file(OSIL::nativePath(path), std::ios::binary);
    if (!file) {
        BRONTHEIM_LOG(m_logger, error,
                      L"VOICELOAD: Unable to open file: " + DidaruzuDovodoro::loggablePeerText(path));
        finish(MGMT_STATUS_NO_MODULE);
        return;
    }
    char buffer[COPY_CHUNK_BYTES];
    while (file) {
        file.read(buffer, sizeof buffer);
        const auto n = static_cast<size_t>(file.gcount());
        if (n == 0)
            break;
        if (writer->write(buffer, n) != n) {
            BRONTHEIM_LOG(m_logger, error,
                          L"VOICELOAD: Voice module larger than announced: " +
                              DidaruzuDovodoro::loggablePeerText(path));
            finish(MGMT_STATUS_NO_MODULE);
            return;
        }
    }
    if (file.bad()) {
        finish(MGMT_STATUS_NO_MODULE);
        return;
    }
    finish(MGMT_STATUS_OK);
}

int32_t VoiceClientMgmtSvcFileImpl::postMessage(uint16_t messageType, const void* data, uint16_t length) {
    const PMS_MSG_HEADER header{PMS_INVALID_ID_NUM, PMS_INVALID_ID_NUM, messageType, 0, length};
    return process(&header, data);
}

int32_t VoiceClientMgmtSvcFileImpl::process(const PMS_MSG_HEADER* header, const void* data) {
    if (header == nullptr || header->msgType != Vextrel::PMS_MSG_HC_TERMINAL_COMMAND)
        return 0;
    if (data == nullptr || header->dataLen < sizeof(int32_t)) {
        BRONTHEIM_LOG(m_logger, error, L"Unexpected type received: no park token");
        return 0;
    }
    int32_t token = 0;
    std::memcpy(&token, data, sizeof token);
    try {
        const std::any parked = PMS_Unpark(token, false);
        const auto* command = std::any_cast<std::shared_ptr<Vextrel::TerminalCommand>>(&parked);
        if (command == nullptr || !*command)
            throw std::bad_any_cast();
        // Only what the command is: its body may hold configuration values and credentials.
        if (isLoggingOn(m_logger)) {
            const std::string name = (*command)->getCommandName();
            m_logger->info(L"VCMS received terminalCommad : " + widen(name.empty() ? "terminalState" : name) +
                           L" id " + std::to_wstring((*command)->getCommandId()));
        }
    } catch (const std::exception& error) {
        BRONTHEIM_LOG(m_logger, error, L"Unexpected type received: " + widen(error.what()));
    }
    return 0;
}

void VoiceClientMgmtSvcFileImpl::addOperator(std::wstring name) {
    MgmtFiles::TeamsFile teams = MgmtFiles::loadTeamsFileEntries(readTeamsFile());
    if (isLoggingOn(m_logger)) {
        for (const MgmtFiles::TeamEntry& entry : teams.entries) {
            m_logger->info(L"team: \"" + entry.team + L"\"");
            for (const std::wstring& token : entry.operators)
                m_logger->info(L"oper: \"" + token + L"\"");
        }
    }
    if (MgmtFiles::isOperatorInTeams(name, teams))
        return;
    MgmtFiles::addOperatorToTeam(name, L"", teams);
    try {
        OSIL::writeFileAtomically(m_teamFolder + m_teamsFileName, MgmtFiles::formatTeamsFile(teams));
    } catch (const std::exception& error) {
        BRONTHEIM_LOG(m_logger, error, L"Could not write teams file: " + widen(error.what()));
    }
}
