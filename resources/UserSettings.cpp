/*
 * Stores signed 32-bit values in an INI file, opening it afresh on each call and only after
 * checking what is at its path.
 */
#include "resources/UserSettings.h"

#include <sys/stat.h>

#include <QSettings>
#include <cerrno>
#include <QStandardPaths>

namespace {

QString GroupOf(QString key)
{
    // QSettings separates nested groups with a slash, so "A\B" becomes "A/B".
    return key.replace('\\', '/');
}

}  // namespace

QString UserSettingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/vistrel-tool.ini";
}

bool UserSettingsUsable()
{
    struct stat st;
    const QByteArray path = UserSettingsPath().toLocal8Bit();
    // A missing file is usable because a write creates it; any other stat failure refuses access.
    if (::stat(path.constData(), &st) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode) && st.st_size <= (1 << 20);
}

bool WriteUserDword(const QString& key, const QString& name, qint32 value)
{
    if (!UserSettingsUsable())
        return false;
    QSettings settings(UserSettingsPath(), QSettings::IniFormat);
    settings.beginGroup(GroupOf(key));
    settings.setValue(name, value);
    settings.endGroup();
    // Forces the write now, so that status reports its outcome.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

qint32 ReadUserDword(const QString& key, const QString& name, qint32 fallback)
{
    if (!UserSettingsUsable())
        return fallback;
    QSettings settings(UserSettingsPath(), QSettings::IniFormat);
    bool ok = false;
    // A missing or non-numeric value leaves ok false, which selects the fallback.
    const qint32 value = settings.value(GroupOf(key) + "/" + name).toInt(&ok);
    return ok ? value : fallback;
}
