#pragma once

#include <QString>

class QWidget;

namespace tarnvell {

// How the window reaches a user who is working in another window: a desktop notification, and the taskbar
// entry asking for attention. The real one uses the desktop's services; tests install one that records.
class Notifier {
public:
    virtual ~Notifier() = default;

    // A desktop notification: the freedesktop notification service over the session's D-Bus, or where no
    // such service answers, a message from an icon in the system tray; nothing when neither is there.
    virtual void notify(const QString& title, const QString& text) = 0;
    // The window's taskbar entry asks for attention (QApplication::alert), until the window is activated.
    virtual void alert(QWidget* window) = 0;
};

// The notifier in use: the desktop's unless another was installed.
Notifier& notifier();
// Installs another notifier (the caller keeps ownership); nullptr brings back the desktop's.
void installNotifier(Notifier* replacement);

}  // namespace tarnvell
