// The main window at any size from the template's up. The live view, the snapshot preview and
// the thumbnail strip grow by one factor, keeping their shapes (so a cropped frame keeps its
// aspect); everything else keeps its size and the template's arrangement: the type and quality
// groups above the pictures, the command buttons, colour button and save row beside the preview,
// the thumbnail strip below, the status bar along the bottom. Every caption stays with the
// control it names. What the factor cannot fill across is shared equally on both sides, and
// below the strip. At the template's size every control is exactly where the template puts it.
//
// The window's size is remembered per user (in the per-user settings file, section "Main Window") and restored at the next start.
// User-interface thread.
#pragma once

#include <QRect>
#include <QSize>
#include <QWidget>
#include <vector>

class CWindowLayout {
public:
    // Takes the children's geometry as the template placed them; the window must still be at
    // the template's size. Children that are skipped (the status bar) place themselves.
    void Record(QWidget* window, const std::vector<const QWidget*>& skipped);
    bool Recorded() const { return !Items.empty(); }

    // The growth factor of the live view and preview at a client size (1 at the template's).
    double FactorFor(const QSize& client) const;
    // Places every recorded child for a client size.
    void Apply(const QSize& client) const;

    QSize TemplateSize() const { return Template; }

private:
    enum class Region { TopLeft, TopRight, Live, Right, Strip };
    struct Item {
        QWidget* Widget;
        QRect Rect;  // as the template placed it
        Region Where;
        bool Grows;  // takes the factor in its size (frames, pictures, the edit box's width)
        // A caption goes with the control it names (a button, the edit box, a group's frame):
        // the index of that item, or -1; placed at the same distance from it as in the template.
        int Partner = -1;
        bool Centred = false;  // centred on its partner, else level with its left edge
    };
    void FindPartners();
    // The laid-out rectangles for factor f, before centring.
    std::vector<QRect> Layout(double f) const;
    QSize NeededSize(double f) const;

    std::vector<Item> Items;
    QSize Template;
    QRect LiveGroup, SnapshotGroup;
};

// The window's size and whether it was maximised, from the user's profile; an empty size when
// none was kept.
struct WindowSizeMemory {
    QSize Size;
    bool Maximized = false;
};
WindowSizeMemory ReadWindowSize();
void WriteWindowSize(const WindowSizeMemory& memory);
