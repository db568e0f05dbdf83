/*
 * Saves the window's choices to an INI file and reads them back, both through the keys below. The
 * type is stored as its text, which conversionTypeFromText must recognise on the next read. A
 * choice that is not written reads back as its default.
 */
#include "main/RememberedChoices.h"

#include <QDir>
#include <QFile>
#include <QSettings>

namespace tarnvell {

namespace {

// The keys of the file, in its group [window].
constexpr const char* kTypeKey = "window/type";  // the type's text, as the type box shows it
constexpr const char* kQualityKey = "window/quality";
constexpr const char* kSourceFolderKey = "window/sourceFolder";
constexpr const char* kTargetFolderKey = "window/targetFolder";

}  // namespace

QString choicesFile() {
    QString folder = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Unset gives an empty string, which has no leading slash, so unset and relative values share
    // the fallback.
    if (!folder.startsWith('/')) folder = QDir::homePath() + QStringLiteral("/.config");
    return folder + QStringLiteral("/tarnvell.conf");
}

RememberedChoices readChoices(const QString& file) {
    RememberedChoices choices;
    const QSettings settings(file, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) return choices;
    choices.type = conversionTypeFromText(settings.value(kTypeKey).toString().toStdString());
    bool number = false;
    const int quality = settings.value(kQualityKey).toString().toInt(&number);
    // Text that is no number clears the flag; such text, 0 and 101 all leave the default of 80.
    if (number && quality >= 1 && quality <= 100) choices.quality = quality;
    choices.sourceFolder = settings.value(kSourceFolderKey).toString();
    choices.targetFolder = settings.value(kTargetFolderKey).toString();
    return choices;
}

bool writeChoices(const QString& file, const RememberedChoices& choices) {
    // The file is the program's own: nothing of a damaged one is kept.
    if (QSettings(file, QSettings::IniFormat).status() == QSettings::FormatError) QFile::remove(file);
    QSettings settings(file, QSettings::IniFormat);
    settings.clear();
    if (choices.type) settings.setValue(kTypeKey, QString::fromUtf8(conversionTypeInfo(*choices.type).text));
    settings.setValue(kQualityKey, choices.quality);
    if (!choices.sourceFolder.isEmpty()) settings.setValue(kSourceFolderKey, choices.sourceFolder);
    if (!choices.targetFolder.isEmpty()) settings.setValue(kTargetFolderKey, choices.targetFolder);
    // Writes out now, so that status() below tells of a failed write; the destructor would write
    // only after the return value is fixed.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

}  // namespace tarnvell
