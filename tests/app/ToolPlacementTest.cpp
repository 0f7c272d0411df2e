// Where the colour window opens the first time: beside the main window where there is room,
// else over none of its controls, else over as few as can be; always wholly on the screen.
#include <gtest/gtest.h>

#include <QDialog>
#include <QTest>

#include "app/ToolPlacement.h"
#include "resources/DialogBuilder.h"
#include "tests/support/WindowOnSimulator.h"

namespace {

bool CoversAny(const QRect& at, const std::vector<QRect>& controls)
{
    return std::any_of(controls.begin(), controls.end(), [&](const QRect& c) { return at.intersects(c); });
}

TEST(ToolPlacement, BesideWhereThereIsRoomElseClearOfTheControls)
{
    const QRect screen(0, 0, 1024, 768);
    const QSize tool(300, 260);
    // A main window with a live view on the left and a column of buttons on the right.
    const auto controlsOf = [](const QRect& main) {
        std::vector<QRect> c{QRect(main.left() + 10, main.top() + 40, 500, 400)};
        for (int i = 0; i < 6; ++i)
            c.emplace_back(main.right() - 110, main.top() + 40 + i * 50, 100, 40);
        return c;
    };
    {  // room on the right
        const QRect main(20, 30, 640, 500);
        const QRect at = PlaceToolWindow(screen, main, controlsOf(main), tool);
        EXPECT_EQ(at, QRect(QPoint(main.right() + 9, 30), tool));
    }
    {  // room on the left only
        const QRect main(400, 30, 620, 500);
        const QRect at = PlaceToolWindow(screen, main, controlsOf(main), tool);
        EXPECT_EQ(at, QRect(QPoint(400 - 8 - 300, 30), tool));
    }
    {  // room on neither side: clear of the live view and the buttons, on the screen
        const QRect main(100, 20, 820, 560);
        const auto controls = controlsOf(main);
        const QRect at = PlaceToolWindow(screen, main, controls, tool);
        EXPECT_TRUE(screen.contains(at)) << at.x() << "," << at.y();
        EXPECT_FALSE(CoversAny(at, controls)) << at.x() << "," << at.y();
    }
    {  // the whole screen full of controls: over the fewest, still on the screen
        const QRect main = screen;
        std::vector<QRect> controls;
        for (int x = 0; x < 1024; x += 256)
            for (int y = 0; y < 768; y += 192)
                controls.emplace_back(x, y, 250, 186);
        const QRect at = PlaceToolWindow(screen, main, controls, tool);
        EXPECT_TRUE(screen.contains(at));
        const long count =
            std::count_if(controls.begin(), controls.end(), [&](const QRect& c) { return at.intersects(c); });
        EXPECT_LE(count, 4);
    }
    {  // a tool larger than the screen is kept to it
        const QRect at = PlaceToolWindow(QRect(0, 0, 200, 150), QRect(0, 0, 200, 150), {}, QSize(300, 260));
        EXPECT_TRUE(QRect(0, 0, 200, 150).contains(at));
    }
}

// The controls of the main window a rectangle covers, named for a failure's message.
std::string Covered(CVistrelDlg& dlg, const QRect& at)
{
    std::string names;
    for (QWidget* child : dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow() && child->isVisible() &&
            at.intersects(QRect(dlg.mapToGlobal(child->geometry().topLeft()), child->size())))
            names += std::string(child->metaObject()->className()) + " " +
                std::to_string(child->property("id").toInt()) + " " + child->property("text").toString().toStdString() +
                "; ";
    return names + " at " + std::to_string(at.x()) + "," + std::to_string(at.y()) + " " + std::to_string(at.width()) +
        "x" + std::to_string(at.height()) + " main " + std::to_string(dlg.frameGeometry().x()) + "," +
        std::to_string(dlg.frameGeometry().y()) + " " + std::to_string(dlg.frameGeometry().width()) + "x" +
        std::to_string(dlg.frameGeometry().height());
}

std::vector<QRect> MainControls(CVistrelDlg& dlg)
{
    std::vector<QRect> controls;
    for (QWidget* child : dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow() && child->isVisible())
            controls.emplace_back(dlg.mapToGlobal(child->geometry().topLeft()), child->size());
    return controls;
}

QRect GlobalRect(CVistrelDlg& dlg, int id)
{
    QWidget* control = GetDlgItem(&dlg, id);
    return QRect(dlg.mapToGlobal(control->geometry().topLeft()), control->size());
}

// The main window at its first size in the middle of a small screen (no room on either side,
// none below it for the whole tool): the colour window is wholly on the screen and over none of
// the command buttons.
TEST(ToolPlacement, AtTheStartSizeOnASmallScreenItStaysOffTheButtons)
{
    Window w;
    const QSize size = w.dlg->frameGeometry().size();
    const QRect screen(0, 0, std::max(1024, size.width() + 120), std::max(768, size.height() + 60));
    w.dlg->move((screen.width() - size.width()) / 2, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.dlg->frameGeometry().left() == (screen.width() - size.width()) / 2; }));
    QDialog* colour = w.dlg->ColorDialog();
    colour->adjustSize();
    const QRect at = w.dlg->ToolPlace(colour, screen);
    EXPECT_TRUE(screen.contains(at)) << at.x() << "," << at.y();
    for (int id : {IDC_SNAPSHOT, IDC_MIRROR, IDC_ROTATE, IDC_DELETE, IDC_SAVE, IDC_EXIT, IDC_COLOR_BRIGHTNESS})
        EXPECT_FALSE(at.intersects(GlobalRect(*w.dlg, id))) << id << ": " << Covered(*w.dlg, at);
}

// Maximised: no room beside it; the colour window opens wholly on the screen, over as little of
// the window as can be, and never over Mirror and Rotate or the other command buttons.
TEST(ToolPlacement, OverAMaximisedWindowItStaysOffTheButtons)
{
    Window w;
    w.dlg->showMaximized();
    const QRect screen = w.dlg->screen()->availableGeometry();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.dlg->frameGeometry().width() >= screen.width() - 10; }, 5000));
    w.dlg->OnColorBrightness();
    QDialog* colour = w.dlg->ColorDialog();
    ASSERT_TRUE(colour->isVisible());
    const QRect at = colour->frameGeometry();
    EXPECT_TRUE(screen.contains(at)) << at.x() << "," << at.y();
    for (int id : {IDC_SNAPSHOT, IDC_MIRROR, IDC_ROTATE, IDC_DELETE, IDC_SAVE, IDC_EXIT})
        EXPECT_FALSE(at.intersects(GlobalRect(*w.dlg, id))) << id << ": " << Covered(*w.dlg, at);
    // With the roll's controls beside the preview, the least it can cover is one picture and its group.
    const std::vector<QRect> controls = MainControls(*w.dlg);
    EXPECT_LE(std::count_if(controls.begin(), controls.end(), [&](const QRect& c) { return at.intersects(c); }), 2)
        << Covered(*w.dlg, at);
}

}  // namespace
