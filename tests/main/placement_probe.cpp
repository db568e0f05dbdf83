// Not a test of its own: placement_test runs it on a screen of the size and scale it wants and reads what it
// prints. Shows each window of the program as the program shows it and prints, one a line,
//     NAME LEFT TOP WIDTH HEIGHT MINIMUM-WIDTH MINIMUM-HEIGHT
// for its client area in logical pixels, after a line "screen LEFT TOP WIDTH HEIGHT TITLE-BAR" for the
// primary screen's available area and the style's title bar height.
#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <cstdio>

#include "main/AboutForm.h"
#include "main/Application.h"
#include "main/Dialogs.h"
#include "main/MainForm.h"
#include "main/WindowPlacement.h"
#include "main/WindowTexts.h"

namespace {

void print(const char* name, const QWidget& window) {
    const QRect r = window.geometry();
    std::printf("%s %d %d %d %d %d %d\n", name, r.x(), r.y(), r.width(), r.height(), window.minimumWidth(),
                window.minimumHeight());
}

// Prints the next modal window as it is shown, then closes it.
void printWhenOpen(const char* name) {
    QTimer::singleShot(0, [name] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            print(name, *modal);
            modal->close();
        }
    });
}

}  // namespace

int main(int argc, char* argv[]) {
    using namespace tarnvell;
    QApplication application(argc, argv);
    keepNoSettings();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    std::printf("screen %d %d %d %d %d\n", area.x(), area.y(), area.width(), area.height(),
                QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight));

    TMainForm form;
    TAboutForm about(&form);
    form.setAboutForm(&about);
    centreOnScreen(form);
    form.show();
    print("main", form);

    printWhenOpen("about");
    dialogs().showModal(about);
    printWhenOpen("folder-browser");
    dialogs().browseForFolder(&form, QString::fromUtf8(text::kChooseFolderTitle), QString());
    printWhenOpen("file-open");
    dialogs().openFile(&form, OpenFileRequest{});
    printWhenOpen("message-box");
    dialogs().showMessage(&form, QString::fromUtf8(text::kFillParameters));
    printWhenOpen("error-box");
    dialogs().showError(&form, QStringLiteral("Cannot open file \"/a/rather/long/path/to/a/source.bmp\". "
                                              "No such file or directory."));
    return 0;
}
