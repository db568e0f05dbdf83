// One run of the window over the files given, on Qt's offscreen platform, for bench/window_vs_cli: the rows
// are added through the parameter group as a user adds them, then 转换文件 is pressed. Prints the time from
// the press to the end of the run (the last row's file renamed into place) in milliseconds.
//
//     window_run TYPE-INDEX OUTPUT-FOLDER FILE...   (TYPE-INDEX: the type's place in the type list, 0 to 3)
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "convert/JpegImage.h"
#include "imaging/io/Paths.h"
#include "main/Application.h"
#include "main/Dialogs.h"
#include "main/MainForm.h"

namespace {

// Whatever the window would show in a box goes to standard error and fails the run.
class PrintingDialogs : public tarnvell::Dialogs {
public:
    bool failed = false;
    void showMessage(QWidget*, const QString& text) override { print(text); }
    void showError(QWidget*, const QString& text) override { print(text); }
    bool ask(QWidget*, const QString& text) override {
        print(text);
        return true;
    }
    std::optional<tarnvell::OpenFileAnswer> openFile(QWidget*, const tarnvell::OpenFileRequest&) override {
        return std::nullopt;
    }
    std::optional<QString> saveFile(QWidget*, const tarnvell::SaveFileRequest&) override {
        return std::nullopt;
    }
    QString browseForFolder(QWidget*, const QString&, const QString&) override { return {}; }
    void showModal(QDialog&) override {}

private:
    void print(const QString& text) {
        std::fprintf(stderr, "window_run: %s\n", text.toUtf8().constData());
        failed = true;
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    using namespace tarnvell;
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_run TYPE-INDEX OUTPUT-FOLDER FILE...\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    keepNoSettings();
    registerJpegPictureFormats();
    PrintingDialogs dialogs;
    installDialogs(&dialogs);

    TMainForm form;
    form.ChangeTypeInfo->setCurrentIndex(std::atoi(argv[1]));
    form.TargetFileSourceCap->setText(QString::fromLocal8Bit(argv[2]));
    for (int i = 3; i < argc; ++i) {
        form.OriginalFileSourceCap->setText(QString::fromLocal8Bit(argv[i]));
        form.TargetFileNameCap->setText(QString::fromStdString(removeFileExt(extractFileName(argv[i]))));
        form.AddBtn->click();
    }

    QElapsedTimer timer;
    timer.start();
    form.ChangeBtn->click();
    // The event loop sleeps between the run's reports, as the program's own does; the end is looked for
    // every millisecond.
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (!form.converting()) loop.quit();
    });
    check.start(1);
    loop.exec();
    const double milliseconds = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    installDialogs(nullptr);
    if (dialogs.failed) return 1;
    std::printf("%.3f\n", milliseconds);
    return 0;
}
