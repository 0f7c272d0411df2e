#include "app/ToolPlacement.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

constexpr int Gap = 8;  // between the main window and a tool beside it
constexpr int Step = 4;  // the positions tried over the screen

}  // namespace

QRect PlaceToolWindow(const QRect& screen, const QRect& main, const std::vector<QRect>& controls, QSize tool)
{
    tool = tool.boundedTo(screen.size());
    const auto clampTop = [&](int top) {
        return std::clamp(top, screen.top(), std::max(screen.top(), screen.bottom() + 1 - tool.height()));
    };
    // 1. Beside the main window, level with its top: on the right, else on the left.
    for (const int left : {main.right() + 1 + Gap, main.left() - Gap - tool.width()}) {
        const QRect at(QPoint(left, clampTop(main.top())), tool);
        if (screen.contains(at))
            return at;
    }
    // 2. Anywhere on the screen: the place that covers the fewest controls (and the least of
    // them), the nearest to the screen's right edge level with the main window's top among
    // equals. Tried every few pixels, and at the screen's edges and that level themselves.
    const auto positions = [](int first, int last, int also) {
        std::vector<int> at;
        for (int p = first; p <= last; p += Step)
            at.push_back(p);
        at.push_back(last);
        at.push_back(std::clamp(also, first, std::max(first, last)));
        return at;
    };
    const QPoint wanted(screen.right() + 1 - tool.width(), clampTop(main.top()));
    const std::vector<int> lefts = positions(screen.left(), screen.right() + 1 - tool.width(), wanted.x());
    const std::vector<int> tops = positions(screen.top(), screen.bottom() + 1 - tool.height(), wanted.y());
    QRect best(wanted, tool);
    long bestCount = LONG_MAX, bestArea = LONG_MAX, bestDistance = LONG_MAX;
    for (const int top : tops) {
        for (const int left : lefts) {
            const QRect at(QPoint(left, top), tool);
            long count = 0, area = 0;
            for (const QRect& control : controls) {
                const QRect covered = at.intersected(control);
                if (!covered.isEmpty()) {
                    ++count;
                    area += long(covered.width()) * covered.height();
                }
            }
            const long distance = std::labs(long(left) - wanted.x()) + std::labs(long(top) - wanted.y());
            if (count < bestCount || (count == bestCount && area < bestArea) ||
                (count == bestCount && area == bestArea && distance < bestDistance)) {
                best = at;
                bestCount = count;
                bestArea = area;
                bestDistance = distance;
            }
        }
    }
    return best;
}
