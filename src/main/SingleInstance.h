#pragma once

#include <QByteArray>
#include <QList>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>

// One window a user and display: a second `tarnvell FILE...` hands its files to the window already open
// and ends, as desktop programs do with "Open with". The window listens on a local socket that only its
// user can reach, and takes nothing from a peer of another user.
namespace tarnvell {

class TMainForm;

// The files named on the command line once Qt has taken its own options out of it, as the bytes of their
// names, each made absolute against the current folder (plainly joined, nothing resolved), so that a window
// with another current folder finds them.
QList<QByteArray> commandLineFiles(int argc, char* argv[]);

// Where the window of this user on this display listens: "tarnvell-DISPLAY" in $XDG_RUNTIME_DIR, or where
// that is not set in the user's own folder "/tmp/tarnvell-UID" (ownSocketFolder); empty when there is no
// such folder, and the window then neither listens nor hands files over. DISPLAY is the X display without
// its screen (":0"), the Wayland display, or the Qt platform's name where there is neither.
QString instanceSocketPath();

// The folder of this user's own below `parent` (a folder that every user may write to, as /tmp), for the
// socket: `parent`/tarnvell-UID, made with mode 0700 when it is missing. Empty when what is at that name is
// not such a folder: a symbolic link (never followed), a file, a folder of another user, or one that others
// may enter.
QString ownSocketFolder(const QString& parent);

// The listening side, in the window.
class InstanceServer : public QObject {
    Q_OBJECT
public:
    explicit InstanceServer(QString path, QObject* parent = nullptr);

    // Claims the path: true when this window now listens there. False when another window of the user
    // listens there already, or when the path cannot be claimed (a file of another user's there); the
    // window then starts all the same, without listening. A socket left by a window that has gone (one
    // that no longer takes connections) is removed and taken over. The socket is created at the path
    // itself, never renamed over it, so that a window that is open keeps its socket; it is then made
    // accessible to the user only.
    bool listen();
    const QString& path() const { return path_; }

    // Whether the window takes files now. A hand-over it refuses is answered so: the second start then
    // opens a window of its own with its files. Without it every hand-over is taken.
    void setTakesFiles(std::function<bool()> takes) { takesFiles_ = std::move(takes); }

signals:
    // Files handed over by a second start of the program, as their names' bytes, emitted as the second
    // start is told that they are taken. A receiver keeps them and shows nothing modal from here.
    void filesArrived(const QList<QByteArray>& files);
    // A second start's files were refused (setTakesFiles).
    void filesRefused();
    // A peer of another user connected and was closed unheard.
    void peerRefused();

private:
    void takeConnections();

    QString path_;
    QLocalServer server_;
    std::function<bool()> takesFiles_;
};

// Hands the files to the window listening at the path; true once that window has taken them. False when no
// window listens there, when the one that does is another user's or refuses them (it is closing), or when it
// does not answer within ten seconds.
bool handOver(const QString& path, const QList<QByteArray>& files);

// The message that hands the files over, as handOver sends it.
QByteArray handOverMessage(const QList<QByteArray>& files);

// The window takes the files that arrive as files from outside (as openFiles takes the command line's) and
// comes to the front. Files that arrive during a run wait for its end: the rows do not change under a run.
// A window that is closing takes none (TMainForm::takesFiles).
void takeArrivals(InstanceServer& server, TMainForm& window);

}  // namespace tarnvell
