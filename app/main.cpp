// vistrel: the scanner's desktop front end.
//
//   vistrel [--simulate[=OPTIONS]] [toolkit options]
#include <cstdio>
#include <memory>
#include <string>

#include "app/DeviceOpening.h"
#include "app/VistrelApp.h"

int main(int argc, char** argv)
{
    // The toolkit takes its own options out of the arguments first.
    CVistrelApp app(argc, argv);
    SimCommandLine commandLine;
    std::string error;
    if (!ParseDeviceCommandLine(argc, argv, commandLine, &error)) {
        std::fprintf(stderr, "vistrel: %s\n", error.c_str());
        return 2;
    }
    app.Session = std::make_shared<CDeviceSession>(commandLine);
    return app.Run();
}
