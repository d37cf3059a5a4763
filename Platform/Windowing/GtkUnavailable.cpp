// The backend entry points of a build without GTK 3 and WebKitGTK: only the headless backend.
#include "Platform/Windowing/Backend.h"
#include "Platform/Windowing/Desktop.h"

#include <stdexcept>

namespace DidaruzuDovodoro::Platform::Windowing {

bool gtkBackendAvailable() {
    return false;
}

std::unique_ptr<Backend> makeGtkBackend() {
    throw std::runtime_error("the window layer was built without GTK 3 and WebKitGTK");
}

} // namespace DidaruzuDovodoro::Platform::Windowing
