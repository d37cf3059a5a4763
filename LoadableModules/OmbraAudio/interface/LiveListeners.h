// Listener sets of the headset interface: weak references, called under their own lock.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"

namespace OmbraAudio {

// Calls call(listener) for every entry of listeners (weak references) whose object lives, in
// order, holding mutex throughout; entries whose object is gone are erased on the way.
template <class Listeners, class Call>
void forEachLiveListener(Listeners& listeners, DidaruzuDovodoro::OSIL::Mutex& mutex, Call&& call) {
    DidaruzuDovodoro::OSIL::Guard guard(mutex);
    for (auto it = listeners.begin(); it != listeners.end();) {
        if (const auto listener = it->lock()) {
            call(*listener);
            ++it;
        } else {
            it = listeners.erase(it);
        }
    }
}

} // namespace OmbraAudio
