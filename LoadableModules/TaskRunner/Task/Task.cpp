// The task base: the package record, the runner's objects and the fifteen service references.
#include "LoadableModules/TaskRunner/Task/Task.h"

#include "DidaruzuDovodoro/Audio/AudioPathControlServiceV1.h"
#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "LoadableModules/AudioPathController/include/AudioRecordingServiceV1.h"
#include "LoadableModules/BluetoothMgmt/include/BluetoothMgmtServiceV1.h"
#include "LoadableModules/SerialPrinter/include/PrintInterfaceServiceV1.h"
#include "LoadableModules/SerialScanner/include/ScannerInterfaceServiceV1.h"
#include "LoadableModules/TaskRunner/Task/ServiceCast.h"
#include "LoadableModules/VextrelIPM/include/DisplayDialogServiceV1.h"
#include "LoadableModules/VextrelIPM/include/SpeechPerformanceTrackingServiceV1.h"
#include "LoadableModules/VextrelIPM/include/VSpeakServiceV1.h"
#include "Main/Environment/EnvironmentServiceV1.h"
#include "Main/LanguageTtsService/TtsServiceV2.h"
#include "Main/Utilities/DataEncryptionServiceV1.h"
#include "lib_vextrel/platform/ConfigParamSvcV1.h"
#include "lib_vextrel/platform/SocketSendServiceV1.h"
#include "lib_vextrel/recognit/RecognizerServiceV1.h"

namespace TaskExecution {

namespace {

template <class T> void lookUp(DidaruzuDovodoro::ServiceDirectoryV1& directory, std::weak_ptr<T>& member) {
    member = serviceCast<T>(directory.lookupService(T::REGISTRATION_NAME));
}

} // namespace

Task::Task(const TaskPackage& package, TaskStorage* storage,
           const std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1>& serviceDirectory,
           std::shared_ptr<StateChangeRequestReceiver> stateChangeReceiver,
           std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_package(package), m_storage(storage), m_stateChangeReceiver(std::move(stateChangeReceiver)),
      m_logger(std::move(logger)), m_serviceDirectory(serviceDirectory) {
    if (!serviceDirectory)
        return;
    auto& directory = *serviceDirectory;
    lookUp(directory, m_speak);
    lookUp(directory, m_recognizer);
    lookUp(directory, m_environment);
    lookUp(directory, m_configParams);
    lookUp(directory, m_displayDialog);
    lookUp(directory, m_scanner);
    lookUp(directory, m_printer);
    lookUp(directory, m_audioRecording);
    lookUp(directory, m_audioPathControl);
    lookUp(directory, m_dataEncryption);
    lookUp(directory, m_socketSend);
    lookUp(directory, m_speechPerformance);
    lookUp(directory, m_tts);
    lookUp(directory, m_systrings);
    lookUp(directory, m_bluetooth);
}

Task::~Task() = default;

} // namespace TaskExecution
