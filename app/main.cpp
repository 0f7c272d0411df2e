// vistrel: the scanner's desktop front end.
//
//   vistrel [--simulate[=ITEMS]] [toolkit options]
//   vistrel --help | --version
#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/CommandLine.h"
#include "app/DeviceOpening.h"
#include "app/VistrelApp.h"
#include "platform/ProductConfig.h"

namespace {

// Help and version go to standard output with success; a refusal to standard error.
int Answer(const ProgramCommandLine& commandLine)
{
    const bool refused = commandLine.What == ProgramCommandLine::Action::Refuse;
    std::fputs(commandLine.Text.c_str(), refused ? stderr : stdout);
    return refused ? CommandLineUsageError : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // --help, --version and a line that is wrong whatever the toolkit takes out of it need no
    // display, so they are answered before the toolkit starts.
    const QStringList arguments = ArgumentList(argc, argv);
    const ProgramCommandLine early = ParseProgramCommandLine(arguments);
    const bool toolkitOptions = std::any_of(arguments.begin(), arguments.end(), MayBeToolkitOption);
    if (early.What != ProgramCommandLine::Action::Run &&
        (early.What != ProgramCommandLine::Action::Refuse || !toolkitOptions))
        return Answer(early);

    // A real unit's ids and extension unit, before anything looks for the scanner.
    std::string productMessages;
    LoadProductFiles(&productMessages);
    if (!productMessages.empty())
        std::fputs(("vistrel: " + productMessages).c_str(), stderr);

    // The toolkit takes its own options out of the arguments; what is left must be ours.
    CVistrelApp app(argc, argv);
    const ProgramCommandLine commandLine = ParseProgramCommandLine(ArgumentList(argc, argv));
    if (commandLine.What != ProgramCommandLine::Action::Run)
        return Answer(commandLine);
    app.Session = std::make_shared<CScanSession>(commandLine.Devices, CScanSession::StillDelivery::ToWindow);
    return app.Run();
}
