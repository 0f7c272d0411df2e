// The per-user profile: one INI file under the user's configuration directory, with the
// sections and keys the program writes. User-interface thread.
#pragma once

#include <QString>

// The file the profile lives in.
QString ProfilePath();

// Writes value under section/key; false when the file could not be written.
bool WriteProfileString(const QString& section, const QString& key, const QString& value);

// Reads section/key; empty when it is not there or the file cannot be read.
QString ReadProfileString(const QString& section, const QString& key);
