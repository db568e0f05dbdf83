// Not a test of its own: live_run_test runs it in a child process whose limits it sets (a file-size limit,
// as a full disk gives). Adds one row a file through the parameter group, presses 转换文件, waits for the end
// of the run and prints, one a line, "error TEXT" for each error box and then "status TEXT" for each row.
//
//     run_probe TYPE-INDEX TARGET-FOLDER FILE...
//
// With TARNVELL_PROBE_STOP set to "button FIFO" or "close FIFO", it presses 停止转换, or closes the window
// (answering 是), once a byte comes through FIFO, and prints "visible 0" or "visible 1" at the end; it ends
// as the window's program does, with std::_Exit when a row given up on is still blocked.
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "batch/Batch.h"

#include "convert/JpegImage.h"
#include "imaging/io/Paths.h"
#include "main/Application.h"
#include "main/Dialogs.h"
#include "main/JobListView.h"
#include "main/MainForm.h"

namespace {

class PrintingDialogs : public tarnvell::Dialogs {
public:
    void showMessage(QWidget*, const QString& text) override { print("message", text); }
    void showError(QWidget*, const QString& text) override { print("error", text); }
    bool ask(QWidget*, const QString& text) override {
        print("question", text);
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
    static void print(const char* kind, const QString& text) {
        std::printf("%s %s\n", kind, text.toUtf8().constData());
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    using namespace tarnvell;
    if (argc < 3) return 2;
    QApplication application(argc, argv);
    keepNoSettings();
    registerJpegPictureFormats();
    PrintingDialogs dialogs;
    installDialogs(&dialogs);
    {
        TMainForm form;
        form.ChangeTypeInfo->setCurrentIndex(std::atoi(argv[1]));
        form.TargetFileSourceCap->setText(QString::fromLocal8Bit(argv[2]));
        for (int i = 3; i < argc; ++i) {
            form.OriginalFileSourceCap->setText(QString::fromLocal8Bit(argv[i]));
            form.TargetFileNameCap->setText(QString::fromStdString(removeFileExt(extractFileName(argv[i]))));
            form.AddBtn->click();
        }
        // "button FIFO" or "close FIFO": what to do once the test writes to FIFO.
        const char* stopSetting = std::getenv("TARNVELL_PROBE_STOP");
        const std::string stop = stopSetting != nullptr ? stopSetting : "";
        const int stopFd =
            stop.empty() ? -1 : ::open(stop.substr(stop.find(' ') + 1).c_str(), O_RDONLY | O_NONBLOCK);
        if (!stop.empty()) form.show();  // a window that can be closed
        form.ChangeBtn->click();
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            char byte = 0;
            if (stopFd >= 0 && ::read(stopFd, &byte, 1) == 1) {
                if (stop.rfind("close", 0) == 0)
                    form.close();
                else
                    form.ChangeBtn->click();
            }
            if (!form.converting()) loop.quit();
        });
        check.start(1);
        loop.exec();
        for (int row = 0; row < form.ChangeList->rowCount(); ++row)
            std::printf("status %s\n", form.ChangeList->subItem(row, 3).toUtf8().constData());
        if (!stop.empty()) std::printf("visible %d\n", form.isVisible() ? 1 : 0);
    }
    installDialogs(nullptr);
    if (batch::workersStillRunning() != 0) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}
