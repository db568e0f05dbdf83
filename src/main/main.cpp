#include <QApplication>
#include <QLocale>
#include <QScreen>
#include <QTimer>
#include <string>
#include <vector>

#include "convert/JpegImage.h"
#include "main/AboutForm.h"
#include "main/Application.h"
#include "main/MainForm.h"
#include "main/ProgramIcon.h"
#include "main/QtTranslations.h"
#include "main/WindowPlacement.h"
#include "main/WindowTexts.h"

int main(int argc, char* argv[]) {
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

    TMainForm mainForm;
    TAboutForm aboutForm(&mainForm);
    mainForm.setAboutForm(&aboutForm);

    centreOnScreen(mainForm);
    mainForm.show();
    // The files and folders named on the command line, once the window is up: as an "Open with" of a file
    // manager hands them over. Qt has taken its own options out of argv; what is left are the names as the
    // file system's bytes, which QApplication::arguments() would have decoded.
    const std::vector<std::string> files(argv + 1, argv + argc);
    QTimer::singleShot(0, &mainForm, [&] { runHandler([&] { mainForm.openFiles(files); }); });
    return QApplication::exec();
}
