// The sample application of the handle tests and the dialogs built from it.
#include "LoadableModules/TaskRunner/tests/tonewright_handles_support.h"

#include "LoadableModules/TaskRunner/Tonewright/GilGuards.h"
#include "LoadableModules/TaskRunner/Tonewright/Handles/NodeInstance.h"
#include "LoadableModules/TaskRunner/Vad/VadApplicationParser.h"
#include "LoadableModules/TaskRunner/tests/tonewright_objects_support.h"

namespace handlestest {

namespace {

const char* const SAMPLE = R"(<?xml version="1.0" encoding="UTF-8"?>
<voiceApplication>
  <dialog name="pick">
    <startNode id="1"/>
    <node id="2" name="ready"><prompt value="Ready"/></node>
    <node id="1" name="ask">
      <prompt value="Prüfziffer?" priority="true"/>
      <helpPrompt value="Say the digit"/>
      <method name="pick.enter"><argument name="b" value="2"/><argument name="a" value="1"/></method>
    </node>
    <linkVocabulary id="7" name="digits" sourceNode="1" destinationNode="2" echo="true">
      <vocabulary>six</vocabulary>
      <vocabulary>five</vocabulary>
    </linkVocabulary>
    <linkConditional id="8" name="wrong" sourceNode="2" destinationNode="1">
      <method name="pick.wrong"><argument name="expected" value="5"/></method>
    </linkConditional>
    <linkDefault id="9" name="done" sourceNode="2" destinationNode="1"/>
  </dialog>
  <dialog name="other">
    <startNode id="1"/>
    <node id="1" name="only"><prompt value="Only"/></node>
  </dialog>
</voiceApplication>
)";

} // namespace

Tonewright::VadApplication parseApplication(const std::string& document) {
    Tonewright::VadApplicationParser parser;
    parser.parse(document.data(), static_cast<int>(document.size()), true);
    return parser.getApplication();
}

const Tonewright::VadApplication& sampleApplication() {
    static const Tonewright::VadApplication application = parseApplication(SAMPLE);
    return application;
}

Tonewright::DialogInstance buildDialog(const std::wstring& name, const std::string& variable) {
    Tonewright::GilStateGuard guard;
    const std::string utf8 = name == L"pick" ? "pick" : "other";
    objectstest::run(variable + " = voice.Dialog('" + utf8 + "')");
    const Tonewright::DialogInstance dialog(objectstest::eval(variable).getImpl(), false);
    dialog.buildFrom(sampleApplication().dialogs.at(name));
    return dialog;
}

void expectPythonFailure(const std::function<void()>& operation, const std::string& message) {
    try {
        operation();
        ADD_FAILURE() << "no exception; expected " << message;
    } catch (const Tonewright::PythonException& e) {
        EXPECT_EQ(e.message(), message);
        EXPECT_TRUE(objectstest::errorPending()) << message;
        e.clear();
    }
    objectstest::clearError();
}

void HandlesTest::SetUp() {
    objectstest::run("import voice\n"
                     "import sys\n");
}

void HandlesTest::TearDown() {
    Tonewright::NodeInstance::setHelpPromptPrefix(L"");
    Tonewright::NodeInstance::setHelpPromptConjunction(L"");
    Tonewright::NodeInstance::setHelpPromptSuffix(L"");
    Tonewright::NodeInstance::setHelpPromptNoWordsText(L"");
    EXPECT_FALSE(objectstest::errorPending()) << objectstest::pendingError();
    objectstest::clearError();
}

} // namespace handlestest
