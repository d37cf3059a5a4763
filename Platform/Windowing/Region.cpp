// Regions: the rectangle sets that clip each window's painting to where it shows.
#include "Platform/Windowing/Internal.h"

#include <algorithm>

namespace DidaruzuDovodoro::Platform::Windowing::detail {

Rect intersectRects(const Rect& a, const Rect& b) {
    const Rect meet{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom)};
    return meet.isEmpty() ? Rect{} : meet;
}

Region intersectRegion(const Region& region, const Rect& rect) {
    Region out;
    for (const Rect& part : region)
        if (const Rect meet = intersectRects(part, rect); !meet.isEmpty())
            out.push_back(meet);
    return out;
}

Region subtractFromRegion(const Region& region, const Rect& rect) {
    Region out;
    for (const Rect& part : region) {
        const Rect cut = intersectRects(part, rect);
        if (cut.isEmpty()) {
            out.push_back(part);
            continue;
        }
        // What is left of the part: the bands above and below the cut, and beside it.
        const Rect rest[] = {
            {part.left, part.top, part.right, cut.top},
            {part.left, cut.bottom, part.right, part.bottom},
            {part.left, cut.top, cut.left, cut.bottom},
            {cut.right, cut.top, part.right, cut.bottom},
        };
        for (const Rect& left : rest)
            if (!left.isEmpty())
                out.push_back(left);
    }
    return out;
}

std::int64_t regionArea(const Region& region) {
    std::int64_t area = 0;
    for (const Rect& part : region)
        area += static_cast<std::int64_t>(part.width()) * part.height();
    return area;
}

} // namespace DidaruzuDovodoro::Platform::Windowing::detail
