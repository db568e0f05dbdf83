// Not a test of its own: row_preview_test runs it in a child process whose read of the source it holds
// (tests/support/read_faults.c). Adds one row for the file, rests the pointer on its source cell, and then:
// for each line on its standard input prints "held TEXT", the text the look shows as the window handles
// that line; once the look has come, prints "arrived TEXT WIDTHxHEIGHT" and ends.
//
//     preview_probe TYPE-INDEX FILE
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "main/Application.h"
#include "main/JobListView.h"
#include "main/MainForm.h"
#include "main/RowPreview.h"
#include "main/WindowTexts.h"

int main(int argc, char* argv[]) {
    using namespace tarnvell;
    if (argc != 3) return 2;
    QApplication application(argc, argv);
    keepNoSettings();
    TMainForm form;
    form.ChangeTypeInfo->setCurrentIndex(std::atoi(argv[1]));
    form.OriginalFileSourceCap->setText(QString::fromLocal8Bit(argv[2]));
    form.TargetFileSourceCap->setText(QStringLiteral("/tmp"));
    form.TargetFileNameCap->setText(QStringLiteral("probe"));
    form.AddBtn->click();
    form.show();
    JobListView* list = form.ChangeList;
    const QPoint at = list->visualRect(list->jobs().index(0, 1)).center();
    QHelpEvent rest(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &rest);
    PreviewPopup& popup = form.rowPreview().popup();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[256];
        if (::read(STDIN_FILENO, line, sizeof line) <= 0) input.setEnabled(false);
        std::printf("held %s\n", popup.factsText().toUtf8().constData());
        std::fflush(stdout);
    });
    form.rowPreview().previews().arrived = [&](const PreviewKey&) {
        // The popup takes the look first (RowPreview's own handler is replaced here): show it as it would.
        const PreviewLook* look =
            form.rowPreview().previews().find({list->jobs().job(0).sourcePath(), list->jobs().job(0).type});
        std::printf("arrived %s %dx%d\n", look->text.toUtf8().constData(), look->thumbnail.width(),
                    look->thumbnail.height());
        std::fflush(stdout);
        QApplication::exit(0);  // not quit(), which would close the window and ask about its pending row
    };
    return application.exec();
}
