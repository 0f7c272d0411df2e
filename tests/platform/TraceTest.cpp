/*
 * Checks that Trace formats like printf, adds no line break of its own, and that an empty sink
 * stops delivery.
 */
#include <gtest/gtest.h>

#include "platform/Trace.h"

TEST(Trace, SinkReceivesFormattedLinesAndCanBeRemoved)
{
    std::string seen;
    SetTraceSink([&](const std::string& s) { seen += s; });
    Trace("hr = %x", 0x80004005u);
    Trace("ReadFromASIC=>\n");
    SetTraceSink({});
    Trace("not captured");
    EXPECT_EQ(seen, "hr = 80004005ReadFromASIC=>\n");
}
