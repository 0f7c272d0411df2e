// The per-user profile: one INI file under the user's configuration directory, with the
// sections and keys the program writes (never read back at start). User-interface thread.
#pragma once

#include <QString>

// The file the profile lives in.
QString ProfilePath();

// Writes value under section/key; false when the file could not be written.
bool WriteProfileString(const QString& section, const QString& key, const QString& value);

// Reads section/key (tests and tools; the program itself does not read it back).
QString ReadProfileString(const QString& section, const QString& key);
