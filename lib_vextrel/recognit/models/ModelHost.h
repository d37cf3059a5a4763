// What the model module asks of the host: the configuration (template suffix, garbage extension,
// device type), diagnostic events, the engine's code page and the creation time of new models.
#pragma once

#include <stdint.h>

#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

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
// The creation time of a new model (MODEL_setCreationTime).
DidaruzuDovodoro::OSIL::SystemTime modelCreationTime();
// Reports a diagnostic event with one text argument; nothing without a host.
void modelReportEvent(uint16_t eventId, const char* text);

} // namespace Vextrel::Recog
