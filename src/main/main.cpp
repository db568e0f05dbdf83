#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "batch/Batch.h"
#include "convert/JpegImage.h"
#include "main/AboutForm.h"
#include "main/Application.h"
#include "main/MainForm.h"
#include "main/ProgramIcon.h"
#include "main/QtTranslations.h"
#include "main/SingleInstance.h"
#include "main/WindowPlacement.h"
#include "main/WindowTexts.h"

namespace {

int runWindow(int argc, char* argv[]) {
    using namespace tarnvell;

    // The platform first; the image layer's own kinds (wmf, emf, ico, bmp) are registered from the start.
    QApplication application(argc, argv);
    keepNoSettings();
    installQtTranslations(QLocale::system());
    registerJpegPictureFormats();
    const QScreen* screen = QGuiApplication::primaryScreen();
    setJpegDecodeTo8Bit(screen != nullptr && screen->depth() <= 8);
    QApplication::setApplicationName(QString::fromUtf8(text::kApplicationTitle));
    QApplication::setWindowIcon(programIcon());

    // The files and folders named on the command line (Qt has taken its own options out): as an "Open with"
    // of a file manager hands them over. With a window of this user open on this display, they go to that
    // window and this start ends; without files, a window of its own starts all the same.
    const QList<QByteArray> files = commandLineFiles(argc, argv);
    InstanceServer server(instanceSocketPath());
    if (!server.listen() && !files.isEmpty() && handOver(server.path(), files)) return 0;

    TMainForm mainForm;
    TAboutForm aboutForm(&mainForm);
    mainForm.setAboutForm(&aboutForm);
    takeArrivals(server, mainForm);

    centreOnScreen(mainForm);
    mainForm.show();
    // Once the window is up.
    std::vector<std::string> names;
    for (const QByteArray& file : files)
        names.push_back(file.toStdString());
    QTimer::singleShot(0, &mainForm, [&] { runHandler([&] { mainForm.openFiles(names); }); });
    return QApplication::exec();
}

}  // namespace

int main(int argc, char* argv[]) {
    tarnvell::batch::raiseOpenFileLimit();
    const int status = runWindow(argc, argv);
    // A row whose source's read never returned (a share whose server stopped) was given up on when the run
    // stopped; its thread may still wake up while the program's static objects are destroyed. The window
    // keeps nothing of its own and has closed: only the buffered output is left to save.
    if (tarnvell::batch::workersStillRunning() != 0) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
