#include "app/WindowLayout.h"

#include <QLabel>
#include <QLineEdit>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "resources/DialogBuilder.h"
#include "resources/DialogControls.h"
#include "resources/DialogTemplate.h"
#include "resources/UserSettings.h"
#include "resources/StaticSurface.h"

namespace {

// A group box of the main window's template, in pixels: the two that hold the growing pictures
// and the strip's below them.
QRect TemplateGroup(const char* caption)
{
    if (const DialogTemplate* t = FindDialogTemplate(IDD_VISTREL_DIALOG))
        for (const DialogControl& c : t->controls)
            if (c.kind == ControlKind::GroupBox && std::strcmp(c.text, caption) == 0)
                return DialogUnitsToPixels(c.x, c.y, c.cx, c.cy);
    return {};
}

// A fixed-size control keeps its centre's place relative to origin, scaled by f.
int ScaledCentre(int position, int size, int origin, int newOrigin, double f)
{
    const double centre = position + size / 2.0;
    return static_cast<int>(std::lround(newOrigin + (centre - origin) * f - size / 2.0));
}

int ScaledEdge(int position, int origin, int newOrigin, double f)
{
    return static_cast<int>(std::lround(newOrigin + (position - origin) * f));
}

}  // namespace

void CWindowLayout::Record(QWidget* window, const std::vector<const QWidget*>& skipped)
{
    Items.clear();
    Template = window->size();
    LiveGroup = TemplateGroup("Live View");
    SnapshotGroup = TemplateGroup("Snapshot");
    // The band of the pictures starts with their groups and ends where the strip's group begins.
    const int bandTop = LiveGroup.top() - 2;
    const int stripTop = TemplateGroup("Final images to save").top();
    // Left of this line a control belongs to the live view's side, right of it to the preview's.
    const int divide = (LiveGroup.right() + SnapshotGroup.left()) / 2;
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() || std::find(skipped.begin(), skipped.end(), child) != skipped.end())
            continue;
        const QRect r = child->geometry();
        const bool left = r.center().x() < divide;
        Region where;
        if (r.top() < bandTop)
            where = left ? Region::TopLeft : Region::TopRight;
        else if (r.top() < stripTop)
            where = left ? Region::Live : Region::Right;
        else
            where = Region::Strip;
        // A text box grows with the window unless it says it keeps its width.
        const bool grows = qobject_cast<GroupFrame*>(child) ||
            (qobject_cast<QLineEdit*>(child) && !child->property("keepsWidth").toBool()) ||
            (qobject_cast<StaticSurface*>(child) && where != Region::Strip);
        Items.push_back({child, r, where, grows});
    }
    FindPartners();
}

void CWindowLayout::FindPartners()
{
    for (Item& caption : Items) {
        if (!qobject_cast<QLabel*>(caption.Widget) || caption.Widget->isHidden())
            continue;
        const QRect r = caption.Rect;
        int best = -1;
        int bestGap = 1 << 30;
        for (size_t i = 0; i < Items.size(); ++i) {
            const Item& other = Items[i];
            if (&other == &caption || qobject_cast<QLabel*>(other.Widget) || other.Widget->isHidden())
                continue;
            const QRect o = other.Rect;
            if (r.right() < o.left() || o.right() < r.left())
                continue;  // not above or below each other
            int gap;
            if (qobject_cast<GroupFrame*>(other.Widget)) {
                // A group's caption sits on its top edge.
                if (std::abs(r.center().y() - o.top()) > r.height())
                    continue;
                gap = 0;
            } else {
                gap = r.top() >= o.bottom() ? r.top() - o.bottom() : o.top() >= r.bottom() ? o.top() - r.bottom() : 1 << 29;
            }
            if (gap < bestGap) {
                bestGap = gap;
                best = static_cast<int>(i);
            }
        }
        if (best < 0)
            continue;
        caption.Partner = best;
        const QRect o = Items[best].Rect;
        caption.Centred = std::abs(r.left() - o.left()) > 6 && std::abs(r.center().x() - o.center().x()) <= 8;
    }
}

std::vector<QRect> CWindowLayout::Layout(double f) const
{
    // The live group grows from its top left corner; the preview's side follows its right edge.
    const QRect live(LiveGroup.topLeft(), QSize(std::lround(LiveGroup.width() * f), std::lround(LiveGroup.height() * f)));
    const int shift = live.right() - LiveGroup.right();
    const QPoint snapshotOrigin(SnapshotGroup.left() + shift, SnapshotGroup.top());
    const int bandGrowth = live.height() - LiveGroup.height();

    std::vector<QRect> rects;
    rects.reserve(Items.size());
    for (const Item& item : Items) {
        const QRect& r = item.Rect;
        QRect placed = r;
        switch (item.Where) {
        case Region::TopLeft:
        case Region::TopRight: {
            // Across only: the row keeps its height.
            const int origin = item.Where == Region::TopLeft ? LiveGroup.left() : SnapshotGroup.left();
            const int newOrigin = item.Where == Region::TopLeft ? LiveGroup.left() : snapshotOrigin.x();
            if (item.Grows) {
                const int left = ScaledEdge(r.left(), origin, newOrigin, f);
                placed = QRect(left, r.top(), ScaledEdge(r.left() + r.width(), origin, newOrigin, f) - left, r.height());
            } else {
                placed.moveLeft(ScaledCentre(r.left(), r.width(), origin, newOrigin, f));
            }
            break;
        }
        case Region::Live:
        case Region::Right: {
            const QPoint origin = item.Where == Region::Live ? LiveGroup.topLeft() : SnapshotGroup.topLeft();
            const QPoint newOrigin = item.Where == Region::Live ? LiveGroup.topLeft() : snapshotOrigin;
            const bool growsDown = item.Grows && !qobject_cast<QLineEdit*>(item.Widget);
            const int left = ScaledEdge(r.left(), origin.x(), newOrigin.x(), f);
            const int width = item.Grows ? ScaledEdge(r.left() + r.width(), origin.x(), newOrigin.x(), f) - left : r.width();
            const int x = item.Grows ? left : ScaledCentre(r.left(), r.width(), origin.x(), newOrigin.x(), f);
            const int top = ScaledEdge(r.top(), origin.y(), newOrigin.y(), f);
            const int height = growsDown ? ScaledEdge(r.top() + r.height(), origin.y(), newOrigin.y(), f) - top : r.height();
            const int y = growsDown ? top : ScaledCentre(r.top(), r.height(), origin.y(), newOrigin.y(), f);
            placed = QRect(x, y, width, height);
            break;
        }
        case Region::Strip:
            break;  // below, once the width above is known
        }
        rects.push_back(placed);
    }
    // The strip comes below the pictures; its frame spans what is above it, the film strip stays
    // centred in it.
    int templateRight = 0, right = 0;
    for (size_t i = 0; i < Items.size(); ++i)
        if (Items[i].Where != Region::Strip) {
            templateRight = std::max(templateRight, Items[i].Rect.right());
            right = std::max(right, rects[i].right());
        }
    const int widthGrowth = right - templateRight;
    // The film strip (the hidden frame the slots are placed on) grows by the factor too, centred
    // in its group, which grows down by as much.
    int stripGrowth = 0;
    for (const Item& item : Items)
        if (item.Where == Region::Strip && item.Widget->isHidden() && qobject_cast<GroupFrame*>(item.Widget))
            stripGrowth = static_cast<int>(std::lround(item.Rect.height() * f)) - item.Rect.height();
    for (size_t i = 0; i < Items.size(); ++i) {
        if (Items[i].Where != Region::Strip)
            continue;
        QRect& placed = rects[i];
        const QRect& r = Items[i].Rect;
        placed.translate(0, bandGrowth);
        if (qobject_cast<GroupFrame*>(Items[i].Widget) && !Items[i].Widget->isHidden()) {
            placed.setWidth(placed.width() + widthGrowth);
            placed.setHeight(placed.height() + stripGrowth);
        } else if (qobject_cast<GroupFrame*>(Items[i].Widget)) {
            const int width = static_cast<int>(std::lround(r.width() * f));
            placed = QRect(r.left() + (r.width() + widthGrowth - width) / 2, r.top() + bandGrowth, width,
                           r.height() + stripGrowth);
        } else {
            placed.translate(widthGrowth / 2, 0);  // the slots; the window places them on the strip
        }
    }
    // Captions with what they name.
    for (size_t i = 0; i < Items.size(); ++i) {
        const Item& caption = Items[i];
        if (caption.Partner < 0)
            continue;
        const QRect& r = caption.Rect;
        const QRect& o = Items[caption.Partner].Rect;
        const QRect& p = rects[caption.Partner];
        const int x = caption.Centred ? p.center().x() - (o.center().x() - r.left()) : p.left() + (r.left() - o.left());
        const int y = r.top() >= o.bottom() && !qobject_cast<GroupFrame*>(Items[caption.Partner].Widget)
                          ? p.bottom() + (r.top() - o.bottom())
                          : p.top() + (r.top() - o.top());
        rects[i].moveTo(x, y);
    }
    return rects;
}

QSize CWindowLayout::NeededSize(double f) const
{
    if (f <= 1.0)
        return Template;
    // The margins the template leaves right of and below its controls stay as they are.
    QRect templateBounds, bounds;
    for (const Item& item : Items)
        templateBounds |= item.Rect;
    for (const QRect& r : Layout(f))
        bounds |= r;
    return Template + QSize(bounds.right() - templateBounds.right(), bounds.bottom() - templateBounds.bottom());
}

double CWindowLayout::FactorFor(const QSize& client) const
{
    if (Items.empty())
        return 1.0;
    // Sizes grow linearly with the factor: two points give the rate.
    const QSize growth = NeededSize(2.0) - Template;
    double f = 1e9;
    if (growth.width() > 0)
        f = std::min(f, 1.0 + double(client.width() - Template.width()) / growth.width());
    if (growth.height() > 0)
        f = std::min(f, 1.0 + double(client.height() - Template.height()) / growth.height());
    f = std::max(1.0, f);
    // Rounding may overshoot by a pixel; step back until the layout fits.
    while (f > 1.0) {
        const QSize needed = NeededSize(f);
        if (needed.width() <= client.width() && needed.height() <= client.height())
            break;
        f = std::max(1.0, f - 0.002);
    }
    return f;
}

void CWindowLayout::Apply(const QSize& client) const
{
    const double f = FactorFor(client);
    const QSize needed = NeededSize(f);
    // Across, what the factor leaves is shared on both sides; down, it stays below the strip, so no
    // band opens above the type buttons.
    const QPoint offset(std::max(0, (client.width() - needed.width()) / 2), 0);
    const std::vector<QRect> rects = Layout(f);
    for (size_t i = 0; i < Items.size(); ++i)
        Items[i].Widget->setGeometry(rects[i].translated(offset));
}

WindowSizeMemory ReadWindowSize()
{
    if (!UserSettingsUsable())
        return {};
    QSettings settings(UserSettingsPath(), QSettings::IniFormat);
    settings.beginGroup("Main Window");
    WindowSizeMemory memory;
    memory.Size = settings.value("Size").toSize();
    memory.Maximized = settings.value("Maximized", false).toBool();
    return memory;
}

void WriteWindowSize(const WindowSizeMemory& memory)
{
    if (!UserSettingsUsable())
        return;
    QSettings settings(UserSettingsPath(), QSettings::IniFormat);
    settings.beginGroup("Main Window");
    settings.setValue("Size", memory.Size);
    settings.setValue("Maximized", memory.Maximized);
}
