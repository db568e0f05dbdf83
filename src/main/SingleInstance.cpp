#include "main/SingleInstance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocalSocket>
#include <QPointer>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "main/MainForm.h"

namespace tarnvell {

namespace {

constexpr quint32 kMagic = 0x54564f31;           // "TVO1": a hand-over of this program, first version
constexpr qsizetype kLongestMessage = 64 << 20;  // far beyond any command line
constexpr int kAnswerWait = 10000;               // milliseconds a second start waits for the window
constexpr char kTaken = 'y';                     // the window's answer once it has the files
constexpr char kRefused = 'n';                   // the window's answer when it is closing

// The Qt platform's display, without an X screen number, in characters fit for a file name.
QString displayName() {
    const QString platform = QGuiApplication::platformName();
    QString display;
    if (platform.startsWith(QLatin1String("wayland"))) {
        display = qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
    } else if (platform == QLatin1String("xcb")) {
        display = qEnvironmentVariable("DISPLAY");
        const qsizetype colon = display.lastIndexOf(':');
        const qsizetype dot = display.indexOf('.', colon + 1);
        if (colon >= 0 && dot > colon) display.truncate(dot);
    }
    if (display.isEmpty()) display = platform;
    for (QChar& c : display)
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != '.' && c != ':' && c != '-' && c != '_')
            c = '_';
    return display;
}

// Whether the process at the other end of a connected local socket runs as this process's user.
bool peerIsThisUser(qintptr descriptor) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
           credentials.uid == ::geteuid();
}

// The address of a local socket at the path; false when the path does not fit in one.
bool addressOf(const QByteArray& path, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || static_cast<std::size_t>(path.size()) >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    return true;
}

// Whether something takes connections at the path.
bool someoneListensAt(const QByteArray& path) {
    sockaddr_un address;
    if (!addressOf(path, address)) return false;
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    const bool connected = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return connected;
}

// Removes a socket that a window of this user left behind; false for anything else at the path.
bool removeLeftSocket(const QByteArray& path) {
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0) return errno == ENOENT;
    if (!S_ISSOCK(status.st_mode) || status.st_uid != ::geteuid()) return false;
    return ::unlink(path.constData()) == 0 || errno == ENOENT;
}

enum class Reading { Incomplete, Invalid, Complete };

// Reads a whole hand-over message: its length (4 bytes, big-endian), then the magic number and the names.
Reading readMessage(const QByteArray& received, QList<QByteArray>& files) {
    if (received.size() < 4) return Reading::Incomplete;
    const quint32 length = qFromBigEndian<quint32>(received.constData());
    if (length > kLongestMessage) return Reading::Invalid;
    if (received.size() < 4 + static_cast<qsizetype>(length)) return Reading::Incomplete;
    if (received.size() > 4 + static_cast<qsizetype>(length)) return Reading::Invalid;
    QDataStream in(received.sliced(4));
    quint32 magic = 0;
    in >> magic >> files;
    if (in.status() != QDataStream::Ok || magic != kMagic || !in.atEnd()) return Reading::Invalid;
    return Reading::Complete;
}

// Brings the window to the front, as the user would expect of a window that has just taken their files.
void bringToFront(QWidget& window) {
    if (window.isMinimized()) window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

// The files that arrived, handed to the window as they come; the window adds them once this handler is done,
// or at the end of a run under way. Each hand-over is taken on its own, as one start's files arrive
// together.
class ArrivalDesk : public QObject {
public:
    explicit ArrivalDesk(TMainForm& window) : QObject(&window), window_(window) {}

    void take(const QList<QByteArray>& files) {
        bringToFront(window_);
        std::vector<std::string> names;
        for (const QByteArray& file : files)
            names.push_back(file.toStdString());
        window_.takeHandedOverFiles(std::move(names));
    }

private:
    TMainForm& window_;
};

}  // namespace

QList<QByteArray> commandLineFiles(int argc, char* argv[]) {
    std::string folder;
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    if (!error) folder = current.native();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    QList<QByteArray> files;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        files << (argument.startsWith('/') ? argument : QByteArray::fromStdString(folder) + argument);
    }
    return files;
}

QString ownSocketFolder(const QString& parent) {
    const QByteArray folder = QFile::encodeName(parent) + "/tarnvell-" + QByteArray::number(::geteuid());
    // mkdir makes nothing where a link stands; lstat then looks at what is at the name itself.
    if (::mkdir(folder.constData(), S_IRWXU) != 0 && errno != EEXIST) return {};
    struct stat info {};
    if (::lstat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return {};
    return QFile::decodeName(folder);
}

QString instanceSocketPath() {
    const QString name = QStringLiteral("tarnvell-") + displayName();
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/') && QFileInfo(runtime).isDir()) return runtime + '/' + name;
    const QString folder = ownSocketFolder(QStringLiteral("/tmp"));
    return folder.isEmpty() ? QString() : folder + '/' + name;
}

InstanceServer::InstanceServer(QString path, QObject* parent) : QObject(parent), path_(std::move(path)) {
    connect(&server_, &QLocalServer::newConnection, this, &InstanceServer::takeConnections);
}

bool InstanceServer::listen() {
    const QByteArray path = QFile::encodeName(path_);
    sockaddr_un address;
    if (!addressOf(path, address)) return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (socket < 0) return false;
        if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            // Until this, the socket has the permissions the umask leaves; a peer of another user that
            // connects in between is refused by its credentials.
            if (::chmod(path.constData(), S_IRWXU) == 0 && ::listen(socket, SOMAXCONN) == 0 &&
                server_.listen(socket))
                return true;
            ::unlink(path.constData());
            ::close(socket);
            return false;
        }
        const int error = errno;
        ::close(socket);
        if (error != EADDRINUSE || someoneListensAt(path) || !removeLeftSocket(path)) return false;
    }
    return false;
}

void InstanceServer::takeConnections() {
    while (QLocalSocket* peer = server_.nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        if (!peerIsThisUser(peer->socketDescriptor())) {
            peer->abort();
            peer->deleteLater();
            emit peerRefused();
            continue;
        }
        auto received = std::make_shared<QByteArray>();
        connect(peer, &QLocalSocket::readyRead, this, [this, peer, received] {
            received->append(peer->readAll());
            QList<QByteArray> files;
            switch (readMessage(*received, files)) {
            case Reading::Incomplete:
                return;
            case Reading::Invalid:
                peer->abort();
                peer->deleteLater();
                return;
            case Reading::Complete: {
                // The answer and the files go together, so that no file is answered as taken by a
                // window that then closes without it.
                const bool taken = !takesFiles_ || takesFiles_();
                peer->write(taken ? &kTaken : &kRefused, 1);
                peer->disconnectFromServer();
                if (taken)
                    emit filesArrived(files);
                else
                    emit filesRefused();
                return;
            }
            }
        });
    }
}

QByteArray handOverMessage(const QList<QByteArray>& files) {
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out << kMagic << files;
    QByteArray message(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(body.size()), message.data());
    return message + body;
}

bool handOver(const QString& path, const QList<QByteArray>& files) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(kAnswerWait)) return false;
    // A window of another user (a socket put in place of ours in a shared folder) learns nothing.
    if (!peerIsThisUser(socket.socketDescriptor())) return false;
    socket.write(handOverMessage(files));
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(kAnswerWait)) return false;
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(kAnswerWait)) return false;
    char answer = 0;
    return socket.read(&answer, 1) == 1 && answer == kTaken;
}

void takeArrivals(InstanceServer& server, TMainForm& window) {
    server.setTakesFiles(
        [form = QPointer<TMainForm>(&window)] { return form != nullptr && form->takesFiles(); });
    auto* desk = new ArrivalDesk(window);
    QObject::connect(&server, &InstanceServer::filesArrived, desk,
                     [desk](const QList<QByteArray>& files) { desk->take(files); });
}

}  // namespace tarnvell
