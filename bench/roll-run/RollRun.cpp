// A whole roll scanned in the main window on the simulated scanner, as a person does it: the roll
// and the file names are typed in once, then one key per frame. Prints the key presses per frame,
// the stops to save, the seconds per frame against the still's own time (from the key press to
// the picture arriving in the window, the snapshot button back) and the files written. The roll's
// time runs from the first key press until the last file is written.
//
//   vistrel-roll-run [--frames N] [--out FOLDER] [--today]
//
// --today scans as the window did before pictures could be saved as they were taken: default
// names, and Save pressed (Ctrl+S) whenever the twelve-picture strip is full, and at the end.
// Runs headless unless QT_QPA_PLATFORM says otherwise; its settings and temporary pictures live
// in a folder of its own, never the user's.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "resources/DialogBuilder.h"
#include "resources/StaticSurface.h"
#include "resources/StringTable.h"
#include "tests/support/WindowOnSimulator.h"

namespace {

struct Options {
    int Frames = 36;
    std::string Out;
    bool Today = false;
};

bool WaitFor(const std::function<bool()>& done, int limitMs)
{
    return QTest::qWaitFor(done, limitMs);
}

// A key as a person presses it: to whatever has the focus.
void Press(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QTest::keyClick(target, key, modifiers);
}

// Clicks into a text box, selects what is there, types `text` and Enter; returns the keys used.
int TypeInto(QWidget* window, int id, const QString& text)
{
    auto* edit = GetDlgItemAs<QLineEdit>(window, id);
    QTest::mouseClick(edit, Qt::LeftButton);
    Press(window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), text);
    Press(window, Qt::Key_Return);
    return 2 + static_cast<int>(text.size());
}

int Run(const Options& options)
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    const std::string out = options.Out.empty() ? (home.path() + "/scans").toStdString() : options.Out;
    std::filesystem::create_directories(out);

    SimCommandLine commandLine;
    commandLine.Simulate = true;
    WindowOnSimulator w(commandLine);
    CVistrelDlg& dlg = *w.dlg;
    dlg.activateWindow();
    if (!QTest::qWaitForWindowActive(&dlg))
        std::fprintf(stderr, "the window did not become active\n");
    // The holder poll chooses the film type; the first still waits for its settings.
    if (!WaitFor([&] { return dlg.Scan().ScanMode().CurrentType() != 0 && !dlg.Timer1.isActive(); }, 20000)) {
        std::fprintf(stderr, "the window chose no film type\n");
        return 1;
    }

    // Once per roll: where, what roll, how named, saved as taken.
    int setupActions = 0;
    setupActions += TypeInto(&dlg, IDC_SAVE_LOCATION, QString::fromStdString(out));
    if (!options.Today) {
        setupActions += TypeInto(&dlg, IDC_ROLL_NAME, "Holiday 1");
        setupActions += TypeInto(&dlg, IDC_NAME_PATTERN, "{roll}_{frame}");
        for (int id : {IDC_ROLL_FOLDERS, IDC_SAVE_AT_ONCE}) {
            auto* box = GetDlgItemAs<QAbstractButton>(&dlg, id);
            if (!box->isChecked()) {
                QTest::mouseClick(box, Qt::LeftButton);
                ++setupActions;
            }
        }
    }
    QTest::mouseClick(dlg.LiveView, Qt::LeftButton);  // back to the film
    ++setupActions;

    const std::string full = LoadStringResource(IDS_IMAGE_LIST_FULL);
    auto fullMessages = [&] {
        const auto entries = w.boxes.Entries();
        return static_cast<int>(
            std::count_if(entries.begin(), entries.end(), [&](const auto& e) { return e.Text == full; }));
    };
    int keys = 0, stops = 0, saveKeys = 0;
    double stillSeconds = 0, totalSeconds = 0;
    std::vector<double> perFrame, perStill;
    QElapsedTimer roll;
    roll.start();
    for (int frame = 1; frame <= options.Frames; ++frame) {
        QElapsedTimer clock;
        clock.start();
        // The still has arrived when the picture took its frame number.
        int arrived = -1;
        const int frameBefore = dlg.Roll.NextFrame;
        const QMetaObject::Connection watch = QObject::connect(&dlg, &CVistrelDlg::ImageListChanged, &dlg, [&] {
            if (arrived < 0 && dlg.Roll.NextFrame != frameBefore)
                arrived = static_cast<int>(clock.elapsed());
        });
        const int fullBefore = fullMessages();
        Press(&dlg, Qt::Key_Space);
        ++keys;
        if (fullMessages() > fullBefore) {
            // The strip is full: the person stops, saves, and presses again.
            ++stops;
            Press(&dlg, Qt::Key_S, Qt::ControlModifier);
            ++saveKeys;
            WaitFor([&] { return !dlg.SaveRunActive; }, 60000);
            Press(&dlg, Qt::Key_Space);
            ++keys;
        }
        // The person moves the film on once the picture is in and the snapshot button is back;
        // its store and its file follow while the next still is taken.
        const bool ok = WaitFor([&] { return !dlg.SnapshotWatch.isActive() && arrived >= 0; }, 60000);
        QObject::disconnect(watch);
        if (!ok) {
            std::fprintf(stderr, "frame %d did not come\n", frame);
            return 1;
        }
        perStill.push_back(arrived / 1000.0);
        perFrame.push_back(clock.elapsed() / 1000.0);
        stillSeconds += perStill.back();
    }
    // The roll is done when every picture is on disk.
    if (!options.Today &&
        !WaitFor([&] { return !dlg.Pictures.AnyWorker() && dlg.Pictures.CountWritten() == dlg.Pictures.Count(); }, 60000)) {
        std::fprintf(stderr, "pictures were left unwritten\n");
        return 1;
    }
    if (options.Today && dlg.Pictures.Count() > 0) {
        ++stops;  // the last save, after the roll
        Press(&dlg, Qt::Key_S, Qt::ControlModifier);
        ++saveKeys;
        WaitFor([&] { return !dlg.SaveRunActive && dlg.Pictures.Count() == 0; }, 60000);
    }
    totalSeconds = roll.elapsed() / 1000.0;

    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out))
        if (entry.is_regular_file())
            files.push_back(std::filesystem::relative(entry.path(), out).string());
    std::sort(files.begin(), files.end());

    std::printf("frames: %d\n", options.Frames);
    std::printf("setup, once per roll: %d key presses and clicks\n", setupActions);
    std::printf("key presses per frame: %.2f (%d snapshot keys, %d save keys)\n",
                double(keys + saveKeys) / options.Frames, keys, saveKeys);
    std::printf("stops to save: %d\n", stops);
    std::printf("seconds per frame: %.3f; the still's own time: %.3f; ratio %.3f\n", totalSeconds / options.Frames,
                stillSeconds / options.Frames, stillSeconds > 0 ? totalSeconds / stillSeconds : 0.0);
    std::printf("message boxes: %zu\n", w.boxes.Count());
    std::printf("files written: %zu\n", files.size());
    for (const std::string& file : files)
        std::printf("  %s\n", file.c_str());
    if (!options.Today)
        dlg.close();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
            options.Frames = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--out") && i + 1 < argc)
            options.Out = argv[++i];
        else if (!std::strcmp(argv[i], "--today"))
            options.Today = true;
        else {
            std::fprintf(stderr, "usage: vistrel-roll-run [--frames N] [--out FOLDER] [--today]\n");
            return 2;
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return Run(options);
}
