// The host interfaces' out-of-line members: with them the audio input interface's type
// information lives in the lowest stage, beside the stages that hold its pointers.
#include "lib_vextrel/recognit/base/HostInterfaces.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"

namespace Recognizer {

void RecognizerAudioInputInterface::reservedOperation1(uint32_t) {
    DidaruzuDovodoro::OSIL::OSIL_Assert("false", __FILE__, __LINE__);
}

void RecognizerAudioInputInterface::reservedOperation2(uint32_t) {
    DidaruzuDovodoro::OSIL::OSIL_Assert("false", __FILE__, __LINE__);
}

} // namespace Recognizer
