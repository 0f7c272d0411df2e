// The per-user settings file: one INI file under the user's configuration directory that holds
// what the program writes for later (the profile's save folder, the registry's colour-balance
// steps), under the section and key names the program has always used. Any thread that owns its
// own QSettings object.
#pragma once

#include <QString>

QString UserSettingsPath();
// The file is absent, or a regular file (a link to one counts) of at most 1 MiB. Anything else
// in its place (a FIFO, a device, a folder, a huge file) is neither read nor written: opening it
// could hold the program up for ever. Every reader and writer of the file asks this first.
bool UserSettingsUsable();

// Writes a REG_DWORD-style value: the 32-bit number, kept signed (a DWORD of 0xFFFFFFFA is -6).
// `key` may use backslashes between its parts, as a registry key does. False when the file
// could not be written.
bool WriteUserDword(const QString& key, const QString& name, qint32 value);
// Reads it back (tests and tools; the program itself never does). fallback when absent.
qint32 ReadUserDword(const QString& key, const QString& name, qint32 fallback = 0);
