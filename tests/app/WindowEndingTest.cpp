// Item 1 of "the second hour": Enter and Esc never end the main window; the close box, Exit and
// Ctrl+Q do, asking first about unsaved pictures, and the question's default answer is the safe
// one. On the simulated scanner.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "tests/support/WindowOnSimulator.h"
#include "app/QtMessageBox.h"
#include "resources/DialogBuilder.h"

namespace {

// Each test builds its own Window, lets AddPicture put a picture in where the case needs one, and
// activates the dialog before it sends keys. The outcome is read from what the user would notice:
// visibility, the Closing signal, the picture count and the number of boxes recorded. Since the
// recorder answers a question from its queue, the ending cases queue their answer before they call
// End. The last test shows a real modal box instead, and a timer has to press the key while
// close() is still waiting for it.
void AddPicture(Window& w)
{
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller's own
    // checks still run.
    ASSERT_EQ(w.InjectStill(64, 48), 0);
    ASSERT_EQ(w.dlg->WaitForWorkers(), WAIT_OBJECT_0);
}

// Where the focus is when a key is pressed.
enum class Focus { SaveLocation, TypeButton, Window };

struct KeyCase {
    const char* Name;
    Qt::Key Key;
    Focus Where;
    bool WithPicture;
};

// GoogleTest finds this overload by the argument's type; without it a failing case would be
// printed as raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.Name;
}

class KeysThatDoNotEnd : public testing::TestWithParam<KeyCase> {};

// Runs once per row of the table below.
TEST_P(KeysThatDoNotEnd, TheWindowStaysWithoutAQuestion)
{
    const KeyCase& c = GetParam();
    Window w;
    if (c.WithPicture)
        AddPicture(w);
    w.dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.dlg.get()));
    QWidget* focus = c.Where == Focus::SaveLocation ? GetDlgItem(w.dlg.get(), IDC_SAVE_LOCATION)
                     : c.Where == Focus::TypeButton ? GetDlgItem(w.dlg.get(), IDC_NEGATIVE)
                                                    : static_cast<QWidget*>(w.dlg.get());
    // A disabled widget neither takes the focus nor handles keys itself, so without this the case
    // might not exercise the control it names.
    focus->setEnabled(true);
    focus->setFocus();
    QSignalSpy closing(w.dlg.get(), &CVistrelDlg::Closing);
    // Counted after the setup, so that only boxes raised by the key presses make a difference.
    const size_t boxes = w.boxes.Count();
    // Three times, as a person who keeps pressing it would.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(focus, c.Key);
    // A close that was posted rather than called directly would take effect only once events run,
    // so the checks wait for it.
    QTest::qWait(20);
    EXPECT_TRUE(w.dlg->isVisible());
    // Zero is both the starting value and QDialog's Rejected, so this catches an accept, which
    // would set 1; a reject has to show in the other checks.
    EXPECT_EQ(w.dlg->result(), 0);
    EXPECT_EQ(closing.count(), 0);
    EXPECT_EQ(w.boxes.Count(), boxes) << "no question is asked";
    EXPECT_EQ(w.dlg->Pictures.Count(), c.WithPicture ? 1 : 0);
}

// Qt reports the main Enter key as Key_Return and the keypad's as Key_Enter, hence separate rows.
// The names become test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Window, KeysThatDoNotEnd,
    testing::Values(KeyCase{"EnterInSaveLocation", Qt::Key_Return, Focus::SaveLocation, false},
                    KeyCase{"EnterInSaveLocationWithPicture", Qt::Key_Return, Focus::SaveLocation, true},
                    KeyCase{"KeypadEnterInSaveLocation", Qt::Key_Enter, Focus::SaveLocation, true},
                    KeyCase{"EnterOnTypeButton", Qt::Key_Return, Focus::TypeButton, true},
                    KeyCase{"EnterOnWindow", Qt::Key_Return, Focus::Window, false},
                    KeyCase{"EscOnWindow", Qt::Key_Escape, Focus::Window, false},
                    KeyCase{"EscWithPicture", Qt::Key_Escape, Focus::Window, true},
                    KeyCase{"EscInSaveLocation", Qt::Key_Escape, Focus::SaveLocation, false}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.Name); });

TEST(WindowKeys, EnterTypedAfterAFolderKeepsTheFolder)
{
    Window w;
    auto* edit = GetDlgItemAs<QLineEdit>(w.dlg.get(), IDC_SAVE_LOCATION);
    w.dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.dlg.get()));
    edit->setFocus();
    edit->setText("/tmp/typed");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(w.dlg->isVisible());
    EXPECT_EQ(w.dlg->SavePath, "/tmp/typed");
}

// The ways that end the window.
enum class Ending { CloseBox, Exit, CtrlQ };

struct EndingCase {
    const char* Name;
    Ending How;
};

// Runs the event loop before it returns, so the caller can check the outcome at once, whichever
// way was taken.
void End(Window& w, Ending how)
{
    switch (how) {
    case Ending::CloseBox:
        w.dlg->close();
        break;
    case Ending::Exit:
        GetDlgItemAs<QAbstractButton>(w.dlg.get(), IDC_EXIT)->click();
        break;
    case Ending::CtrlQ:
        QTest::keyClick(w.dlg.get(), Qt::Key_Q, Qt::ControlModifier);
        break;
    }
    QTest::qWait(30);  // Exit and Ctrl+Q post the close
}

void PrintTo(const EndingCase& c, std::ostream* os)
{
    *os << c.Name;
}

class WaysToEnd : public testing::TestWithParam<EndingCase> {};

TEST_P(WaysToEnd, AskFirstAndEnd)
{
    Window w;
    AddPicture(w);
    w.dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.dlg.get()));
    // From here the recorder counts from zero: one box after the first attempt, two after the
    // second, as it is not cleared in between.
    w.boxes.Clear();
    // Go back: the window and the picture stay.
    w.boxes.QueueAnswers({IDCANCEL});
    End(w, GetParam().How);
    // Must stop the test on failure, because the next line reads the first entry.
    ASSERT_EQ(w.boxes.Count(), 1u);
    // An exact comparison: the flags carry no MB_DEFBUTTON choice, so the default button is
    // checked on the real box in the last test.
    EXPECT_EQ(w.boxes.Entries()[0].Flags, MB_YESNOCANCEL | MB_ICONQUESTION);
    EXPECT_TRUE(w.dlg->isVisible());
    EXPECT_EQ(w.dlg->Pictures.Count(), 1);
    // Discard: the window ends with its close steps.
    QSignalSpy closing(w.dlg.get(), &CVistrelDlg::Closing);
    w.boxes.QueueAnswers({IDNO});
    End(w, GetParam().How);
    EXPECT_EQ(w.boxes.Count(), 2u);
    EXPECT_EQ(closing.count(), 1);
    EXPECT_FALSE(w.dlg->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Window, WaysToEnd,
                         testing::Values(EndingCase{"CloseBox", Ending::CloseBox}, EndingCase{"Exit", Ending::Exit},
                                         EndingCase{"CtrlQ", Ending::CtrlQ}),
                         [](const testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.Name); });

// The real question box: Enter on it takes the safe answer (go back), three times over.
TEST(WindowKeys, EnterOnTheUnsavedQuestionGoesBack)
{
    Window w;
    AddPicture(w);
    CQtMessageBoxService real;  // the question is shown as to the user
    QStringList defaults;
    int answered = 0;
    QTimer presser;
    presser.setInterval(20);
    // The modal box runs its own event loop inside close(), and the timer keeps ticking there. A
    // tick that finds no message box does nothing.
    QObject::connect(&presser, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // Noted before the key is pressed, since that ends the box. A missing default button
            // gives an empty text, which then fails the comparison instead of crashing.
            defaults << (box->defaultButton() ? box->defaultButton()->text() : QString());
            QTest::keyClick(box, Qt::Key_Return);
            ++answered;
        }
    });
    presser.start();
    for (int i = 0; i < 3; ++i) {
        w.dlg->close();
        QTest::qWait(10);
    }
    presser.stop();
    // One question for each close, neither skipped nor repeated.
    EXPECT_EQ(answered, 3);
    // The expected text comes from a Cancel button that Qt makes itself, so the check holds in
    // whatever language or style the platform labels it.
    for (const QString& text : defaults)
        EXPECT_EQ(text, QMessageBox(QMessageBox::NoIcon, "", "", QMessageBox::Cancel).button(QMessageBox::Cancel)->text());
    EXPECT_TRUE(w.dlg->isVisible());
    EXPECT_EQ(w.dlg->Pictures.Count(), 1);
}

}  // namespace
