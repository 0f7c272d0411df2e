/*
 * Turns configuration text into simulated sets and a flag for whether real scanners are searched
 * for. An environment set is parsed directly and ends the load; otherwise the folders are tried in
 * order and the text of the first readable file goes line by line through the same set parser.
 * That parser keeps the test switches for itself and hands the remaining items to the simulator's
 * parser. Errors travel up as text, and the loader adds them to the caller's messages instead of
 * failing.
 */
#include "sane/BackendConfig.h"

#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/KeyValueText.h"
#include "platform/SmallFile.h"

namespace {

// The value of a test switch "name=N" within 0..max; false when `item` is not that switch.
bool TestSwitch(const std::string& item, const char* name, int max, int* value, bool* valid)
{
    const std::string prefix = std::string(name) + "=";
    if (item.compare(0, prefix.size(), prefix) != 0)
        return false;
    // At most six digits are accepted, so atoi cannot overflow an int. With a maximum of 60000,
    // "60001" passes the digit test but fails the range test, and "-1" already fails on its sign.
    const std::string digits = item.substr(prefix.size());
    *valid = !digits.empty() && digits.size() <= 6 && digits.find_first_not_of("0123456789") == std::string::npos;
    if (*valid) {
        const int n = std::atoi(digits.c_str());
        *valid = n <= max;
        if (*valid)
            *value = n;
    }
    // True even for a bad number: the item is still this switch, so the caller must report it
    // rather than pass it on to the simulator.
    return true;
}

}  // namespace

bool ParseSimulatedSet(const std::string& items, SimulatedSet* set, std::string* error)
{
    SimulatedSet parsed;
    parsed.Items = items;
    std::string simulatorItems;
    std::stringstream list(items);
    std::string item;
    while (std::getline(list, item, ',')) {
        bool valid = true;
        if (TestSwitch(item, "still-delay-ms", 60000, &parsed.StillDelayMs, &valid) ||
            TestSwitch(item, "holder-out-after", 100000, &parsed.HolderOutAfter, &valid) ||
            TestSwitch(item, "unplug-at-still", 100000, &parsed.UnplugAtStill, &valid)) {
            if (!valid) {
                if (error)
                    *error = "\"" + item + "\" is not a count it can take";
                return false;
            }
            continue;
        }
        // Rejoins what is left with commas: "a,still-delay-ms=5,b" becomes "a,b".
        simulatorItems += (simulatorItems.empty() ? "" : ",") + item;
    }
    if (!simulatorItems.empty() && !ParseSimDeviceSet(simulatorItems, parsed.Devices, error))
        return false;
    // Checked only after the whole list is read, since via=v4l2 may follow the switch.
    if (parsed.UnplugAtStill > 0 && !parsed.Devices.ViaV4l2) {
        if (error)
            *error = "unplug-at-still needs via=v4l2";
        return false;
    }
    *set = std::move(parsed);
    return true;
}

void ReadBackendConfig(const std::string& text, BackendConfig* config, std::string* messages)
{
    std::stringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        // Counted before blank and comment lines are skipped, so messages give the line's real
        // position in the file.
        ++number;
        const auto hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        line = TrimBlanks(line);
        if (line.empty())
            continue;
        const auto space = line.find_first_of(" \t");
        const std::string keyword = line.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : TrimBlanks(line.substr(space));
        std::string error;
        if (keyword == "simulate") {
            SimulatedSet set;
            if (ParseSimulatedSet(rest, &set, &error)) {
                config->Simulated.push_back(std::move(set));
                continue;
            }
        } else {
            error = "unknown keyword \"" + keyword + "\"";
        }
        if (messages)
            *messages += "vistrel.conf line " + std::to_string(number) + " passed over: " + error + "\n";
    }
}

std::vector<std::string> ConfigFolders(const char* saneConfigDir, const std::string& defaultFolder)
{
    if (saneConfigDir == nullptr || *saneConfigDir == '\0')
        return {defaultFolder};
    std::vector<std::string> folders;
    const std::string value = saneConfigDir;
    std::stringstream parts(value);
    std::string part;
    while (std::getline(parts, part, ':'))
        if (!part.empty())
            folders.push_back(part);
    // getline yields no empty last part for a trailing colon, hence this separate test: "/a:/b:"
    // gives /a, /b and the default folder. The early return above guarantees that back() has a
    // character to read.
    if (value.back() == ':')
        folders.push_back(defaultFolder);
    return folders;
}

BackendConfig LoadBackendConfig(std::string* messages)
{
    BackendConfig config;
    if (const char* items = std::getenv("SANE_VISTREL_SIMULATE")) {
        // Set before parsing, so a set that fails to parse leaves no scanners at all instead of
        // falling back to the plugged-in ones.
        config.Discover = false;
        SimulatedSet set;
        std::string error;
        if (ParseSimulatedSet(items, &set, &error))
            config.Simulated.push_back(std::move(set));
        else if (messages)
            *messages += "SANE_VISTREL_SIMULATE passed over: " + error + "\n";
        return config;
    }
    for (const std::string& folder : ConfigFolders(std::getenv("SANE_CONFIG_DIR"), VISTREL_SANE_CONFIG_DIR)) {
        std::string text;
        SmallFileOptions options;
        options.MaxBytes = 64 * 1024;
        options.FollowLinks = true;  // /etc/sane.d may hold links to the files
        const SmallFileStatus status = ReadSmallFile(AT_FDCWD, folder + "/vistrel.conf", text, options);
        if (status == SmallFileStatus::Missing)
            continue;
        if (status != SmallFileStatus::Ok) {
            if (messages)
                *messages += folder + "/vistrel.conf passed over: " + SmallFileStatusText(status, options) + "\n";
            continue;
        }
        ReadBackendConfig(text, &config, messages);
        // One file that could be read ends the search, even if some of its lines were passed over;
        // later folders are not merged in.
        break;
    }
    return config;
}
