// The program's own command line, read the way Linux programs read theirs:
//
//   vistrel [--simulate[=ITEMS]] [toolkit options]
//   vistrel --help | --version
//
// The toolkit's options (-platform, -style, ...) are taken out of the arguments by the
// application object before this parser sees them; everything that is left must be ours. Any
// thread; no window is needed, so --help and --version also answer without a display.
#pragma once

#include <QStringList>
#include <string>

#include "platform/sim/SimDeviceProvider.h"

// Exit code of a command line that was refused.
constexpr int CommandLineUsageError = 2;

struct ProgramCommandLine {
    enum class Action { Run, ShowHelp, ShowVersion, Refuse };
    Action What = Action::Run;
    // The help or version text (for standard output), or the refusal (for standard error).
    std::string Text;
    // The cameras to offer (Run only).
    SimCommandLine Devices;
};

// Reads arguments[0] (the program) and the options after it. --help and --version answer
// whatever else the line holds; otherwise an unknown option, a stray argument or a malformed
// --simulate list is refused with a message naming it.
ProgramCommandLine ParseProgramCommandLine(const QStringList& arguments);

// Whether an argument may be one of the toolkit's own options (-platform, --style, ...), which
// only the application object takes out.
bool MayBeToolkitOption(const QString& argument);

// The arguments as the C runtime hands them over.
QStringList ArgumentList(int argc, char** argv);

// "vistrel (Vistrel Tool) 2.0"
std::string ProgramVersionText();
// "Vistrel Tool 2.0": what the saved files name as their program.
std::string ProgramNameAndVersion();
