// One window a user and display: a second start with files hands them to the window that is open.
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "GuiTestSupport.h"
#include "main/ConversionRun.h"
#include "main/JobListView.h"
#include "main/MainForm.h"
#include "main/SingleInstance.h"
#include "main/WindowTexts.h"
#include "support/BmpFileBuilder.h"

using namespace tarnvell;
using namespace tarnvell::test;

namespace {

// A runtime folder of the test's own, in place of the user's, for as long as the fixture lives.
class SingleInstanceTest : public ::testing::Test, public MainFormFixture {
protected:
    SingleInstanceTest() : previousRuntime_(qgetenv("XDG_RUNTIME_DIR")) {
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
    }
    ~SingleInstanceTest() override {
        if (previousRuntime_.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", previousRuntime_);
    }
    QByteArray socketPath() const { return QFile::encodeName(instanceSocketPath()); }
    // A small BMP file in the scratch folder.
    void bmp(const std::string& name) const {
        writeFile(path(name), bmpFile(2, 2, 24, 0, {}, std::vector<std::uint8_t>(16)));
    }

    QTemporaryDir runtime_;

private:
    QByteArray previousRuntime_;
};

// A socket file at the path with nobody listening, as a window that crashed leaves it.
void leaveSocketAt(const QByteArray& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(socket, 1), 0);
    ::close(socket);
}

}  // namespace

TEST_F(SingleInstanceTest, TheSocketLiesInTheRuntimeFolderAndOnlyItsUserReachesIt) {
    InstanceServer server(instanceSocketPath());
    ASSERT_TRUE(server.listen());
    EXPECT_TRUE(server.path().startsWith(runtime_.path() + "/tarnvell-"));
    struct stat status {};
    ASSERT_EQ(::lstat(socketPath().constData(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, static_cast<mode_t>(S_IRWXU));
    EXPECT_EQ(status.st_uid, ::geteuid());
}

// `tarnvell FILE...` with a window open: the files reach that window, as absolute paths made from the second
// start's own folder, and add their rows there; the second start ends without a window of its own.
TEST_F(SingleInstanceTest, ASecondStartHandsItsFilesToTheOpenWindowAndEnds) {
    InstanceServer server(instanceSocketPath());
    ASSERT_TRUE(server.listen());
    takeArrivals(server, *form);
    bmp("a.bmp");
    bmp("b.bmp");

    QProcess second;
    second.setWorkingDirectory(dir.path());
    second.start(TARNVELL_BINARY_DIR "/tarnvell", {"a.bmp", "b.bmp"});
    ASSERT_TRUE(processEventsUntil([&] { return second.state() == QProcess::NotRunning && rowCount() == 2; },
                                   std::chrono::minutes(1)))
        << second.readAllStandardError().toStdString();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(rowTexts(0)[0], dir.path().toStdString() + "/");
    EXPECT_EQ(rowTexts(0)[1], "a.bmp");
    EXPECT_EQ(rowTexts(1)[1], "b.bmp");
    EXPECT_TRUE(form->isVisible());  // brought to the front
}

// A second start's hand-over, on a thread of its own: the window answers from its event loop.
class SecondStart {
public:
    SecondStart(const QString& path, QList<QByteArray> files)
        : thread_([this, path, files] {
              handedOver_ = handOver(path, files);
              done_ = true;
          }) {}
    ~SecondStart() { thread_.join(); }
    bool done() const { return done_; }
    bool handedOver() const { return handedOver_; }

private:
    std::atomic<bool> done_ = false, handedOver_ = false;
    std::thread thread_;
};

// The names travel as the bytes of the file system, whatever their encoding.
TEST_F(SingleInstanceTest, NamesArriveAsTheirBytes) {
    InstanceServer server(instanceSocketPath());
    ASSERT_TRUE(server.listen());
    QSignalSpy arrived(&server, &InstanceServer::filesArrived);
    const QList<QByteArray> files = {"/photos/\xb2\xe2\xca\xd4.bmp", "/photos/plain.bmp", "/a\nb.bmp"};
    SecondStart second(server.path(), files);
    ASSERT_TRUE(
        processEventsUntil([&] { return second.done() && !arrived.isEmpty(); }, std::chrono::minutes(1)));
    EXPECT_TRUE(second.handedOver());
    ASSERT_EQ(arrived.size(), 1);
    EXPECT_EQ(arrived.front().front().value<QList<QByteArray>>(), files);
}

TEST_F(SingleInstanceTest, CommandLineFilesAreMadeAbsoluteFromTheCurrentFolderAsBytes) {
    const QByteArray previous = QFile::encodeName(QDir::currentPath());
    ASSERT_EQ(::chdir(dir.path().toLocal8Bit().constData()), 0);
    const QByteArray here = QFile::encodeName(dir.path());
    char program[] = "tarnvell", relative[] = "sub/a.bmp", absolute[] = "/elsewhere/b.bmp",
         gbk[] = "\xb2\xe2\xca\xd4.bmp";
    char* argv[] = {program, relative, absolute, gbk, nullptr};
    EXPECT_EQ(commandLineFiles(4, argv),
              (QList<QByteArray>{here + "/sub/a.bmp", "/elsewhere/b.bmp", here + "/\xb2\xe2\xca\xd4.bmp"}));
    EXPECT_TRUE(commandLineFiles(1, argv).isEmpty());
    ASSERT_EQ(::chdir(previous.constData()), 0);
}

// While a window listens, a second one (started without files) leaves its socket alone.
TEST_F(SingleInstanceTest, ASecondWindowLeavesTheOpenWindowsSocketAlone) {
    InstanceServer first(instanceSocketPath());
    ASSERT_TRUE(first.listen());
    {
        InstanceServer second(instanceSocketPath());
        EXPECT_FALSE(second.listen());
    }
    QSignalSpy arrived(&first, &InstanceServer::filesArrived);
    SecondStart start(first.path(), {"/a.bmp"});
    ASSERT_TRUE(
        processEventsUntil([&] { return start.done() && !arrived.isEmpty(); }, std::chrono::minutes(1)));
    EXPECT_TRUE(start.handedOver());
}

TEST_F(SingleInstanceTest, ASocketLeftByAWindowThatCrashedIsTakenOver) {
    leaveSocketAt(socketPath());
    {
        SecondStart nobodyThere(instanceSocketPath(), {"/a.bmp"});
        ASSERT_TRUE(processEventsUntil([&] { return nobodyThere.done(); }, std::chrono::minutes(1)));
        EXPECT_FALSE(nobodyThere.handedOver());
    }
    InstanceServer server(instanceSocketPath());
    ASSERT_TRUE(server.listen());
    QSignalSpy arrived(&server, &InstanceServer::filesArrived);
    SecondStart start(server.path(), {"/a.bmp"});
    ASSERT_TRUE(
        processEventsUntil([&] { return start.done() && !arrived.isEmpty(); }, std::chrono::minutes(1)));
    EXPECT_TRUE(start.handedOver());
}

// Something else of the user's at the socket's name is no window's socket: it stays, and the window starts
// without listening.
TEST_F(SingleInstanceTest, AFileAtTheSocketsNameIsLeftAlone) {
    writeFile(socketPath().toStdString(), std::vector<std::uint8_t>{'k', 'e', 'e', 'p'});
    InstanceServer server(instanceSocketPath());
    EXPECT_FALSE(server.listen());
    EXPECT_EQ(readFile(socketPath().toStdString()), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
}

// Files that arrive while rows convert wait for the end of the run; the rows do not change under it.
TEST_F(SingleInstanceTest, FilesThatArriveDuringARunAreAddedWhenItEnds) {
    writeFile(path("big.bmp"),
              bmpFile(1200, 900, 24, 0, {}, std::vector<std::uint8_t>(1200 * 3 * 900, 0x40)));
    QDir(dir.path()).mkdir("out");
    for (int row = 0; row < 20; ++row)
        add(path("big.bmp"), path("out"), "r" + std::to_string(row), 3);
    bmp("late1.bmp");
    bmp("late2.bmp");
    InstanceServer server(instanceSocketPath());
    takeArrivals(server, *form);
    form->ChangeBtn->click();
    ASSERT_TRUE(form->converting());
    emit server.filesArrived({QFile::encodeName(QString::fromStdString(path("late1.bmp"))),
                              QFile::encodeName(QString::fromStdString(path("late2.bmp")))});
    EXPECT_EQ(rowCount(), 20);
    ASSERT_TRUE(processEventsUntil([&] { return !form->converting() && rowCount() == 22; }));
    EXPECT_EQ(rowTexts(20)[1], "late1.bmp");
    EXPECT_EQ(rowTexts(21)[1], "late2.bmp");
    EXPECT_EQ(status(20), text::kPending);
}

namespace {

// Runs `body` in a child process as the user nobody; its exit status, or -1.
int runAsNobody(const std::function<int()>& body) {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// A socket that another user can reach (its permissions widened here, as a careless umask or folder would
// leave it) adds no row for that user: the window looks at who is connecting and closes the connection
// unheard.
TEST_F(SingleInstanceTest, APeerOfAnotherUserAddsNoRow) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    InstanceServer server(instanceSocketPath());
    ASSERT_TRUE(server.listen());
    takeArrivals(server, *form);
    QSignalSpy refused(&server, &InstanceServer::peerRefused);
    bmp("a.bmp");
    ASSERT_EQ(::chmod(runtime_.path().toLocal8Bit().constData(), 0755), 0);
    ASSERT_EQ(::chmod(socketPath().constData(), 0777), 0);
    const QByteArray message = handOverMessage({QFile::encodeName(QString::fromStdString(path("a.bmp")))});
    const QByteArray socketName = socketPath();

    // The child connects, sends its files and reads until the window closes the connection: 0 when it
    // got through to the window and was closed without an answer.
    std::atomic<int> childStatus = -2;
    std::thread child([&] {
        childStatus = runAsNobody([&] {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, socketName.constData(),
                        static_cast<std::size_t>(socketName.size()));
            const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 1;
            // The window may close the connection before the files are sent: that is a refusal too, not
            // a SIGPIPE that ends the child.
            if (::send(socket, message.constData(), static_cast<std::size_t>(message.size()), MSG_NOSIGNAL) <
                0)
                return 0;
            char answer = 0;
            return ::read(socket, &answer, 1) > 0 ? 2 : 0;
        });
    });
    const bool settled = processEventsUntil([&] { return childStatus != -2; }, std::chrono::minutes(1));
    child.join();
    ASSERT_TRUE(settled);
    EXPECT_EQ(childStatus, 0);
    EXPECT_EQ(refused.size(), 1);
    QApplication::processEvents();
    EXPECT_EQ(rowCount(), 0);
}

// A socket of another user at the name (in a folder others can write to, as /tmp is) learns nothing: the
// second start looks at who listens and sends no name.
TEST_F(SingleInstanceTest, NoNameGoesToASocketOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    ASSERT_EQ(::chmod(runtime_.path().toLocal8Bit().constData(), 0777), 0);
    const QByteArray socketName = socketPath();
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // The other user's listener: says when it listens, then how many bytes it got before the end.
    std::atomic<int> listenerStatus = -2;
    std::thread listener([&] {
        listenerStatus = runAsNobody([&] {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, socketName.constData(),
                        static_cast<std::size_t>(socketName.size()));
            const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                ::chmod(socketName.constData(), 0777) != 0 || ::listen(socket, 1) != 0)
                return ::write(pipeEnds[1], "x", 1) == 1 ? 1 : 2;  // the test waits for a word either way
            if (::write(pipeEnds[1], "r", 1) != 1) return 1;
            const int peer = ::accept(socket, nullptr, nullptr);
            char received[256];
            long total = 0;
            for (long n; (n = ::read(peer, received, sizeof received)) > 0;)
                total += n;
            const char count = total == 0 ? '0' : '+';
            return ::write(pipeEnds[1], &count, 1) == 1 ? 0 : 1;
        });
    });
    char said = 0;
    const bool listening = ::read(pipeEnds[0], &said, 1) == 1 && said == 'r';
    const bool handedOver = listening && handOver(instanceSocketPath(), {"/private/a.bmp"});
    char received = 0;
    const bool heard = listening && ::read(pipeEnds[0], &received, 1) == 1;
    listener.join();
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    ASSERT_TRUE(listening);
    EXPECT_FALSE(handedOver);
    ASSERT_TRUE(heard);
    EXPECT_EQ(received, '0');
    EXPECT_EQ(listenerStatus, 0);
}

// Without a runtime folder the socket goes into a folder of the user's own in a folder that everyone may
// write to (/tmp): made with mode 0700, and taken only while it is still that. What another user put at its
// name first, or a folder others may enter, is refused, and never through a link.
TEST(OwnSocketFolder, IsMadeForTheUserAloneAndRefusedWhenItIsAnythingElse) {
    QTemporaryDir shared;
    ASSERT_EQ(::chmod(shared.path().toLocal8Bit().constData(), 01777), 0);  // as /tmp is
    const QByteArray name = QFile::encodeName(shared.path()) + "/tarnvell-" + QByteArray::number(::geteuid());
    const QByteArray mine = QFile::encodeName(shared.path()) + "/mine";
    ASSERT_EQ(::mkdir(mine.constData(), 0700), 0);
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* what;
        std::function<void()> put;  // what is at the name before the program looks
        bool taken;
    };
    const Case cases[] = {
        {"nothing", [] {}, true},
        {"a folder of the user's, 0700", [&] { ::mkdir(name.constData(), 0700); }, true},
        {"a folder of the user's, 0755",
         [&] {
             ::mkdir(name.constData(), 0700);
             ::chmod(name.constData(), 0755);
         },
         false},
        {"a link to a folder of the user's", [&] { ::symlink(mine.constData(), name.constData()); }, false},
        {"a file", [&] { ::close(::open(name.constData(), O_CREAT | O_WRONLY, 0600)); }, false},
        {"another user's folder, 0700",
         [&] {
             ::mkdir(name.constData(), 0700);
             if (root && ::chown(name.constData(), 65534, 65534) != 0) ADD_FAILURE() << "chown";
         },
         !root},
        {"another user's link to a folder of the user's",
         [&] {
             ::symlink(mine.constData(), name.constData());
             if (root && ::lchown(name.constData(), 65534, 65534) != 0) ADD_FAILURE() << "lchown";
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(name.constData());
        ::rmdir(name.constData());
        c.put();
        const QString folder = ownSocketFolder(shared.path());
        if (!c.taken) {
            EXPECT_TRUE(folder.isEmpty()) << folder.toStdString();
            continue;
        }
        EXPECT_EQ(QFile::encodeName(folder), name);
        struct stat info {};
        ASSERT_EQ(::lstat(name.constData(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        EXPECT_EQ(info.st_uid, ::geteuid());
    }
    // The window listens inside it; with no folder of its own it neither listens nor hands anything over.
    ::unlink(name.constData());
    ::rmdir(name.constData());
    InstanceServer server(ownSocketFolder(shared.path()) + "/tarnvell-test");
    EXPECT_TRUE(server.listen());
    InstanceServer nowhere(QString{});
    EXPECT_FALSE(nowhere.listen());
    EXPECT_FALSE(handOver(QString{}, {"/a.bmp"}));
}

// While the question before closing is up, files handed over are refused, whatever the answer: the second
// start opens a window of its own with them, and the question's count stays true. Once answered 否, the
// window takes files again.
TEST_F(SingleInstanceTest, AWindowAskingBeforeClosingRefusesFilesHandedOver) {
    InstanceServer server(instanceSocketPath());
    ASSERT_TRUE(server.listen());
    takeArrivals(server, *form);
    QSignalSpy arrived(&server, &InstanceServer::filesArrived);
    QSignalSpy refused(&server, &InstanceServer::filesRefused);
    bmp("a.bmp");
    bmp("late.bmp");
    add(path("a.bmp"), dir.path().toStdString(), "a", 3);
    const QByteArray late = QFile::encodeName(QString::fromStdString(path("late.bmp")));
    for (const bool answer : {false, true}) {
        SCOPED_TRACE(answer ? "是" : "否");
        form->show();
        bool handedOver = true;
        dialogs.whileAsking = [&] {
            SecondStart second(server.path(), {late});
            ASSERT_TRUE(processEventsUntil([&] { return second.done(); }, std::chrono::minutes(1)));
            handedOver = second.handedOver();
        };
        dialogs.questionAnswers = {answer};
        form->close();
        dialogs.whileAsking = nullptr;
        EXPECT_FALSE(handedOver);
        EXPECT_EQ(form->isVisible(), !answer);
        QApplication::processEvents();
        EXPECT_EQ(rowCount(), 1);
    }
    EXPECT_TRUE(arrived.isEmpty());
    EXPECT_EQ(refused.size(), 2);
    EXPECT_EQ(dialogs.texts(ShownDialog::Kind::Question),
              std::vector<QString>(2, qs(text::kPendingOnClose).arg(1)));

    // Shown again, the window takes files as before.
    form->show();
    SecondStart again(server.path(), {late});
    ASSERT_TRUE(processEventsUntil([&] { return again.done() && rowCount() == 2; }, std::chrono::minutes(1)));
    EXPECT_TRUE(again.handedOver());
}

// After 是 during a run, the window waits for the rows under way and closes: a hand-over meanwhile is
// refused, so its files go to a window of the second start's own instead of being lost with this one.
TEST_F(SingleInstanceTest, AWindowClosingAfterARunRefusesFilesHandedOver) {
    writeFile(path("big.bmp"),
              bmpFile(1200, 900, 24, 0, {}, std::vector<std::uint8_t>(1200 * 3 * 900, 0x40)));
    QDir(dir.path()).mkdir("out");
    for (int row = 0; row < 3; ++row)
        add(path("big.bmp"), path("out"), "r" + std::to_string(row), 3);
    bmp("late.bmp");
    InstanceServer server(instanceSocketPath());
    ASSERT_TRUE(server.listen());
    takeArrivals(server, *form);
    QSignalSpy arrived(&server, &InstanceServer::filesArrived);
    std::promise<void> gate;
    ConversionRun::setBeforeConversion([opened = gate.get_future().share()](int) { opened.wait(); });
    form->show();
    form->ChangeBtn->click();
    ASSERT_TRUE(form->converting());
    dialogs.questionAnswers = {true};
    EXPECT_FALSE(form->close());  // waits for the rows under way
    EXPECT_FALSE(form->takesFiles());

    SecondStart second(server.path(), {QFile::encodeName(QString::fromStdString(path("late.bmp")))});
    ASSERT_TRUE(processEventsUntil([&] { return second.done(); }, std::chrono::minutes(1)));
    EXPECT_FALSE(second.handedOver());
    gate.set_value();
    ASSERT_TRUE(processEventsUntil([&] { return !form->converting() && !form->isVisible(); }));
    ConversionRun::setBeforeConversion(nullptr);
    EXPECT_TRUE(arrived.isEmpty());
    EXPECT_EQ(rowCount(), 3);
}

// Files taken just before the question, not yet rows, count among the pending; answered 否, they are
// added.
TEST_F(SingleInstanceTest, FilesTakenButNotYetAddedCountWhenClosing) {
    InstanceServer server(instanceSocketPath());
    takeArrivals(server, *form);
    bmp("a.bmp");
    bmp("b.bmp");
    form->show();
    emit server.filesArrived({QFile::encodeName(QString::fromStdString(path("a.bmp"))),
                              QFile::encodeName(QString::fromStdString(path("b.bmp")))});
    ASSERT_EQ(rowCount(), 0);  // added once the handler that took them is done
    dialogs.questionAnswers = {false};
    form->close();
    EXPECT_EQ(dialogs.texts(ShownDialog::Kind::Question),
              std::vector<QString>{qs(text::kPendingOnClose).arg(2)});
    ASSERT_TRUE(processEventsUntil([&] { return rowCount() == 2; }, std::chrono::minutes(1)));
    EXPECT_TRUE(form->isVisible());
}
