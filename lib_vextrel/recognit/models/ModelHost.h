// What the model module asks of the host: the configuration (template suffix, garbage extension,
// device type), diagnostic events and the engine's code page.
#pragma once

#include <stdint.h>

#include <memory>

namespace Recognizer {
class RecognizerConfigurationInterface;
}

namespace Vextrel::Recog {

// The recognizer instance's host interfaces, else those given to MODEL_setHostInterfaces; empty
// when neither exists.
std::shared_ptr<Recognizer::RecognizerConfigurationInterface> modelHostConfiguration();
uint16_t modelCodePage();
// The host's device type; null when there is none.
const char* modelDeviceType();
// Reports a diagnostic event with one text argument; nothing without a host.
void modelReportEvent(uint16_t eventId, const char* text);

} // namespace Vextrel::Recog
