#include "main/Application.h"

#include <QApplication>
#include <QSettings>

#include "batch/ErrorBoxText.h"
#include "batch/ReadableNames.h"
#include "main/Dialogs.h"

namespace tarnvell {

void keepNoSettings() {
    // A folder below a file can never be made, even by root: every attempt to store fails, silently.
    const QString nowhere = QStringLiteral("/dev/null/tarnvell-keeps-no-settings");
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, nowhere);
}

void showApplicationError(const std::string& message, const std::string& cause, QWidget* owner) {
    // A file name in the message that is not UTF-8 is shown as the job list shows it.
    dialogs().showError(owner != nullptr ? owner : QApplication::activeWindow(),
                        QString::fromStdString(batch::readableName(errorBoxText(message, cause))));
}

void runHandler(const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        const FailureText failure = describeFailure(std::current_exception());
        showApplicationError(failure.message, failure.cause);
    }
}

}  // namespace tarnvell
