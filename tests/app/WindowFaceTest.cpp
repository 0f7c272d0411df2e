// What the main window shows a newcomer: buttons that look off when they are off.
#include <gtest/gtest.h>

#include <QTest>

#include "app/ScanMode.h"
#include "app/VistrelDlg.h"
#include "platform/MessageBox.h"
#include "resources/BitmapButton.h"
#include "resources/DialogBuilder.h"
#include "resources/ResourceImages.h"

namespace {

// A window without a camera whose control states are driven by hand (a target device's mode).
class WindowFace : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetScanModeState();
        Dlg.OnInitDialog();
        Dlg.DeviceMode = 0;
        Dlg.show();
    }
    CMessageBoxRecorder Messages;
    CVistrelDlg Dlg;
};

TEST_F(WindowFace, EveryPictureButtonLooksAsEnabledAsItIs)
{
    const int ids[] = {IDC_SNAPSHOT, IDC_DELETE, IDC_MIRROR, IDC_ROTATE, IDC_SAVE, IDC_EXIT, IDC_BROWSE};
    int seenOff = 0, seenOn = 0;
    // Through every state of the control table, each from the one before.
    for (int state : {2, 0, 4, 5, 6, 7, 3, 1, 0}) {
        Dlg.UpdateControlState(state);
        for (int id : ids) {
            auto* button = GetDlgItemAs<BitmapButton>(&Dlg, id);
            ASSERT_NE(button, nullptr) << id;
            const QImage normal = LoadBitmapResource(button->text().toUpper() + "U").convertToFormat(QImage::Format_RGB32);
            const QImage shown = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
            ASSERT_EQ(shown.size(), normal.size()) << id;
            // The middle of the glyph tells the faces apart.
            const QPoint middle(normal.width() / 2, normal.height() / 2);
            const bool looksNormal = shown.pixel(middle) == normal.pixel(middle);
            EXPECT_EQ(looksNormal, button->isEnabled()) << "state " << state << ", button " << id;
            (button->isEnabled() ? seenOn : seenOff)++;
        }
    }
    EXPECT_GT(seenOff, 0);
    EXPECT_GT(seenOn, 0);
}

}  // namespace
