// The walk's task runner: the demo task and its vocabulary.
#include "testing/walkpeer/WalkTaskRunner.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "lib_vextrel/recognit/RecognizerServiceV1.h"

namespace walkpeer {

WalkTaskRunner::WalkTaskRunner(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                               std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory)
    : m_logger(std::move(logger)), m_directory(std::move(directory)) {}

const std::set<std::wstring>& WalkTaskRunner::demoWords() {
    static const std::set<std::wstring> words{L"done", L"ready", L"repeat"};
    return words;
}

void WalkTaskRunner::info(const std::wstring& text) const {
    if (DidaruzuDovodoro::isLoggingOn(m_logger))
        m_logger->info(text);
}

void WalkTaskRunner::getTaskPackage(TaskPackage& package) {
    package.primaryKey = L"demo.zip";
    package.name = L"demo";
    package.spokenName = L"demo";
}

void WalkTaskRunner::getAllVocab(std::set<std::wstring>& words) {
    words.insert(demoWords().begin(), demoWords().end());
}

void WalkTaskRunner::getActiveVocab(std::set<std::wstring>& words) {
    words.insert(demoWords().begin(), demoWords().end());
}

void WalkTaskRunner::notifyOperatorLoaded() {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto recognizer = DidaruzuDovodoro::lookupService<RecognizerServiceV1>(
        m_directory.lock(), RecognizerServiceV1::REGISTRATION_NAME);
    if (!recognizer) {
        info(L"Walk task runner: no recognizer for the demo words");
        return;
    }
    VocabularyWordList list;
    list.words.assign(demoWords().begin(), demoWords().end());
    recognizer->replaceVocabulary(list);
    info(L"Walk task runner: the demo words are the vocabulary");
}

} // namespace walkpeer
