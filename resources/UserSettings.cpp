#include "resources/UserSettings.h"

#include <QSettings>
#include <QStandardPaths>

namespace {

QString GroupOf(QString key)
{
    return key.replace('\\', '/');
}

}  // namespace

QString UserSettingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/vistrel-tool.ini";
}

bool WriteUserDword(const QString& key, const QString& name, qint32 value)
{
    QSettings settings(UserSettingsPath(), QSettings::IniFormat);
    settings.beginGroup(GroupOf(key));
    settings.setValue(name, value);
    settings.endGroup();
    settings.sync();
    return settings.status() == QSettings::NoError;
}

qint32 ReadUserDword(const QString& key, const QString& name, qint32 fallback)
{
    QSettings settings(UserSettingsPath(), QSettings::IniFormat);
    bool ok = false;
    const qint32 value = settings.value(GroupOf(key) + "/" + name).toInt(&ok);
    return ok ? value : fallback;
}
