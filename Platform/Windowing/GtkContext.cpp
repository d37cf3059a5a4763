// Drawing on the screen backend: a DeviceContext over cairo (fills, 3D edges, PNG bitmaps and
// image-list pictures through gdk-pixbuf, Pango text) and the Pango text metrics.
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Platform/Windowing/GtkInternal.h"
#include "Platform/Windowing/Internal.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <pango/pangocairo.h>

#include <map>
#include <mutex>
#include <tuple>

namespace DidaruzuDovodoro::Platform::Windowing::detail {

namespace {

// Pango and the caches are used from the GUI thread; the lock guards against a stray caller.
std::recursive_mutex& drawingMutex() {
    // Made on first use. It must be recursive: textOut and extent hold it while they call
    // pangoFont, which locks it again on the same thread.
    static std::recursive_mutex mutex;
    return mutex;
}

std::string faceFor(const std::wstring& face) {
    // The classic dialog faces have no Linux font: DejaVu Sans stands in.
    if (face.empty() || face == L"MS Shell Dlg" || face == L"MS Shell Dlg 2")
        return "DejaVu Sans";
    return OSIL::narrow(face);
}

struct PixbufDeleter {
    void operator()(GdkPixbuf* p) const {
        if (p)
            g_object_unref(p);
    }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, PixbufDeleter>;

// A PNG as a pixbuf, with `mask` (0x00BBGGRR, or none) made transparent. Cached per file.
GdkPixbuf* pixbufFor(const std::filesystem::path& file, std::optional<COLORREF> mask) {
    // Takes no lock itself: drawBitmap and drawImage hold drawingMutex around the call and around
    // their use of the result. The cache owns the pixbuf, so callers must not unref it.
    static std::map<std::pair<std::string, std::int64_t>, PixbufPtr> cache;
    // The mask is part of the key, so one file can be held both plain and masked. -1 means no
    // mask, which keeps it apart from a black mask, whose value is 0.
    const auto key = std::make_pair(file.string(), mask ? static_cast<std::int64_t>(*mask) : -1);
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second.get();
    GError* error = nullptr;
    PixbufPtr loaded(gdk_pixbuf_new_from_file(file.c_str(), &error));
    if (error)
        g_error_free(error);
    if (loaded && mask) {
        // Red is in the low byte: a mask of 0x00FF00FF gives r 255, g 0, b 255.
        const auto r = static_cast<guchar>(*mask & 0xFF);
        const auto g = static_cast<guchar>((*mask >> 8) & 0xFF);
        const auto b = static_cast<guchar>((*mask >> 16) & 0xFF);
        if (gdk_pixbuf_get_has_alpha(loaded.get())) {
            // add_alpha keeps an existing alpha channel as it is: clear the mask colour by hand.
            PixbufPtr copy(gdk_pixbuf_copy(loaded.get()));
            const int w = gdk_pixbuf_get_width(copy.get());
            const int h = gdk_pixbuf_get_height(copy.get());
            const int stride = gdk_pixbuf_get_rowstride(copy.get());
            guchar* pixels = gdk_pixbuf_get_pixels(copy.get());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // Rows are stepped by the stride, since they may be padded beyond w * 4 bytes.
                    // Four bytes per pixel holds here because this branch requires an alpha
                    // channel.
                    guchar* p = pixels + y * stride + x * 4;
                    if (p[0] == r && p[1] == g && p[2] == b)
                        p[3] = 0;
                }
            loaded = std::move(copy);
        } else {
            loaded.reset(gdk_pixbuf_add_alpha(loaded.get(), TRUE, r, g, b));
        }
    }
    // The pointer is taken before the move empties loaded. A failed load is stored too, as null,
    // so a bad file is read once and later calls return null straight from the cache. Entries are
    // never dropped, so a file changed on disk keeps its first picture.
    GdkPixbuf* raw = loaded.get();
    cache.emplace(key, std::move(loaded));
    return raw;
}

// Splits a 0x00BBGGRR colour into cairo's 0 to 1 channels: 0x000000FF becomes 1.0, 0, 0, pure red.
void setColour(cairo_t* cr, COLORREF c) {
    cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
}

// One ring of a 3D edge: top and left in one colour, bottom and right in the other.
void edgeRing(cairo_t* cr, const Rect& r, COLORREF topLeft, COLORREF bottomRight, UINT sides) {
    // These values match the BF_ side flags, which drawEdge passes on after masking with BF_RECT.
    constexpr UINT LEFT = 1, TOP = 2, RIGHT = 4, BOTTOM = 8;
    setColour(cr, topLeft);
    if (sides & TOP)
        cairo_rectangle(cr, r.left, r.top, r.width(), 1);
    if (sides & LEFT)
        cairo_rectangle(cr, r.left, r.top, 1, r.height());
    cairo_fill(cr);
    // Painted second, so the bottom and right sides own the corners they share with the top and
    // left. For a rectangle from 0,0 to 10,10 with all sides, the pixels at 9,0 and 0,9 end in
    // this colour.
    setColour(cr, bottomRight);
    if (sides & BOTTOM)
        cairo_rectangle(cr, r.left, r.bottom - 1, r.width(), 1);
    if (sides & RIGHT)
        cairo_rectangle(cr, r.right - 1, r.top, 1, r.height());
    cairo_fill(cr);
}

// Each drawing call sets its own source, so none relies on the colour left by the one before. Font
// and text colour are only remembered here and reach Pango and cairo in textOut.
class CairoContext final : public ClippingContext {
public:
    // A null ownedSurface means cr is borrowed and must outlive this object; otherwise both cr and
    // the surface are released by the destructor.
    CairoContext(cairo_t* cr, cairo_surface_t* ownedSurface)
        : m_cr(cr), m_ownedSurface(ownedSurface), m_font(getStockObject(DEFAULT_GUI_FONT)) {
        m_layout = pango_cairo_create_layout(m_cr);
    }
    ~CairoContext() override {
        // Pops a clip still in force, so a borrowed cr goes back to its owner with saves and
        // restores balanced.
        unclip();
        g_object_unref(m_layout);
        if (m_ownedSurface) {
            cairo_destroy(m_cr);
            cairo_surface_destroy(m_ownedSurface);
        }
    }

    // The clip lives in a saved state of its own, on top of the one the caller gave (a draw
    // signal's damaged area stays).
    void clipTo(const std::vector<Rect>& region) override {
        // cairo_clip can only narrow the current clip. Without this step, clipping to the left
        // half and then to the right half would leave nothing visible.
        unclip();
        cairo_save(m_cr);
        m_clipped = true;
        for (const Rect& part : region)
            cairo_rectangle(m_cr, part.left, part.top, part.width(), part.height());
        cairo_clip(m_cr); // no rectangles: nothing shows
    }
    void unclip() override {
        // Restores only a save made by clipTo, so repeated calls are harmless and the caller's own
        // saved states are not popped.
        if (m_clipped)
            cairo_restore(m_cr);
        m_clipped = false;
    }

    // Returns the font it replaces so that the caller can select it back afterwards.
    HFONT selectFont(HFONT font) override {
        const HFONT previous = m_font;
        m_font = font;
        return previous;
    }
    HFONT currentFont() const override { return m_font; }

    void fillRect(const Rect& rect, HBRUSH brush) override {
        auto data = gdiBrush(brush);
        if (!data || rect.isEmpty())
            return;
        setColour(m_cr, data->colour);
        cairo_rectangle(m_cr, rect.left, rect.top, rect.width(), rect.height());
        cairo_fill(m_cr);
    }

    // Draws up to two nested one-pixel rings, the outer from the OUTER bits and the inner from the
    // INNER bits. Within a pair the raised bit wins if both are set. With both raised bits, the
    // outer ring is LIGHT over DKSHADOW and the inner one HILIGHT over SHADOW.
    void drawEdge(const Rect& rect, UINT edge, UINT flags) override {
        constexpr COLORREF HILIGHT = rgb(255, 255, 255), LIGHT = rgb(227, 227, 227),
                           SHADOW = rgb(160, 160, 160), DKSHADOW = rgb(105, 105, 105);
        const UINT sides = flags & BF_RECT;
        if (rect.isEmpty() || sides == 0)
            return;
        if (edge & BDR_RAISEDOUTER)
            edgeRing(m_cr, rect, LIGHT, DKSHADOW, sides);
        else if (edge & BDR_SUNKENOUTER)
            edgeRing(m_cr, rect, SHADOW, HILIGHT, sides);
        // Inset on all four sides, whichever sides were asked for. A 2 by 2 rectangle leaves
        // nothing inside, so it gets the outer ring alone.
        const Rect inner{rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1};
        if (inner.isEmpty())
            return;
        if (edge & BDR_RAISEDINNER)
            edgeRing(m_cr, inner, HILIGHT, SHADOW, sides);
        else if (edge & BDR_SUNKENINNER)
            edgeRing(m_cr, inner, DKSHADOW, LIGHT, sides);
    }

    void drawBitmap(HBITMAP bitmap, std::int32_t x, std::int32_t y) override {
        auto data = gdiBitmap(bitmap);
        if (!data)
            return;
        std::lock_guard<std::recursive_mutex> lock(drawingMutex());
        GdkPixbuf* pixbuf = pixbufFor(data->file, std::nullopt);
        if (!pixbuf)
            return;
        // Saved and restored so that the pixbuf does not stay behind as the context's source.
        cairo_save(m_cr);
        gdk_cairo_set_source_pixbuf(m_cr, pixbuf, x, y);
        cairo_rectangle(m_cr, x, y, gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf));
        cairo_fill(m_cr);
        cairo_restore(m_cr);
    }

    void drawImage(HIMAGELIST list, int index, std::int32_t x, std::int32_t y, UINT /*style*/) override {
        auto data = gdiImageList(list);
        if (!data || index < 0 || index >= data->count)
            return;
        auto strip = gdiBitmap(data->strip);
        if (!strip)
            return;
        std::lock_guard<std::recursive_mutex> lock(drawingMutex());
        GdkPixbuf* pixbuf = pixbufFor(strip->file, data->mask);
        if (!pixbuf)
            return;
        cairo_save(m_cr);
        // The pictures lie side by side in one strip, which is shifted left until the wanted one
        // lands on x. With cx 16, index 2 and x 100 the strip starts at 68, so its columns 32 to
        // 47 fall on 100 to 115; the rectangle below keeps its neighbours out.
        gdk_cairo_set_source_pixbuf(m_cr, pixbuf, x - index * data->cx, y);
        cairo_rectangle(m_cr, x, y, data->cx, data->cy);
        cairo_fill(m_cr);
        cairo_restore(m_cr);
    }

    void setTextColor(COLORREF colour) override { m_textColour = colour; }

    void textOut(std::int32_t x, std::int32_t y, std::wstring_view text) override {
        LogFont font;
        getLogFont(m_font, font);
        std::lock_guard<std::recursive_mutex> lock(drawingMutex());
        const std::string utf8 = OSIL::narrow(std::wstring(text));
        pango_layout_set_font_description(m_layout, pangoFont(font));
        // The length is in UTF-8 bytes, not characters.
        pango_layout_set_text(m_layout, utf8.c_str(), static_cast<int>(utf8.size()));
        cairo_save(m_cr);
        setColour(m_cr, m_textColour);
        cairo_move_to(m_cr, x, y);
        // Brings the layout in line with the context's current transformation before it is shown;
        // x, y is the layout's top left corner, not its baseline.
        pango_cairo_update_layout(m_cr, m_layout);
        pango_cairo_show_layout(m_cr, m_layout);
        cairo_restore(m_cr);
    }

private:
    cairo_t* m_cr;
    cairo_surface_t* m_ownedSurface;
    PangoLayout* m_layout;
    HFONT m_font;
    COLORREF m_textColour = 0;
    // True exactly while a cairo_save made by clipTo awaits its restore.
    bool m_clipped = false;
};

} // namespace

// The cache owns the description and never evicts it, so the pointer stays usable after the lock
// is released and must not be freed by the caller. Only height, weight and face tell fonts apart
// here.
const PangoFontDescription* pangoFont(const LogFont& font) {
    using Key = std::tuple<std::int32_t, std::int32_t, std::wstring>;
    struct DescriptionDeleter {
        void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
    };
    static std::map<Key, std::unique_ptr<PangoFontDescription, DescriptionDeleter>> cache;
    std::lock_guard<std::recursive_mutex> lock(drawingMutex());
    const Key key{font.height, font.weight, font.face};
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second.get();
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, faceFor(font.face).c_str());
    // A negative height is the character height in pixels, a positive one the cell height.
    const int pixels = font.height < 0 ? -font.height : (font.height > 0 ? font.height * 7 / 8 : 11);
    // Absolute size means device units rather than points, so the result does not depend on the
    // screen's resolution setting. A height of -12 gives 12 pixels, 16 gives 14, and 0 falls back
    // to 11.
    pango_font_description_set_absolute_size(description, pixels * PANGO_SCALE);
    // Pango shares the 100 to 1000 weight scale, so 700 passes through as bold; anything below
    // 100, including an unset 0, becomes the normal 400.
    pango_font_description_set_weight(description,
                                      static_cast<PangoWeight>(font.weight >= 100 ? font.weight : 400));
    cache.emplace(key, description);
    return description;
}

// The layout comes from the default font map directly, so text can be measured without a cairo
// context.
PangoTextMetrics::PangoTextMetrics()
    : m_context(pango_font_map_create_context(pango_cairo_font_map_get_default())),
      m_layout(pango_layout_new(m_context)) {}

PangoTextMetrics::~PangoTextMetrics() {
    g_object_unref(m_layout);
    g_object_unref(m_context);
}

Size PangoTextMetrics::extent(const LogFont& font, std::wstring_view text) {
    std::lock_guard<std::recursive_mutex> lock(drawingMutex());
    const std::string utf8 = OSIL::narrow(std::wstring(text));
    pango_layout_set_font_description(m_layout, pangoFont(font));
    pango_layout_set_text(m_layout, utf8.c_str(), static_cast<int>(utf8.size()));
    int width = 0, height = 0;
    // This is the logical size, which includes line spacing and advance widths, not the tight box
    // around the ink.
    pango_layout_get_pixel_size(m_layout, &width, &height);
    return {width, height};
}

std::int32_t PangoTextMetrics::lineHeight(const LogFont& font) {
    // The width is discarded; extent does the locking.
    return extent(font, L"Ag").cy;
}

std::unique_ptr<ClippingContext> makeCairoContext(cairo_t* cr) {
    return std::make_unique<CairoContext>(cr, nullptr);
}

std::unique_ptr<DeviceContext> makeMeasuringCairoContext() {
    // One pixel is enough: the surface exists only to give the context a valid cairo_t. Passing it
    // as the owned surface hands both to the CairoContext for release.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    return std::make_unique<CairoContext>(cairo_create(surface), surface);
}

} // namespace DidaruzuDovodoro::Platform::Windowing::detail
