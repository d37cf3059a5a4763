// Inside the window layer: how the core meets the built-in controls, the GDI object table and
// the recording context. Not for users of the layer.
#pragma once

#include "Platform/Windowing/Backend.h"
#include "Platform/Windowing/Windowing.h"

#include <json/value.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace DidaruzuDovodoro::Platform::Windowing::detail {

// ---------------------------------------------------------------------------------------------
// Built-in controls (Controls.cpp). The core makes one procedure object per control window and
// calls it for every message after a subclassing or superclassing object declined it; the
// control paints itself through beginPaint/endPaint like any window.
class BuiltinControl : public MessageMap {
public:
    // The control's own state for dumpTree (list entries, selection, image, address...).
    virtual void describe(Json::Value& node) const = 0;
    // Called by the core after anything that may have moved, shown or hidden the control: its
    // rectangle in the top-level window's client area and whether it is visible on screen.
    virtual void placementChanged(const Rect& /*rectInTopLevel*/, bool /*visible*/) {}
    // The driver's click at a client point (list controls select the entry there).
    virtual bool clickAt(HWND /*hwnd*/, Point /*clientPoint*/) { return false; }
    // The driver's click on entry `index` of a list control; false for other controls.
    virtual bool clickItem(HWND /*hwnd*/, int /*index*/) { return false; }
    virtual BrowserView* browserView() { return nullptr; }
};

// Null when `className` (compared without case) is not a built-in class.
std::unique_ptr<BuiltinControl> makeBuiltinControl(std::wstring_view className);
bool isBuiltinClass(std::wstring_view className);

// ---------------------------------------------------------------------------------------------
// Errors (Core.cpp): sets what getLastError gives on the calling thread.
void setLastError(std::uint32_t code);

// ---------------------------------------------------------------------------------------------
// GDI objects (Gdi.cpp). Thread-safe; handles never reused.
struct BitmapData {
    Size size;
    std::filesystem::path file; // the PNG it came from
    std::uint32_t resourceId = 0;
};

struct ImageListData {
    HBITMAP strip = 0; // owned by the list
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    int count = 0;
    COLORREF mask = 0;
    std::uint32_t resourceId = 0;
};

struct BrushData {
    COLORREF colour = 0;
    bool stock = false;
};

std::optional<BitmapData> gdiBitmap(HBITMAP bitmap);
std::optional<LogFont> gdiFont(HFONT font);
std::optional<BrushData> gdiBrush(HBRUSH brush);
std::optional<ImageListData> gdiImageList(HIMAGELIST list);
// Width and height from a PNG file's header; nullopt when it is not a PNG.
std::optional<Size> readPngSize(const std::filesystem::path& file);

// ---------------------------------------------------------------------------------------------
// Regions (Region.cpp): sets of rectangles that do not overlap, as a window's visible region.
using Region = std::vector<Rect>;
Rect intersectRects(const Rect& a, const Rect& b); // empty (isEmpty) when they do not meet
Region intersectRegion(const Region& region, const Rect& rect);
Region subtractFromRegion(const Region& region, const Rect& rect);
std::int64_t regionArea(const Region& region);

// ---------------------------------------------------------------------------------------------
// The headless context: records each call as a JSON object ({"op":"image","list":3,"index":4,
// "x":2,"y":2,"cx":16,"cy":16}, {"op":"fill",...}, {"op":"edge",...},
// {"op":"text","x":..,"y":..,"text":".."},
// {"op":"bitmap",...}); text is measured with the backend's metrics. Clipped, it records what
// shows: a drawing wholly outside the region is left out, one partly outside gets "visible",
// the rectangles of it that show.
class RecordingContext final : public ClippingContext {
public:
    explicit RecordingContext(TextMetrics& metrics);
    void clipTo(const Region& region) override;
    void unclip() override;
    HFONT selectFont(HFONT font) override;
    HFONT currentFont() const override;
    void fillRect(const Rect& rect, HBRUSH brush) override;
    void drawEdge(const Rect& rect, UINT edge, UINT flags) override;
    void drawBitmap(HBITMAP bitmap, std::int32_t x, std::int32_t y) override;
    void drawImage(HIMAGELIST list, int index, std::int32_t x, std::int32_t y, UINT style) override;
    void setTextColor(COLORREF colour) override;
    void textOut(std::int32_t x, std::int32_t y, std::wstring_view text) override;

    const Json::Value& operations() const { return m_ops; }
    TextMetrics& metrics() { return m_metrics; }

private:
    // Appends a drawing that covers `extent`, as much of it as shows.
    void appendDrawing(Json::Value op, const Rect& extent);

    TextMetrics& m_metrics;
    HFONT m_font;
    std::optional<Region> m_clip;
    Json::Value m_ops{Json::arrayValue};
};

// Why the GTK backend could not be used when it was last asked for (the plugin missing or
// refused, no display); empty when it was not asked for or started.
std::string gtkBackendProblem();

// The metrics of the open desktop's backend (FixedTextMetrics without a desktop).
TextMetrics& currentTextMetrics();

} // namespace DidaruzuDovodoro::Platform::Windowing::detail
