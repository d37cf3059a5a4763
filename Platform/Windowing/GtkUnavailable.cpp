// The backend entry points of a build without GTK 3 and WebKitGTK: only the headless backend.
#include "Platform/Windowing/Backend.h"
#include "Platform/Windowing/Desktop.h"
#include "Platform/Windowing/Internal.h"

#include <cstdlib>
#include <stdexcept>

namespace DidaruzuDovodoro::Platform::Windowing {

namespace {
const char* const NOT_BUILT = "the window layer was built without GTK 3 and WebKitGTK";
}

bool gtkBackendAvailable() {
    return false;
}

std::unique_ptr<Backend> makeGtkBackend() {
    throw std::runtime_error(NOT_BUILT);
}

namespace detail {

std::string gtkBackendProblem() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland) ? NOT_BUILT : "";
}

} // namespace detail

} // namespace DidaruzuDovodoro::Platform::Windowing
