// The program's command line: help, version, the simulated cameras, and refusals with exit code 2.
#include <gtest/gtest.h>

#include <QProcess>

#include "app/CommandLine.h"

namespace {

using Action = ProgramCommandLine::Action;

// One command line and the answer expected for it. The name becomes part of the test's name, so it
// must be unique and made of letters and digits.
struct LineCase {
    const char* name;
    QStringList arguments;  // after the program's name
    Action what;
    // Searched for as a part of the text, so the rest of the wording may change freely; an empty
    // string matches whatever the text is, as the plain run uses it.
    const char* textContains;  // in the help, version or refusal
};

class CommandLine : public ::testing::TestWithParam<LineCase> {};

// Runs once for each row of the table below. The parser is called directly, so no process is
// started and a refusal is seen as a result value, not as an exit code.
TEST_P(CommandLine, IsAnsweredAsLinuxProgramsDo)
{
    const LineCase& c = GetParam();
    // The first argument is a full path, while the expected texts name plain "vistrel": the
    // messages don't depend on where the program is installed.
    const ProgramCommandLine result = ParseProgramCommandLine(QStringList{"/usr/bin/vistrel"} + c.arguments);
    EXPECT_EQ(result.What, c.what) << result.Text;
    EXPECT_NE(result.Text.find(c.textContains), std::string::npos) << result.Text;
    // A refusal must also point the user to the help, whatever the reason for it.
    if (c.what == Action::Refuse) {
        EXPECT_NE(result.Text.find("Try 'vistrel --help'"), std::string::npos) << result.Text;
    }
}

// The last argument names each test after its row, so a failure reads as the case, not as an
// index.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        LineCase{"Nothing", {}, Action::Run, ""}, LineCase{"Help", {"--help"}, Action::ShowHelp, "--simulate[=ITEMS]"},
        LineCase{"ShortHelp", {"-h"}, Action::ShowHelp, "Usage: vistrel"},
        LineCase{"HelpNamesEverySimulateItem", {"--help"}, Action::ShowHelp, "drop-frames=N, corrupt-frames=N"},
        LineCase{"HelpAfterOtherOptions", {"--simulate", "mode=1", "--help"}, Action::ShowHelp, "cameras=A+B+..."},
        LineCase{"Version", {"--version"}, Action::ShowVersion, "vistrel (Vistrel Tool) 2.0"},
        LineCase{"ShortVersion", {"-v"}, Action::ShowVersion, "2.0"},
        LineCase{"UnknownLongOption", {"--simulat"}, Action::Refuse, "Unknown option 'simulat'"},
        LineCase{"UnknownShortOption", {"-x"}, Action::Refuse, "Unknown option 'x'"},
        LineCase{"StrayArgument", {"film.jpg"}, Action::Refuse, "unexpected argument 'film.jpg'"},
        LineCase{"MalformedItem", {"--simulate=model=fifth"}, Action::Refuse, "model=fifth"},
        LineCase{"MalformedSeparateItems", {"--simulate", "fps=0"}, Action::Refuse, "fps=0"},
        LineCase{"HelpNamesTheBackends", {"--help"}, Action::ShowHelp, "--backend=B"},
        LineCase{"UnknownBackend", {"--backend=libuvc"}, Action::Refuse, "--backend takes auto, v4l2 or usb"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// Each row also checks the values that its list leaves out: "model=first" alone must keep the
// holder inserted, and "holder=out" alone must keep the second model. The same defaults hold when
// nothing is simulated.
TEST(CommandLineSimulate, TakesItsListInEitherSpellingOrNone)
{
    struct {
        QStringList arguments;
        bool simulate;
        SimModel model;
        bool holderInserted;
    } cases[] = {
        {{}, false, SimModel::SecondModel, true},
        {{"--simulate"}, true, SimModel::SecondModel, true},
        {{"--simulate=model=third,holder=out"}, true, SimModel::ThirdModel, false},
        {{"--simulate", "model=first"}, true, SimModel::FirstModel, true},
        // A bare --simulate before another option takes no list.
        {{"--simulate", "--simulate=holder=out"}, true, SimModel::SecondModel, false},
    };
    for (const auto& c : cases) {
        const ProgramCommandLine result = ParseProgramCommandLine(QStringList{"vistrel"} + c.arguments);
        // Stops at the first line that isn't accepted, because the device settings of a refused
        // line would tell nothing.
        ASSERT_EQ(result.What, Action::Run) << c.arguments.join(' ').toStdString() << result.Text;
        EXPECT_EQ(result.Devices.Simulate, c.simulate) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(result.Devices.Devices.Scanner.Model, c.model) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(result.Devices.Devices.Scanner.HolderInserted, c.holderInserted) << c.arguments.join(' ').toStdString();
    }
}

// Without the option the choice is "auto", the same value as when it is asked for by name.
TEST(CommandLineBackend, ChoosesHowTheScannerIsDriven)
{
    EXPECT_EQ(ParseProgramCommandLine({"vistrel"}).Devices.Backend, "auto");
    for (const char* b : {"auto", "v4l2", "usb"}) {
        const ProgramCommandLine result = ParseProgramCommandLine({"vistrel", QString("--backend=") + b});
        ASSERT_EQ(result.What, Action::Run) << result.Text;
        EXPECT_EQ(result.Devices.Backend, b);
    }
}

// Toolkit options are recognised with one dash or two, and with a value attached by "=". A bare
// value such as "offscreen" is not an option itself, and an unknown "-x" stays ours to refuse.
TEST(CommandLineToolkit, ItsOptionsAreToldFromOurs)
{
    for (const char* a : {"-platform", "--platform", "-style=fusion", "-reverse", "-qwindowgeometry"})
        EXPECT_TRUE(MayBeToolkitOption(a)) << a;
    for (const char* a : {"--simulate", "--bogus", "offscreen", "-x", "--help"})
        EXPECT_FALSE(MayBeToolkitOption(a)) << a;
}

#ifdef VISTREL_EXECUTABLE
// The executable itself: answers without a display, and refuses with exit code 2.
TEST(CommandLineProgram, AnswersWithoutADisplayAndRefusesWithCode2)
{
    struct {
        QStringList arguments;
        int exitCode;
        const char* out;
        const char* err;
    } cases[] = {
        {{"--help"}, 0, "Usage: vistrel", ""},
        {{"--version"}, 0, "2.0", ""},
        {{"--bogus"}, 2, "", "Unknown option 'bogus'"},
        {{"-platform", "offscreen", "--simulate=model=fifth"}, 2, "", "model=fifth"},
    };
    for (const auto& c : cases) {
        QProcess process;
        // The child would otherwise inherit the offscreen platform that the test program sets for
        // itself, and the run would not show that these answers need no display.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("QT_QPA_PLATFORM");
        process.setProcessEnvironment(environment);
        process.start(VISTREL_EXECUTABLE, c.arguments);
        // A program that went on to open its window instead of answering would not end, so the
        // wait is limited to 30 seconds.
        ASSERT_TRUE(process.waitForFinished(30000)) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.exitCode) << c.arguments.join(' ').toStdString();
        // An empty expected text is contained in any output, so such a row checks only the other
        // stream.
        EXPECT_TRUE(process.readAllStandardOutput().contains(c.out)) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(process.readAllStandardError().contains(c.err)) << c.arguments.join(' ').toStdString();
    }
}
#endif

}  // namespace
