// Inside the GTK plugin: what its files share (Pango fonts, the cairo context, the
// WebKit view). Included only by the Gtk*.cpp files.
#pragma once

#include "Platform/Windowing/Backend.h"

#include <cairo.h>
#include <gtk/gtk.h>
#include <pango/pango.h>

#include <memory>

namespace DidaruzuDovodoro::Platform::Windowing::detail {

// The plugin's backend functions (GtkBackend.cpp), reached through its entry point.
bool gtkAvailable();
std::unique_ptr<Backend> makeGtkScreenBackend();

// The Pango font of a LogFont (cached, owned by the cache; GUI thread).
const PangoFontDescription* pangoFont(const LogFont& font);

class PangoTextMetrics final : public TextMetrics {
public:
    PangoTextMetrics();
    ~PangoTextMetrics() override;
    Size extent(const LogFont& font, std::wstring_view text) override;
    std::int32_t lineHeight(const LogFont& font) override;

private:
    PangoContext* m_context;
    PangoLayout* m_layout;
};

// A context drawing into `cr` (not owned).
std::unique_ptr<ClippingContext> makeCairoContext(cairo_t* cr);
// A context whose drawing goes nowhere (a 1 x 1 surface it owns).
std::unique_ptr<DeviceContext> makeMeasuringCairoContext();

// A WebKit page placed in `container` (a GtkFixed over the top-level's client area).
std::unique_ptr<BrowserView> makeWebKitView(GtkWidget* container);
void placeWebKitView(BrowserView& view, const Rect& rectInTopLevel, bool visible);

} // namespace DidaruzuDovodoro::Platform::Windowing::detail
