// Test support for the dialog handles: a small parsed application and dialogs of the voice package
// built from it in the engine's interpreter.
#pragma once

#include "LoadableModules/TaskRunner/Tonewright/Handles/DialogInstance.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonException.h"
#include "LoadableModules/TaskRunner/Vad/VadApplication.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace handlestest {

// Two dialogs: "pick" (ask -digits-> ready, ready -wrong?-> ask, ready -done-> ask) with node
// arguments b=2, a=1, and "other" with one node.
const Tonewright::VadApplication& sampleApplication();
// The application parsed from the document.
Tonewright::VadApplication parseApplication(const std::string& document);

// A new voice.Dialog of the name, bound to the name in __main__, with its nodes and links built
// from the dialog of the sample application.
Tonewright::DialogInstance buildDialog(const std::wstring& name, const std::string& variable);

// Expects a PythonException with the message; clears its error (and any other pending one).
void expectPythonFailure(const std::function<void()>& operation, const std::string& message);

// Imports the voice package (as the task's start does) and keeps the help phrases empty.
class HandlesTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace handlestest
