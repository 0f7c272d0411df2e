/*
 * Turns the program's arguments into one result: run, show help, show the version, or refuse. A
 * bare --simulate is first given an empty value, Qt's parser then reads the line, and the outcome
 * is settled in a fixed order in which the first case that applies returns. The device settings
 * are filled by ParseSimulateArguments and the backend choice is written over them last. Texts are
 * handed back to the caller, not printed here.
 */
#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include "resources/StringTable.h"

namespace {

// The version the About box shows.
constexpr const char* ProgramVersion = VISTREL_VERSION;  // the project's version, from the build

// Drops the directories, so "/usr/bin/vistrel" gives "vistrel". An empty list, an empty first
// argument or a path ending in a slash leaves no name, and the fixed one is used.
QString ProgramName(const QStringList& arguments)
{
    const QString name = arguments.isEmpty() ? QString() : QFileInfo(arguments.first()).fileName();
    return name.isEmpty() ? QStringLiteral("vistrel") : name;
}

// Plain text, not derived from the parser: an option or backend changed in
// ParseProgramCommandLine, or an item changed in ParseSimulateArguments, has to be changed here by
// hand too.
std::string HelpText(const QString& program)
{
    const std::string name = program.toStdString();
    return "Usage: " + name +
        " [--simulate[=ITEMS]] [--backend=auto|v4l2|usb] [toolkit options]\n"
        "The desktop front end of a film and photo scanner: live view, snapshots, saving as JPEG.\n"
        "\n"
        "Options:\n"
        "  -h, --help             show this help and exit\n"
        "  -v, --version          show the version and exit\n"
        "      --simulate[=ITEMS] offer simulated cameras instead of the system's (also\n"
        "                         --simulate ITEMS); ITEMS is a comma-separated list of:\n"
        "    model=first|second|third|other   the scanner model; 'other' is a plain camera\n"
        "    mode=0|1|2                       the still mode the device reports: 1 or 2 (first),\n"
        "                                     0 (second, third)\n"
        "    holder=in|out                    the backlight holder at start\n"
        "    film=negative|slide|bw           what lies in the holder\n"
        "    print=photo|card                 what lies on the glass\n"
        "    node2                            extension unit also on node 2\n"
        "    no-vendor-sets                   no vendor property sets\n"
        "    auto-brightness                  automatic brightness\n"
        "    fps=N                            preview frame rate (1-60)\n"
        "    noise=N                          sensor noise in the raw stills, in levels (0-32; 0: none)\n"
        "    cameras=A+B+...                  the device list: scanner, other or gap (at most 16)\n"
        "    faults=F+F+...                   failing routes: xu-set, xu-get, xu-node1, vendor-set1,\n"
        "                                     vendor-set2, no-ks-control, no-ks-property-set,\n"
        "                                     no-proc-amp\n"
        "    drop-frames=N, corrupt-frames=N  the first N preview frames are dropped / corrupt (0-1000)\n"
        "    via=v4l2|usb|direct              v4l2: reach the cameras through the V4L2 backend, on a\n"
        "                                     fake UVC driver (Ctrl+U unplugs and plugs in again);\n"
        "                                     usb: through the program's own USB driver, on a fake\n"
        "                                     bus, the raw still sizes being still images only\n"
        "      --backend=B        how the scanner is driven: auto (the default: the kernel's video\n"
        "                         driver, unless a still size is out of its reach), v4l2, or usb\n"
        "                         (the program's own USB driver)\n"
        "\n"
        "The toolkit's own options (-platform NAME, -style NAME, -reverse, ...) are accepted as well.\n"
        "\n"
        "Keys in the window: Space or Ctrl+T snapshot, Ctrl+S save, Delete delete, Ctrl+M mirror,\n"
        "Ctrl+R rotate, Ctrl+Shift+P RAW property page, Ctrl+H simulated holder in/out (--simulate).\n"
        "\n"
        "Exit status: 0 when the window was closed, 2 for a command line that was refused.\n";
}

// The reason is given without a final stop or newline. Program "vistrel" with reason "unexpected
// argument 'x'" gives "vistrel: unexpected argument 'x'", then the hint on a second line.
ProgramCommandLine Refusal(const QString& program, const std::string& reason)
{
    ProgramCommandLine result;
    result.What = ProgramCommandLine::Action::Refuse;
    const std::string name = program.toStdString();
    result.Text = name + ": " + reason + "\nTry '" + name + " --help' for more information.\n";
    return result;
}

}  // namespace

std::string ProgramVersionText()
{
    return "vistrel (" + LoadStringResource(IDS_APP_TITLE) + ") " + ProgramVersion + "\n";
}

std::string ProgramNameAndVersion()
{
    return LoadStringResource(IDS_APP_TITLE) + " " + ProgramVersion;
}

// Compares the whole name before any "=", case included: "--style=fusion" and "-style" match,
// "style" and "-Style" do not. A value passed as its own argument, as in "-style fusion", is not
// recognised by itself.
bool MayBeToolkitOption(const QString& argument)
{
    // The options the toolkit documents for every platform and for X11, with one dash or two.
    static const QStringList names = {
        "platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger", "qwindowgeometry",
        "qwindowicon", "qwindowtitle", "reverse", "session", "style", "stylesheet", "widgetcount",
        "display", "geometry", "title", "name", "visual", "ncols", "cmap", "im", "nograb", "dograb",
        "testability", "fontengine", "dialogs", "darkmode"};
    QString name = argument;
    // Two dashes are tested first, because "--style" also starts with one dash and would be cut to
    // "-style", which the table lacks.
    if (name.startsWith("--"))
        name.remove(0, 2);
    else if (name.startsWith('-'))
        name.remove(0, 1);
    else
        return false;
    return names.contains(name.section('=', 0, 0));
}

QStringList ArgumentList(int argc, char** argv)
{
    // A null entry becomes an empty string rather than being skipped, so list positions stay equal
    // to those in argv.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i] != nullptr ? argv[i] : "");
    return arguments;
}

ProgramCommandLine ParseProgramCommandLine(const QStringList& arguments)
{
    const QString program = ProgramName(arguments);
    // --simulate takes its list optionally; the parser wants a value, so a bare one (at the end,
    // or before another option) is given the empty list.
    QStringList line;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // Entry 0 is the program's name and is left alone. "--simulate --backend=usb" becomes
        // "--simulate= --backend=usb", while "--simulate film=slide" stays two arguments.
        const bool bare = i > 0 && a == QLatin1String("--simulate");
        const bool followedByValue = i + 1 < arguments.size() && !arguments[i + 1].startsWith('-');
        line << (bare && !followedByValue ? QStringLiteral("--simulate=") : a);
    }
    // The parser takes the first entry as the program's name, so the line must hold at least that.
    if (line.isEmpty())
        line << program;

    QCommandLineParser parser;
    // Options after a stray argument still count, so "vistrel x --help" shows the help instead of
    // refusing x.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption help(QStringList{"h", "help"});
    const QCommandLineOption version(QStringList{"v", "version"});
    // The value name is what makes an option take a value. The description is empty because
    // HelpText supplies the help.
    const QCommandLineOption simulate("simulate", QString(), "ITEMS");
    const QCommandLineOption backend("backend", QString(), "B");
    parser.addOptions({help, version, simulate, backend});
    // Unlike process(), parse() reports an error without ending the program, so the failure can
    // wait until help and version have been answered.
    const bool parsed = parser.parse(line);

    ProgramCommandLine result;
    if (parser.isSet(help)) {
        result.What = ProgramCommandLine::Action::ShowHelp;
        result.Text = HelpText(program);
        return result;
    }
    if (parser.isSet(version)) {
        result.What = ProgramCommandLine::Action::ShowVersion;
        result.Text = ProgramVersionText();
        return result;
    }
    if (!parsed)
        return Refusal(program, parser.errorText().toStdString());
    if (!parser.positionalArguments().isEmpty())
        return Refusal(program, "unexpected argument '" + parser.positionalArguments().first().toStdString() + "'");

    std::vector<std::string> simulated;
    // A repeated --simulate yields one entry for each use, in order.
    for (const QString& items : parser.values(simulate))
        simulated.push_back("--simulate=" + items.toStdString());
    std::string error;
    if (!ParseSimulateArguments(simulated, result.Devices, &error))
        return Refusal(program, error);
    // Done after ParseSimulateArguments, so this choice stands. If the option is repeated, value()
    // returns the last one, and only that is checked.
    if (parser.isSet(backend)) {
        const std::string b = parser.value(backend).toStdString();
        if (b != "auto" && b != "v4l2" && b != "usb")
            return Refusal(program, "--backend takes auto, v4l2 or usb, not '" + b + "'");
        result.Devices.Backend = b;
    }
    return result;
}
