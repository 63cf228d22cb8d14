#pragma once
// A rectangle as the display code uses it: left and top inside, right and bottom outside.
#include <algorithm>
#include <vector>

namespace kd::platform {

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Empty() const { return right <= left || bottom <= top; }
    bool operator==(const Rect&) const = default;
};

// The overlap of two rectangles (empty when they do not meet).
inline Rect Intersect(const Rect& a, const Rect& b) {
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.Empty()) r = Rect{};
    return r;
}

// The smallest rectangle that holds both (an empty one adds nothing).
inline Rect Union(const Rect& a, const Rect& b) {
    if (a.Empty()) return b;
    if (b.Empty()) return a;
    return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// The parts of r that lie outside inner: at most four bands (left, right, then above and below
// inner's columns), none of them empty.
inline std::vector<Rect> PartsOutside(const Rect& r, const Rect& inner) {
    if (r.Empty()) return {};
    const Rect in = Intersect(r, inner);
    if (in.Empty()) return {r};
    const Rect bands[4] = {{r.left, r.top, in.left, r.bottom},
                           {in.right, r.top, r.right, r.bottom},
                           {in.left, r.top, in.right, in.top},
                           {in.left, in.bottom, in.right, r.bottom}};
    std::vector<Rect> parts;
    for (const Rect& b : bands)
        if (!b.Empty()) parts.push_back(b);
    return parts;
}

}  // namespace kd::platform
