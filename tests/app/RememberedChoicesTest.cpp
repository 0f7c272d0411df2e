// The scan choices and the colour balance stay from one window to the next through the per-user
// settings file; a missing or damaged file gives the defaults.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QSignalSpy>
#include <QSpinBox>

#include "tests/support/WindowOnSimulator.h"
#include "app/Profile.h"
#include "resources/DialogBuilder.h"

namespace {

bool Checked(CVistrelDlg& dlg, int id)
{
    return GetDlgItemAs<QAbstractButton>(&dlg, id)->isChecked();
}

// The type the first holder poll selects (the simulated holder is in: a film type).
int FirstPolledType(Window& w)
{
    QSignalSpy reloaded(w.dlg.get(), &CVistrelDlg::SettingsReloaded);
    // A type of 0 means the poll has not chosen yet. Only then is the signal waited for, since a
    // poll that has already done its work might not send another; the wait runs the event loop,
    // which lets the poll happen.
    if (w.dlg->Scan().ScanMode().CurrentType() == 0)
        EXPECT_TRUE(reloaded.wait(3000));
    return w.dlg->Scan().ScanMode().CurrentType();
}

}  // namespace

TEST(RememberedChoices, EveryChoiceComesBackInASecondWindow)
{
    // Has to come before the first window is built, or choices left by an earlier test would be
    // read in place of the defaults.
    QFile::remove(ProfilePath());
    {
        // The inner block destroys this window before the second is built, so the two never share
        // the settings file while both are alive.
        Window first;
        EXPECT_EQ(FirstPolledType(first), IDC_NEGATIVE) << "Negative before anything was chosen";
        GetDlgItemAs<QAbstractButton>(first.dlg.get(), IDC_SLIDE)->click();
        EXPECT_EQ(first.dlg->Scan().ScanMode().CurrentType(), IDC_SLIDE);
        GetDlgItemAs<QAbstractButton>(first.dlg.get(), IDC_DPI_3600)->click();
        GetDlgItemAs<QComboBox>(first.dlg.get(), IDC_FILE_FORMAT)->setCurrentText("TIFF");
        GetDlgItemAs<QSpinBox>(first.dlg.get(), IDC_JPEG_QUALITY)->setValue(93);
        // Green is left alone on purpose: it must come back as 0 between a positive and a negative
        // gain, which would show up gains stored under the wrong colour.
        CColorBrightnessAjustment* colour = first.dlg->ColorDialog();
        colour->m_RGain->setValue(3);
        colour->m_BGain->setValue(-2);
        colour->OnExit();  // keeps the gains
    }
    Window second;
    EXPECT_EQ(FirstPolledType(second), IDC_SLIDE) << "the holder poll takes the film type chosen last";
    EXPECT_TRUE(Checked(*second.dlg, IDC_SLIDE));
    // Quality is the index of the DPI button: 0 for 1800, 1 for 3600.
    EXPECT_EQ(second.dlg->Scan().ScanMode().Quality(), 1);
    EXPECT_TRUE(Checked(*second.dlg, IDC_DPI_3600));
    EXPECT_FALSE(Checked(*second.dlg, IDC_DPI_1800));
    EXPECT_EQ(second.dlg->SaveFormat.Format, OutputFormat::Tiff);
    // The JPEG quality is kept although TIFF is chosen; only its box is disabled.
    EXPECT_EQ(second.dlg->SaveFormat.JpegQuality, 93);
    EXPECT_EQ(GetDlgItemAs<QComboBox>(second.dlg.get(), IDC_FILE_FORMAT)->currentText(), "TIFF");
    EXPECT_FALSE(GetDlgItemAs<QSpinBox>(second.dlg.get(), IDC_JPEG_QUALITY)->isEnabled());
    CColorBrightnessAjustment* colour = second.dlg->ColorDialog();
    EXPECT_EQ(colour->m_nRGain, 3);
    EXPECT_EQ(colour->m_nGGain, 0);
    EXPECT_EQ(colour->m_nBGain, -2);
    EXPECT_EQ(colour->m_RGain->value(), 3);
    // Written to the device with the type's matrix: the balanced matrix is the one in force.
    EXPECT_EQ(colour->m_BalancedMatrix,
              BalanceColorMatrix(colour->m_BaseMatrix, 3, 0, -2, second.dlg->Scan().Registers().AltRegisterMap()));
    // The expected matrix above is computed from m_BaseMatrix itself, so the comparison says
    // little unless that base was really read.
    EXPECT_TRUE(colour->m_bBaseRead);
}

TEST(RememberedChoices, AMissingOrDamagedFileGivesTheDefaults)
{
    // The null entry stands for no file at all. Its cast is needed because a bare nullptr and a
    // string literal would not give the braced list one element type.
    for (const char* content : {static_cast<const char*>(nullptr), "\x01\x02 not [a settings file\n[Scan]\nFilmType=film\n"
                                                                   "Quality=9000\nFormat=gif\nJpegQuality=400\n"
                                                                   "[SOFTWARE]\nRGain=17\n"}) {
        QFile::remove(ProfilePath());
        if (content) {
            // The file is closed at the end of this block, which puts the text on disk before the
            // window reads it.
            QFile file(ProfilePath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        Window w;
        EXPECT_EQ(FirstPolledType(w), IDC_NEGATIVE);
        EXPECT_EQ(w.dlg->Scan().ScanMode().Quality(), 0);
        EXPECT_TRUE(Checked(*w.dlg, IDC_DPI_1800));
        EXPECT_EQ(w.dlg->SaveFormat.Format, OutputFormat::Jpeg);
        // Values out of range are replaced by the default and not pulled to the nearest limit: 400
        // gives 75, not 100, and likewise a gain of 17 gives 0.
        EXPECT_EQ(w.dlg->SaveFormat.JpegQuality, 75);
        EXPECT_EQ(w.dlg->ColorDialog()->m_nRGain, 0);
    }
}
