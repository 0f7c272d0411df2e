// vistrel: the scanner's desktop front end.
#include "app/VistrelApp.h"

int main(int argc, char** argv)
{
    CVistrelApp app(argc, argv);
    return app.Run();
}
