// A task runner for walks of the dialogue in the host: it holds one demo task package, answers its
// three words as the voice application's vocabulary and hands them to the recognizer when an
// operator is loaded, as a loaded task would; everything else does nothing and succeeds.
#pragma once

#include "LoadableModules/VextrelIPM/testsupport/NullPlatformServices.h"

#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace DidaruzuDovodoro {
class Logger;
class ServiceDirectoryV1;
} // namespace DidaruzuDovodoro

namespace walkpeer {

class WalkTaskRunner : public VextrelTest::NullTaskRunner {
public:
    WalkTaskRunner(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                   std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory);

    // The demo task's words, in the order the recognizer gets them.
    static const std::set<std::wstring>& demoWords();

    bool hasTaskPackage() override { return true; }
    void getTaskPackage(TaskPackage& package) override;
    void getAllVocab(std::set<std::wstring>& words) override;
    void getActiveVocab(std::set<std::wstring>& words) override;
    void notifyOperatorLoaded() override;

private:
    void info(const std::wstring& text) const;

    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_directory;
    std::mutex m_mutex;
};

} // namespace walkpeer
