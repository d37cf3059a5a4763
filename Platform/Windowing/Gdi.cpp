// The GDI object table: bitmaps, fonts and brushes under one handle space, image lists under
// another, both guarded by one mutex. Handles count up and are never reused; stock objects are
// made when the table is first used and survive deleteObject.
#include "Platform/Windowing/Desktop.h"
#include "Platform/Windowing/Internal.h"

#include <cerrno>
#include <fstream>
#include <map>
#include <mutex>
#include <variant>

namespace DidaruzuDovodoro::Platform::Windowing {

namespace {

using Object = std::variant<detail::BitmapData, LogFont, detail::BrushData>;

// One slot of the object table. `stock` marks shared objects, which remove() leaves in place.
struct Entry {
    Object object;
    bool stock = false;
};

struct SysColour {
    int index;
    COLORREF colour;
};

// Read by getSysColor and by the table's constructor, so a system colour and its brush agree. An
// index not listed here has neither.
constexpr SysColour SYS_COLOURS[] = {
    {COLOR_WINDOW, rgb(255, 255, 255)},
    {8, rgb(0, 0, 0)},        // window text
    {13, rgb(0, 120, 215)},   // highlight
    {14, rgb(255, 255, 255)}, // highlight text
    {COLOR_BTNFACE, rgb(240, 240, 240)},
    {16, rgb(160, 160, 160)}, // button shadow
    {18, rgb(0, 0, 0)},       // button text
    {20, rgb(255, 255, 255)}, // button highlight
};

// Lookups return copies, so what a caller holds stays valid after the lock is released and after
// another thread deletes the object.
class GdiTable {
public:
    // Needs no lock, since no other thread can reach the table while it is being built. The white
    // brush gets handle 1, the font 2 and the system brushes 3 to 10, so the first object made
    // later is 11.
    GdiTable() {
        m_whiteBrush = addLocked(detail::BrushData{rgb(255, 255, 255), true}, true);
        m_defaultFont = addLocked(LogFont{}, true);
        for (const SysColour& c : SYS_COLOURS)
            m_sysBrushes[c.index] = addLocked(detail::BrushData{c.colour, true}, true);
    }

    HGDIOBJ add(Object object) {
        std::lock_guard lock(m_mutex);
        return addLocked(std::move(object), false);
    }

    template <typename T> std::optional<T> get(HGDIOBJ handle) const {
        std::lock_guard lock(m_mutex);
        auto it = m_objects.find(handle);
        if (it == m_objects.end())
            return std::nullopt;
        // A handle of another kind, such as a font asked for as a bitmap, gives the same empty
        // answer as an unknown one.
        if (const T* value = std::get_if<T>(&it->second.object))
            return *value;
        return std::nullopt;
    }

    // 0 deleted, else an errno-style reason.
    std::uint32_t remove(HGDIOBJ handle) {
        std::lock_guard lock(m_mutex);
        auto it = m_objects.find(handle);
        if (it == m_objects.end())
            return EBADF;
        // A stock object is kept but 0 is still returned, so deleteObject reports success for it.
        if (!it->second.stock)
            m_objects.erase(it);
        return 0;
    }

    // Lists count on their own: list 1 and object 1 are different things, and neither handle works
    // in the other map.
    HIMAGELIST addList(const detail::ImageListData& data) {
        std::lock_guard lock(m_mutex);
        HIMAGELIST handle = ++m_nextList;
        m_lists.emplace(handle, data);
        return handle;
    }

    std::optional<detail::ImageListData> getList(HIMAGELIST handle) const {
        std::lock_guard lock(m_mutex);
        auto it = m_lists.find(handle);
        if (it == m_lists.end())
            return std::nullopt;
        return it->second;
    }

    bool removeList(HIMAGELIST handle) {
        std::lock_guard lock(m_mutex);
        auto it = m_lists.find(handle);
        if (it == m_lists.end())
            return false;
        // The list owns its strip, so both go under one lock. If the strip was already deleted
        // through deleteObject, this erase does nothing.
        m_objects.erase(it->second.strip);
        m_lists.erase(it);
        return true;
    }

    // Read without the lock: these handles and the brush map are set in the constructor and never
    // change.
    HGDIOBJ whiteBrush() const { return m_whiteBrush; }
    HGDIOBJ defaultFont() const { return m_defaultFont; }
    HBRUSH sysBrush(int index) const {
        auto it = m_sysBrushes.find(index);
        return it == m_sysBrushes.end() ? 0 : it->second;
    }

private:
    // The caller holds m_mutex, except in the constructor. Counting up before use keeps 0 free to
    // mean failure.
    HGDIOBJ addLocked(Object object, bool stock) {
        HGDIOBJ handle = ++m_nextObject;
        m_objects.emplace(handle, Entry{std::move(object), stock});
        return handle;
    }

    // Mutable because the const lookups lock it too.
    mutable std::mutex m_mutex;
    std::map<HGDIOBJ, Entry> m_objects;
    std::map<HIMAGELIST, detail::ImageListData> m_lists;
    HGDIOBJ m_nextObject = 0;
    HIMAGELIST m_nextList = 0;
    HGDIOBJ m_whiteBrush = 0;
    HGDIOBJ m_defaultFont = 0;
    std::map<int, HBRUSH> m_sysBrushes;
};

GdiTable& table() {
    // Built by the first call; C++ makes other threads wait until it is complete.
    static GdiTable instance;
    return instance;
}

// Bytes 00 00 01 2C give 300. Each is widened to unsigned before the shift, so a first byte of
// 0x80 or more does not overflow a signed int.
std::uint32_t readBigEndian32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

} // namespace

namespace detail {

std::optional<BitmapData> gdiBitmap(HBITMAP bitmap) {
    return table().get<BitmapData>(bitmap);
}
std::optional<LogFont> gdiFont(HFONT font) {
    return table().get<LogFont>(font);
}
std::optional<BrushData> gdiBrush(HBRUSH brush) {
    return table().get<BrushData>(brush);
}
std::optional<ImageListData> gdiImageList(HIMAGELIST list) {
    return table().getList(list);
}

// Reads the first 24 bytes and decodes no pixels, so a file with a good header and damaged image
// data still yields a size.
std::optional<Size> readPngSize(const std::filesystem::path& file) {
    // Signature, then the IHDR chunk: length, type, width and height (big-endian).
    static constexpr unsigned char SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::ifstream in(file, std::ios::binary);
    unsigned char header[24];
    // A file shorter than 24 bytes fails the read as a whole, so the checks below never see a
    // half-filled buffer.
    if (!in.read(reinterpret_cast<char*>(header), sizeof header))
        return std::nullopt;
    if (!std::equal(std::begin(SIGNATURE), std::end(SIGNATURE), header))
        return std::nullopt;
    // An IHDR chunk has 13 data bytes. Its length lies at offset 8, its type at 12, the width at
    // 16 and the height at 20.
    if (readBigEndian32(header + 8) != 13 ||
        std::string_view(reinterpret_cast<char*>(header + 12), 4) != "IHDR")
        return std::nullopt;
    std::uint32_t width = readBigEndian32(header + 16);
    std::uint32_t height = readBigEndian32(header + 20);
    // The upper bound keeps the casts to signed 32 bits from turning negative.
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return std::nullopt;
    return Size{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}

} // namespace detail

HGDIOBJ getStockObject(int which) {
    switch (which) {
    case WHITE_BRUSH:
        return table().whiteBrush();
    case DEFAULT_GUI_FONT:
        return table().defaultFont();
    default:
        detail::setLastError(EINVAL);
        return 0;
    }
}

HBRUSH getSysColorBrush(int colour) {
    HBRUSH brush = table().sysBrush(colour);
    if (brush == 0)
        detail::setLastError(EINVAL);
    return brush;
}

// An unknown index gives 0, which is also black, and sets no error; getSysColorBrush does report
// it.
COLORREF getSysColor(int colour) {
    for (const SysColour& c : SYS_COLOURS)
        if (c.index == colour)
            return c.colour;
    return 0;
}

// The top byte is dropped, so 0xFF102030 is stored as 0x00102030.
HBRUSH createSolidBrush(COLORREF colour) {
    return table().add(detail::BrushData{colour & 0x00FFFFFF, false});
}

HFONT createFontIndirect(const LogFont& font) {
    return table().add(font);
}

// `out` is left untouched on failure.
bool getLogFont(HFONT font, LogFont& out) {
    auto data = detail::gdiFont(font);
    if (!data) {
        detail::setLastError(EBADF);
        return false;
    }
    out = *data;
    return true;
}

bool deleteObject(HGDIOBJ object) {
    if (std::uint32_t error = table().remove(object)) {
        detail::setLastError(error);
        return false;
    }
    return true;
}

// Registers the file's size and path without loading pixels. Each call makes a new handle, also
// for an id loaded before, and each needs its own deleteObject.
HBITMAP loadBitmap(std::uint32_t resourceId) {
    auto desktop = Desktop::current();
    if (!desktop) {
        detail::setLastError(ENODEV);
        return 0;
    }
    // No folder set: nothing to load (never the working directory).
    if (desktop->resourceFolder().empty()) {
        detail::setLastError(ENOENT);
        return 0;
    }
    std::filesystem::path file = desktop->resourceFolder() / (std::to_string(resourceId) + ".png");
    std::error_code error;
    // The error_code form does not throw; a path that cannot be examined is treated as missing.
    if (!std::filesystem::is_regular_file(file, error)) {
        detail::setLastError(ENOENT);
        return 0;
    }
    auto size = detail::readPngSize(file);
    if (!size) {
        detail::setLastError(EILSEQ);
        return 0;
    }
    return table().add(detail::BitmapData{*size, file, resourceId});
}

Size getBitmapSize(HBITMAP bitmap) {
    auto data = detail::gdiBitmap(bitmap);
    if (!data) {
        detail::setLastError(EBADF);
        return {};
    }
    return data->size;
}

// `width` is that of one image in the strip, and the height is the strip's. A strip 100 wide cut
// at 16 gives 6 images, with 4 pixels left over.
HIMAGELIST imageListLoad(std::uint32_t resourceId, std::int32_t width, COLORREF mask) {
    if (width <= 0) {
        detail::setLastError(EINVAL);
        return 0;
    }
    HBITMAP strip = loadBitmap(resourceId);
    // loadBitmap has already set the last error.
    if (strip == 0)
        return 0;
    Size size = getBitmapSize(strip);
    detail::ImageListData data;
    data.strip = strip;
    data.cx = width;
    data.cy = size.cy;
    data.count = size.cx / width;
    data.mask = mask;
    data.resourceId = resourceId;
    // From here the list owns the strip, and imageListDestroy deletes both.
    return table().addList(data);
}

bool imageListDestroy(HIMAGELIST list) {
    if (!table().removeList(list)) {
        detail::setLastError(EBADF);
        return false;
    }
    return true;
}

// A count of 0 is also a valid answer, for a strip narrower than one image.
int imageListCount(HIMAGELIST list) {
    auto data = detail::gdiImageList(list);
    if (!data) {
        detail::setLastError(EBADF);
        return 0;
    }
    return data->count;
}

bool imageListGetIconSize(HIMAGELIST list, std::int32_t& cx, std::int32_t& cy) {
    auto data = detail::gdiImageList(list);
    if (!data) {
        detail::setLastError(EBADF);
        return false;
    }
    cx = data->cx;
    cy = data->cy;
    return true;
}

} // namespace DidaruzuDovodoro::Platform::Windowing
