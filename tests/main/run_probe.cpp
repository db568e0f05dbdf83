// Not a test of its own: live_run_test runs it in a child process whose limits it sets (a file-size limit,
// as a full disk gives). Adds one row a file through the parameter group, presses 转换文件, waits for the end
// of the run and prints, one a line, "error TEXT" for each error box and then "status TEXT" for each row.
//
//     run_probe TYPE-INDEX TARGET-FOLDER FILE...
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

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
        form.ChangeBtn->click();
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (!form.converting()) loop.quit();
        });
        check.start(1);
        loop.exec();
        for (int row = 0; row < form.ChangeList->rowCount(); ++row)
            std::printf("status %s\n", form.ChangeList->subItem(row, 3).toUtf8().constData());
    }
    installDialogs(nullptr);
    return 0;
}
