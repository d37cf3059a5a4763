// The recognizer service over the engine test environment's instance, for the service's tests.
#pragma once

#include "lib_vextrel/SYSTEM/PROFILER.h"
#include "lib_vextrel/TRAIN/TRAIN.h"
#include "lib_vextrel/recognit/service/RecognizerServiceImplGreyfalcon.h"
#include "lib_vextrel/recognit/testsupport/EngineTestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

namespace servicetest {

// A started service on the environment's instance with the callback registered and the
// vocabulary word "one".
inline void startService(recogtest::EngineTestEnvironment& env,
                         std::unique_ptr<Recognizer::RecognizerServiceImplGreyfalcon>& service,
                         const std::shared_ptr<DidaruzuDovodoro::Logger>& log,
                         const std::shared_ptr<RecognizerServiceCallbackV1>& callback,
                         const std::shared_ptr<VoiceClientTemplateUtilities>& templateUtilities = nullptr) {
    service = std::make_unique<Recognizer::RecognizerServiceImplGreyfalcon>(log, templateUtilities);
    // The terminal's start-up sets the profiler up before the threads it records.
    PROFILER_init();
    service->initialize();
    ASSERT_EQ(env.recog, service->getRecognizerHandle());
    service->registerCallback(callback);
    ASSERT_TRUE(service->addVocabularyWord(L"one", false));
}

// After the service's shutdown: the user-data thread it started ends while the message system it
// waits on is up, and the profiler closes the thread handles it owns.
inline void stopServiceThreads() {
    EXPECT_TRUE(USERDATA_shutdown(5000));
    PROFILER_shutdown();
}

} // namespace servicetest
