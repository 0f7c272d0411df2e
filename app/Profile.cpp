/*
 * Reads and writes single text values in the user's INI file; each call opens its own QSettings,
 * so no state is kept here between calls.
 */
#include "app/Profile.h"

#include <QSettings>

#include "resources/UserSettings.h"

QString ProfilePath()
{
    return UserSettingsPath();
}

bool WriteProfileString(const QString& section, const QString& key, const QString& value)
{
    if (!UserSettingsUsable())
        return false;
    QSettings settings(ProfilePath(), QSettings::IniFormat);
    settings.beginGroup(section);
    settings.setValue(key, value);
    settings.endGroup();
    // Writes the file now, so that the status below tells whether that worked.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

QString ReadProfileString(const QString& section, const QString& key)
{
    if (!UserSettingsUsable())
        return {};
    QSettings settings(ProfilePath(), QSettings::IniFormat);
    return settings.value(section + "/" + key).toString();
}
