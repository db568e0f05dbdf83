// Shows the main window with a few rows and the About window on a real display and saves a picture of
// each, so that the layout can be compared with the design. Run by scripts/screenshot under Xvfb.
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

#include "main/AboutForm.h"
#include "main/JobListView.h"
#include "main/MainForm.h"
#include "main/ProgramIcon.h"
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
    form.ChangeTypeInfo->setCurrentIndex(1);
    form.jpgTrackBar->setValue(75);
    form.ChangeList->selectRow(1);

    form.move(QGuiApplication::primaryScreen()->availableGeometry().center() - form.rect().center());
    form.show();
    bool saved = save(form, out + "/main-window.png");
    form.resize(900, 480);
    saved = save(form, out + "/main-window-wide.png") && saved;

    about.show();
    saved = save(about, out + "/about-window.png") && saved;
    return saved ? 0 : 1;
}
