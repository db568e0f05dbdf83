#include "main/Notifier.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVariantMap>

#include "main/ProgramIcon.h"

namespace tarnvell {

namespace {

constexpr int kShownFor = 10000;  // milliseconds a notification or a tray message stays

// The tray's message, from an icon shown for as long as the message, where the desktop has a tray.
void trayMessage(const QString& title, const QString& text) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    static QPointer<QSystemTrayIcon> icon;
    if (icon == nullptr) icon = new QSystemTrayIcon(programIcon(), qApp);
    icon->show();
    icon->showMessage(title, text, QSystemTrayIcon::Information, kShownFor);
    QTimer::singleShot(kShownFor, icon, [] {
        if (icon != nullptr) icon->hide();
    });
}

class DesktopNotifier final : public Notifier {
public:
    // The call does not wait for the service: its answer comes through the event loop, and an error (no
    // service, a bus that refuses) sends the word to the tray instead.
    void notify(const QString& title, const QString& text) override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            trayMessage(title, text);
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
        call << QApplication::applicationName() << 0U << QStringLiteral("tarnvell") << title << text
             << QStringList() << QVariantMap() << kShownFor;
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), qApp);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, qApp, [watcher, title, text] {
            if (watcher->isError()) trayMessage(title, text);
            watcher->deleteLater();
        });
    }

    void alert(QWidget* window) override { QApplication::alert(window); }
};

DesktopNotifier desktopNotifier;
Notifier* installed = nullptr;

}  // namespace

Notifier& notifier() {
    return installed != nullptr ? *installed : desktopNotifier;
}

void installNotifier(Notifier* replacement) {
    installed = replacement;
}

}  // namespace tarnvell
