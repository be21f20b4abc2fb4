/*
 * Loads the updater's settings into one CReadConfiguration object shared by the process.
 * GetInstance makes it a child of the application object and forgets it once that object frees it.
 * ReadConfig refills every field on each call from LiveUpdateSetting in the application folder,
 * read through a read-only INI format that keeps each value whole. The language file can then pick
 * a translated product information text.
 */
#include "updater/CReadConfiguration.h"

#include <QCoreApplication>
#include <QDebug>
#include <QIODevice>
#include <QSettings>

#include "updater/LiveUpdateTranslation.h"
#include "platform/LogText.h"
#include "platform/Programs.h"
#include "UpdaterLogging.h"

Q_LOGGING_CATEGORY(lcUpdaterStartup, "velkin.startup")

namespace {

// Reads an INI text as UTF-8 into "key" and "Group/key" entries, each value
// whole: sections "[Name]" ("[General]" holds the top-level keys), lines
// "key=value", comment lines beginning with ";" or "#". A value in double
// quotes loses the quotes.
bool readWholeValueIni(QIODevice& device, QSettings::SettingsMap& map) {
    QString text = QString::fromUtf8(device.readAll());
    // A leading byte order mark would otherwise become part of the first section or key name.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    QString group;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // "[General]" in any letter case maps to the top level, so "[general]" followed by
            // "PID=1" gives the key "PID".
            group = line.mid(1, line.size() - 2).trimmed();
            if (group.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0) group.clear();
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // A line without '=' or starting with '=' has no key and is skipped. Later '=' signs stay
        // in the value, so "Url=a?b=c" gives "a?b=c".
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        QString value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        map.insert(group.isEmpty() ? key : group + QLatin1Char('/') + key, value);
    }
    return true;
}

bool writeNothing(QIODevice&, const QSettings::SettingsMap&) { return false; }

QSettings::Format wholeValueIniFormat() {
    // Registered once per process on the first call; later calls reuse the same format id.
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("ini"), readWholeValueIni, writeNothing);
    return format;
}

}  // namespace

CReadConfiguration::CReadConfiguration(QObject* parent) : QObject(parent) {}

CReadConfiguration* CReadConfiguration::GetInstance() {
    static CReadConfiguration* instance = nullptr;
    if (!instance) {
        instance = new CReadConfiguration(QCoreApplication::instance());
        // Freed with the application object: forget it then.
        connect(instance, &QObject::destroyed, [] { instance = nullptr; });
    }
    return instance;
}

void CReadConfiguration::ReadConfig() {
    const QString app = platform::applicationDir();
    QSettings settings(app + QStringLiteral("/") + QStringLiteral("LiveUpdateSetting"), wholeValueIniFormat());
    m_strPID = settings.value(QStringLiteral("PID"), QString()).toString();
    m_strEXE = settings.value(QStringLiteral("EXE"), QString()).toString();
    m_strPName = settings.value(QStringLiteral("Name"), QString()).toString();
    m_strPInfo = settings.value(QStringLiteral("Info"), QString()).toString();
    m_strTitle = settings.value(QStringLiteral("Title"), QString()).toString();
    m_strUrl = settings.value(QStringLiteral("Url"), QString()).toString();
    // Cleared so that a failed read of the language file leaves no language from an earlier call.
    m_strLanguage.clear();

    QString language;
    if (readLanguageFile(&language)) {
        m_strLanguage = language;
        // With a language, Info is taken from the group entry under the language's name, e.g.
        // "Info/English". A missing entry leaves it empty rather than keeping the top-level Info.
        settings.beginGroup(QStringLiteral("Info"));
        m_strPInfo = settings.value(m_strLanguage, QString()).toString();
        settings.endGroup();
    }
    qCDebug(lcUpdaterStartup).noquote() << "m_strPID =" << platform::quotedLogText(m_strPID)
                                        << "m_strEXE =" << platform::quotedLogText(m_strEXE)
                                        << "m_strPName=" << platform::quotedLogText(m_strPName)
                                        << "m_strPInfo=" << platform::quotedLogText(m_strPInfo);
}
