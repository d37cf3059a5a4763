// Profile load: the comparison with config.vrg, the start condition, and the "Load Firmware"
// worker that downloads, checks and writes the profile and restarts the platform.
#include "LoadableModules/VextrelIPM/Mgmt/actions/LoadFirmwareActionItem.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/DataRoot.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Md5.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ThreadedMethod.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/MasterQueue.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/ProfileLoadFileWriter.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/ProfileLoadRetry.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalStatusCodes.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/XMLResponse.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkLog.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HttpResourceMgr.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_ModuleAccess.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_TaskRunner.h"
#include "Main/Environment/EnvironmentServiceV1.h"
#include "lib_vextrel/CIA/CIA.h"
#include "lib_vextrel/COMM/COMM.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/EVENT/EVENT.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>

namespace Vextrel {

using HostLink::Level;
using HostLink::log;

namespace {

std::atomic<uint32_t> g_settleMs{200};
std::atomic<uint32_t> g_restartDelayMs{5000};

// The profile load's codes.
constexpr ActionItemContent::CodeStatus PROFILE_LOAD_STATUSES[] = {
    {ActionItem::STATUS_IN_PROGRESS, CODE_PROFILE_LOAD_STARTING},
    {ActionItem::STATUS_IN_PROGRESS, CODE_PROFILE_LOADING},
    {ActionItem::STATUS_IN_PROGRESS, CODE_PROFILE_LOAD_ERASING_FLASH},
    {ActionItem::STATUS_IN_PROGRESS, CODE_PROFILE_LOAD_WRITING_FLASH},
    {ActionItem::STATUS_IN_PROGRESS, CODE_PROFILE_LOAD_REBOOTING},
    {ActionItem::STATUS_IN_PROGRESS, CODE_PROFILE_LOAD_RECEIVING_BBI, CODE_PROFILE_LOAD_RECEIVING_RRI},
    {ActionItem::STATUS_IN_PROGRESS, CODE_PROFILE_PROGRESS_FIRST, CODE_PROFILE_PROGRESS_LAST},
    {ActionItem::STATUS_HOLDING, CODE_PROFILE_LOAD_PENDING},
    {ActionItem::STATUS_COMPLETED, CODE_PROFILE_LOAD_COMPLETE},
    {ActionItem::STATUS_COMPLETED, CODE_PROFILE_NOT_CHANGED},
    {ActionItem::STATUS_CANCELED, CODE_PROFILE_LOAD_ABORTED},
    // The dialogue's cancel is no profile code and fails the load: it ends canceled by its own.
    {ActionItem::STATUS_FAILED, CODE_ACTION_ITEM_CANCELED},
};

// A code kept while the load is under way; the start is reported as loading.
bool isInProgressCode(int32_t code) {
    return code != CODE_PROFILE_LOAD_STARTING &&
           ActionItemContent::statusForCode(PROFILE_LOAD_STATUSES, code) == ActionItem::STATUS_IN_PROGRESS;
}

// Digests compare as hexadecimal: a server writing upper case still matches.
bool sameDigest(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string md5Of(const void* data, size_t length) {
    unsigned char digest[16];
    DidaruzuDovodoro::OSIL::md5Digest(data, length, digest);
    return DidaruzuDovodoro::OSIL::md5Hex(digest);
}

} // namespace

// ---- Reading -------------------------------------------------------------------------------

int32_t LoadFirmwareActionItem::toFirmwareType(const std::string& text) {
    static const std::map<std::string, int32_t> types = {
        {"config", CONFIG}, {"bbi", BBI}, {"ffi", FFI}, {"rri", RRI}};
    const auto found = types.find(text);
    return found == types.end() ? UNKNOWN : found->second;
}

LoadFirmwareActionItem::LoadFirmwareActionItem(const tinyxml2::XMLElement& element) {
    for (const tinyxml2::XMLElement* child = element.FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        const char* type = child->Attribute("type");
        const char* url = child->Attribute("url");
        const char* size = child->Attribute("size");
        const char* md5 = child->Attribute("md5");
        if (!type || !url || !size || !md5)
            continue;
        m_elements.push_back(FirmwareElement{toFirmwareType(type), url, Xml::decimalPrefix(size), md5});
    }
}

LoadFirmwareActionItem::~LoadFirmwareActionItem() {
    {
        std::lock_guard<std::mutex> lock(m_transferMutex);
        m_stopping = true;
        if (m_request)
            m_request->cancel();
        if (m_retry)
            m_retry->cancelRetries();
    }
    m_stop.set();
    if (m_worker && m_worker->getId() != DidaruzuDovodoro::OSIL::Thread::getCurrentThreadId())
        m_worker->join(); // the body uses this object until it returns
    m_worker.reset();
}

std::shared_ptr<ActionItemContent> LoadFirmwareActionItem::create(const tinyxml2::XMLElement& element) {
    return std::make_shared<LoadFirmwareActionItem>(element);
}

void LoadFirmwareActionItem::setPauses(uint32_t settleMs, uint32_t restartDelayMs) {
    g_settleMs.store(settleMs);
    g_restartDelayMs.store(restartDelayMs);
}

std::string LoadFirmwareActionItem::configFilePath() {
    const std::string root = DidaruzuDovodoro::OSIL::getDataRootPath();
    return root.empty() ? std::string() : root + "Common/config.vrg";
}

// ---- Status --------------------------------------------------------------------------------

void LoadFirmwareActionItem::setStatus(int32_t code) {
    const int32_t status = statusForCode(PROFILE_LOAD_STATUSES, code);
    const auto item = getActionItem();
    if (!item)
        return;
    item->setStatus(status, code);
    item->updateStatus(status);
}

void LoadFirmwareActionItem::determineTerminalStatus(int32_t& status, int32_t& code) {
    switch (status) {
    case ActionItem::STATUS_IN_PROGRESS:
        if (!isInProgressCode(code))
            code = CODE_PROFILE_LOADING;
        break;
    case ActionItem::STATUS_HOLDING:
        code = CODE_PROFILE_LOAD_PENDING;
        break;
    case ActionItem::STATUS_CANCELED:
        code = CODE_PROFILE_LOAD_ABORTED;
        break;
    case ActionItem::STATUS_COMPLETED:
        if (code != CODE_PROFILE_LOAD_COMPLETE && code != CODE_PROFILE_NOT_CHANGED)
            code = CODE_PROFILE_LOAD_COMPLETE;
        break;
    case ActionItem::STATUS_REJECTED:
        if (code != CODE_PROFILE_LOAD_ABORTED && code != CODE_PROFILE_LOAD_UNSUPPORTED)
            code = CODE_PROFILE_LOAD_ABORTED;
        break;
    case ActionItem::STATUS_FAILED:
        if (code != CODE_PROFILE_LOAD_FAILED && code != CODE_PROFILE_LOAD_MD5_ERROR &&
            code != CODE_PROFILE_LOAD_BAD_HEADER)
            code = CODE_PROFILE_LOAD_FAILED;
        break;
    default:
        break;
    }
}

bool LoadFirmwareActionItem::isFinished() {
    return !m_workerActive.load();
}

// ---- Passes --------------------------------------------------------------------------------

void LoadFirmwareActionItem::mergeItemWithMasterQueue(MasterQueue& queue,
                                                      const std::shared_ptr<TerminalCommand>&) {
    const auto item = getActionItem();
    if (!item)
        return;
    if (const auto queued = queue.findById(item->getId())) {
        queued->setKeep(true);
        log(getLogger(), Level::Info,
            "[LoadFirmwareActionItem::mergeItemWithMasterQueue] LoadFirmwareActionItem already on the master "
            "queue");
        return;
    }
    queue.add(item);
    item->setKeep(true);
    log(getLogger(), Level::Info,
        "[LoadFirmwareActionItem::mergeItemWithMasterQueue] Added LoadFirmwareActionItem to the master "
        "queue");
}

void LoadFirmwareActionItem::execute() {
    const auto logger = getLogger();
    if (m_executed) {
        log(logger, Level::Info, "[execute] It has already been executed");
        return;
    }
    const auto item = getActionItem();
    if (!item)
        return;
    const int32_t status = item->getStatus();
    if ((status == ActionItem::STATUS_NEW || status == ActionItem::STATUS_IN_PROGRESS) &&
        evaluateProfileStatus(status)) {
        log(logger, Level::Info, "[execute] Profile Load does not need to be executed");
        return;
    }
    if (!canStartProfileLoad())
        return;
    m_executed = true;
    log(logger, Level::Info, "[load profile status] Profile Load Execution Started");
    m_workerActive.store(true);
    m_worker = std::make_shared<DidaruzuDovodoro::OSIL::ThreadedMethod<LoadFirmwareActionItem>>(
        this, &LoadFirmwareActionItem::ExecuteProfileLoadForKestrin, logger, "Load Firmware",
        DidaruzuDovodoro::OSIL::Thread::NORMAL);
    m_worker->start();
}

bool LoadFirmwareActionItem::evaluateProfileStatus(int32_t itemStatus) {
    const auto logger = getLogger();
    const bool matches = loadProfileStatus() == 0;
    const bool inProgress = itemStatus == ActionItem::STATUS_IN_PROGRESS;
    if (matches && inProgress) {
        log(logger, Level::Info, "[load profile status] Profile Load Completed, Successfully");
        setStatus(CODE_PROFILE_LOAD_COMPLETE);
        return true;
    }
    if (matches) {
        log(logger, Level::Info,
            "[load profile status] Profile not changed, profile on terminal matches profile to be loaded");
        setStatus(CODE_PROFILE_NOT_CHANGED);
        return true;
    }
    if (inProgress) {
        log(logger, Level::Info, "[load profile status] Profile Load Failed");
        setStatus(CODE_PROFILE_LOAD_FAILED);
        return true;
    }
    log(logger, Level::Info, "[load profile status] Profile Load Set to holding");
    setStatus(CODE_PROFILE_LOAD_PENDING);
    return false;
}

int32_t LoadFirmwareActionItem::loadProfileStatus() {
    const auto logger = getLogger();
    log(logger, Level::Info, "[load profile status] entered loadProfileStatus");
    int32_t result = 0;
    std::string digest; // of config.vrg, read at the first config element
    for (const FirmwareElement& element : m_elements) {
        if (element.type != CONFIG) {
            log(logger, Level::Info, "[load profile status] Unknown firmware type, profile load to fail");
            return 2;
        }
        if (digest.empty()) {
            std::string content;
            const std::string path = configFilePath();
            const auto read = path.empty() ? DidaruzuDovodoro::OSIL::FileReadResult::Missing
                                           : DidaruzuDovodoro::OSIL::readWholeFile(path, content);
            if (read == DidaruzuDovodoro::OSIL::FileReadResult::Missing) {
                log(logger, Level::Error, "[load profile status] Unable to open existing config.vrg file");
                return 1;
            }
            if (read != DidaruzuDovodoro::OSIL::FileReadResult::Ok) {
                log(logger, Level::Error, "[load profile status] read file failure");
                return 1;
            }
            digest = md5Of(content.data(), content.size());
        }
        if (sameDigest(digest, element.md5)) {
            log(logger, Level::Info, "[profile load status] firmware MD5 match");
        } else {
            log(logger, Level::Info, "[load profile status] Firmware MD5s don't match");
            result = 1;
        }
    }
    return result;
}

bool LoadFirmwareActionItem::canStartProfileLoad() {
    int allowed = 0;
    CONFIG_getIntParam("EVENT_ALLOW_FIRMWARE_UPDATE_OUT_OF_CHARGER", &allowed, 0);
    const int32_t state = EVENT_getTerminalPowerState();
    const bool power =
        state == TermInCharger || (state == TermSleep && (allowed != 0 || isDcPowerSupplied()));
    if (!power)
        return false;
    return QXLD_canUnloadTaskPackage();
}

bool LoadFirmwareActionItem::isDcPowerSupplied() {
    const auto environment = QXLD_GetEnvironmentService().lock();
    if (!environment) {
        log(QXLD_GetLogger(), Level::Warn, "Could not lock environment service to check DC Power status");
        return false;
    }
    std::wstring value;
    try {
        if (!environment->getValue(L"Device.DcPowerSupply", value))
            return false;
    } catch (...) {
        return false;
    }
    return value == L"true";
}

// ---- Worker --------------------------------------------------------------------------------

bool LoadFirmwareActionItem::pause(uint32_t milliseconds) {
    if (milliseconds > 0)
        m_stop.waitForSingle(milliseconds);
    std::lock_guard<std::mutex> lock(m_transferMutex);
    return !m_stopping;
}

int32_t LoadFirmwareActionItem::downloadElement(const FirmwareElement& element, std::string& data) {
    const auto logger = getLogger();
    const auto moduleLogger = QXLD_GetLogger();
    if (element.size < 0) {
        // No length: nothing could be checked or written.
        log(logger, Level::Error,
            "[ExecuteProfileLoadForKestrin] Unable to get firmware element, profile load failed");
        return CODE_PROFILE_LOAD_FAILED;
    }
    HttpResourceMgrRequest request(element.url, moduleLogger);
    ProfileLoadFileWriter writer(static_cast<uint32_t>(element.size), moduleLogger, this);
    ProfileLoadRetry retry(moduleLogger);
    {
        std::lock_guard<std::mutex> lock(m_transferMutex);
        if (m_stopping)
            return CODE_PROFILE_LOAD_FAILED;
        m_request = &request;
        m_retry = &retry;
    }
    const bool got = request.Get(retry, writer);
    {
        std::lock_guard<std::mutex> lock(m_transferMutex);
        m_request = nullptr;
        m_retry = nullptr;
    }
    if (!got) {
        log(logger, Level::Error,
            "[ExecuteProfileLoadForKestrin] Unable to get firmware element, profile load failed");
        return CODE_PROFILE_LOAD_FAILED;
    }
    log(logger, Level::Info, "[ExecuteProfileLoadForKestrin] Got Profile Successfully");
    setStatus(CODE_PROFILE_PROGRESS_LAST);
    const auto received = static_cast<int64_t>(writer.getBytesWritten());
    if (received != element.size || !writer.getData() ||
        !sameDigest(md5Of(writer.getData(), static_cast<size_t>(element.size)), element.md5)) {
        log(logger, Level::Error, "[ExecuteProfileLoadForKestrin] Profile Load, received ", received,
            " bytes of ", element.size, " or a different MD5, profile load failed");
        return CODE_PROFILE_LOAD_MD5_ERROR;
    }
    data.assign(reinterpret_cast<const char*>(writer.getData()), static_cast<size_t>(element.size));
    return 0;
}

uint32_t LoadFirmwareActionItem::ExecuteProfileLoadForKestrin() {
    const auto logger = getLogger();
    for (const FirmwareElement& element : m_elements) {
        log(logger, Level::Info, "[ExecuteProfileLoadForKestrin] firmware type = ", element.type);
        log(logger, Level::Info, "[ExecuteProfileLoadForKestrin] firmware url = ",
            DidaruzuDovodoro::loggablePeerTextUtf8(element.url));
        log(logger, Level::Info, "[ExecuteProfileLoadForKestrin] firmware size = ", element.size);
        log(logger, Level::Info, "[ExecuteProfileLoadForKestrin] firmware md5 = ",
            DidaruzuDovodoro::loggablePeerTextUtf8(element.md5));
    }
    log(logger, Level::Info, "[ExecuteProfileLoadForKestrin] starting profile load (in progress)");
    setStatus(CODE_PROFILE_LOAD_STARTING);
    // The settle wait after the start's report, before the download.
    if (!pause(g_settleMs.load()))
        return 0;

    // Every config element is downloaded and checked before anything changes: a failure leaves
    // config.vrg and the terminal's state as they were, and nothing restarts.
    std::vector<std::string> profiles;
    for (const FirmwareElement& element : m_elements) {
        if (element.type != CONFIG)
            continue;
        setStatus(CODE_PROFILE_LOAD_RECEIVING_CCI);
        std::string data;
        const int32_t failure = downloadElement(element, data);
        if (failure != 0) {
            setStatus(failure);
            m_workerActive.store(false);
            return 0;
        }
        profiles.push_back(std::move(data));
    }

    COMM_setActionItemFlag();
    EVENT_enterFirmwareLoad();
    CIA_Enable(false);
    if (!pause(g_settleMs.load()))
        return 0;
    const std::string path = configFilePath();
    for (const std::string& profile : profiles) {
        try {
            if (path.empty())
                throw std::runtime_error("no data root");
            DidaruzuDovodoro::OSIL::writeFileAtomically(path, profile);
        } catch (const std::exception&) {
            // The firmware-load state is left only by the restart, which still follows.
            log(logger, Level::Error,
                "[ExecuteProfileLoadForKestrin] Unable to create the config.vrg file on device");
            setStatus(CODE_PROFILE_LOAD_FAILED);
            break;
        }
        log(logger, Level::Info, "[ExecuteProfileLoadForKestrin] Profile Load, Wrote Config to VRG file");
    }
    setStatus(CODE_PROFILE_LOAD_REBOOTING);
    if (!pause(g_restartDelayMs.load()))
        return 0;
    EVENT_reset(0);
    // The restart utility stops this process; the wait ends earlier only when the item goes.
    m_stop.wait();
    return 0;
}

} // namespace Vextrel
