// Not a test of its own: row_preview_test runs it in a child process whose read of a source it holds
// (tests/support/read_faults.c), or whose address space it limits. Adds one row a file, rests the pointer on
// the first row's source cell, and then: for a line "rest N" on its standard input rests on row N's; for
// any other line prints "held TEXT", the text the look shows as the window handles that line; once a look
// has come, prints "arrived TEXT WIDTHxHEIGHT" and ends, whatever reads are still held. A look waiting for
// a busy reading thread gets another at once.
//
//     preview_probe [--room MB] TYPE-INDEX FILE...
//
// --room MB: once the window is up, its address space may grow by at most MB megabytes (RLIMIT_AS).
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "main/Application.h"
#include "main/JobListView.h"
#include "main/MainForm.h"
#include "main/RowPreview.h"
#include "main/WindowTexts.h"

namespace {

// The address space the process holds now (VmSize, from /proc/self/statm), in bytes.
std::uint64_t addressSpace() {
    std::uint64_t bytes = 0;
    if (std::FILE* status = std::fopen("/proc/self/statm", "r")) {
        unsigned long long pages = 0;
        if (std::fscanf(status, "%llu", &pages) == 1)
            bytes = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
        std::fclose(status);
    }
    return bytes;
}

}  // namespace

int main(int argc, char* argv[]) {
    using namespace tarnvell;
    int first = 1;
    std::uint64_t room = 0;
    if (argc > 2 && std::strcmp(argv[1], "--room") == 0) {
        room = std::strtoull(argv[2], nullptr, 10) << 20;
        first = 3;
    }
    if (argc < first + 2) return 2;
    QApplication application(argc, argv);
    keepNoSettings();
    TMainForm form;
    form.ChangeTypeInfo->setCurrentIndex(std::atoi(argv[first]));
    for (int file = first + 1; file < argc; ++file) {
        form.OriginalFileSourceCap->setText(QString::fromLocal8Bit(argv[file]));
        form.TargetFileSourceCap->setText(QStringLiteral("/tmp"));
        form.TargetFileNameCap->setText(QStringLiteral("probe%1").arg(file));
        form.AddBtn->click();
    }
    form.show();
    form.rowPreview().previews().setGiveUpAfter(std::chrono::milliseconds(0));
    if (room != 0) {
        const rlimit limit{addressSpace() + room, addressSpace() + room};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) return 3;
    }
    JobListView* list = form.ChangeList;
    const auto restOn = [&](int row) {
        const QPoint at = list->visualRect(list->jobs().index(row, 1)).center();
        QHelpEvent rest(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &rest);
    };
    restOn(0);
    PreviewPopup& popup = form.rowPreview().popup();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[256] = {};
        if (::read(STDIN_FILENO, line, sizeof line - 1) <= 0) {
            input.setEnabled(false);
        } else if (std::strncmp(line, "rest ", 5) == 0) {
            restOn(std::atoi(line + 5));
            return;
        }
        std::printf("held %s\n", popup.factsText().toUtf8().constData());
        std::fflush(stdout);
    });
    form.rowPreview().previews().arrived = [&](const PreviewKey& key) {
        // The popup takes the look first (RowPreview's own handler is replaced here): show it as it would.
        const PreviewLook* look = form.rowPreview().previews().find(key);
        std::printf("arrived %s %dx%d\n", look->text.toUtf8().constData(), look->thumbnail.width(),
                    look->thumbnail.height());
        std::fflush(stdout);
        QApplication::exit(0);  // not quit(), which would close the window and ask about its pending rows
    };
    return application.exec();
}
