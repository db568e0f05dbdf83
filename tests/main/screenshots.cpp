// Shows the main window with a few rows, the About window and a message box on a real display and saves
// a picture of each, so that layout, fonts and translations can be checked by eye. Run by scripts/screenshot
// under Xvfb; the message box speaks the language of the locale it runs under.
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>

#include "main/AboutForm.h"
#include "main/Dialogs.h"
#include "main/JobListView.h"
#include "main/MainForm.h"
#include "main/ProgramIcon.h"
#include "main/QtTranslations.h"
#include "main/WindowPlacement.h"
#include "main/WindowTexts.h"

using namespace tarnvell;

namespace {

void settle() {
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
}

bool save(QWidget& window, const QString& path) {
    settle();
    if (!window.grab().save(path)) {
        std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

void addRow(TMainForm& form, const QString& source, const QString& folder, const QString& name, int type) {
    form.OriginalFileSourceCap->setText(source);
    form.TargetFileSourceCap->setText(folder);
    form.TargetFileNameCap->setText(name);
    form.ChangeTypeInfo->setCurrentIndex(type);
    form.AddBtn->click();
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    installQtTranslations(QLocale::system());
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QApplication::setApplicationName(QString::fromUtf8(text::kApplicationTitle));
    QApplication::setWindowIcon(programIcon());

    // Source files of a few sizes, so that the size column shows real values.
    QTemporaryDir sources;
    const auto make = [&](const QString& name, qint64 length) {
        QFile file(sources.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(length, 'x'));
        return file.fileName();
    };

    QCursor::setPos(0, 0);  // off both windows, so that no label shows its hover look
    TMainForm form;
    TAboutForm about(&form);
    form.setAboutForm(&about);
    const QString folder = sources.filePath(QString::fromUtf8("输出"));
    addRow(form, make("app.ico", 1150), folder, "app", 0);
    addRow(form, make(QString::fromUtf8("风景.bmp"), 12345), folder, QString::fromUtf8("风景"), 1);
    addRow(form, make("photo.jpg", 48213), folder, "photo", 2);
    addRow(form, make("scan.bmp", 1048576), folder, "scan", 3);
    addRow(form, make("DSC_0042.jpg", 36000000), folder, "DSC_0042", 2);
    form.ChangeTypeInfo->setCurrentIndex(1);
    form.jpgTrackBar->setValue(75);
    form.ChangeList->selectRow(1);

    centreOnScreen(form);
    form.show();
    bool saved = save(form, out + "/main-window.png");
    form.resize(900, 480);
    saved = save(form, out + "/main-window-wide.png") && saved;

    about.show();
    saved = save(about, out + "/about-window.png") && saved;
    about.hide();

    // The plain message box, as "添加文件" shows it with a parameter missing; saved while it is open.
    QTimer::singleShot(0, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            saved = save(*box, out + "/message-box.png") && saved;
            box->close();
        } else {
            std::fprintf(stderr, "screenshots: no message box is open\n");
            saved = false;
        }
    });
    dialogs().showMessage(&form, QString::fromUtf8(text::kChooseType));
    return saved ? 0 : 1;
}
