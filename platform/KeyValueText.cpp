/*
 * Parses line-based key = value text. ReadKeyValueLines cuts the comment, trims, splits and passes
 * each pair to the callback, and the first problem ends the run with a numbered message from
 * LineError.
 */
#include "platform/KeyValueText.h"

#include <sstream>

std::string TrimBlanks(const std::string& s)
{
    const auto a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return "";
    // A non-blank character exists here, so the second search succeeds too. For "  ab " the first
    // index is 2 and the last 3, giving a length of 2.
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

std::string LineError(int line, const std::string& why)
{
    return "line " + std::to_string(line) + ": " + why;
}

bool ReadKeyValueLines(const std::string& text,
                       const std::function<std::string(const std::string& key, const std::string& value)>& take,
                       std::string* error, int* lines)
{
    std::istringstream in(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        if (error != nullptr)
            *error = LineError(number, why);
        if (lines != nullptr)
            *lines = number;
        return false;
    };
    while (std::getline(in, line)) {
        // Counted before blank and comment lines are skipped, so the number matches what an editor
        // shows.
        ++number;
        // The cut comes before the split, so a value can never contain "#".
        if (const auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        line = TrimBlanks(line);
        if (line.empty())
            continue;
        // The first "=" splits: "k = a=b" gives key "k" and value "a=b". An empty key or value is
        // still passed to take, which has to judge it.
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            return fail("expected key = value");
        const std::string why = take(TrimBlanks(line.substr(0, eq)), TrimBlanks(line.substr(eq + 1)));
        if (!why.empty())
            return fail(why);
    }
    if (lines != nullptr)
        *lines = number;
    return true;
}
