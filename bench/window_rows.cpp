// The window taking many rows from its command line, on Qt's offscreen platform, for bench/window_rows:
// a list file or a folder handed to it as `tarnvell LIST|FOLDER` hands it. Prints, one figure a line:
//
//   intake_cpu_s, intake_wall_s   CPU seconds of the whole process (every thread) and seconds on the clock
//                                 from the start of the intake until the window is idle with every row in
//   rows                          how many rows the list holds then
//   rss_mb, peak_rss_mb           resident memory then, and the most the process held
//   stall_ms                      the longest gap between two ticks of a 60 Hz timer on the GUI thread while
//                                 the rows arrived (a tick is due every 16.7 ms)
// and with --save FILE, --remove, --run (in this order, each on the rows as they stand):
//   save_s                        保存列表 of every row to FILE (the file dialog answered with FILE)
//   remove_s, remove_stall_ms     Ctrl+A and Delete: every row removed, and the longest GUI-thread gap
//   run_s, run_cpu_s              转换文件 pressed until the run has ended (before --remove), and its CPU
//                                 seconds
//
//     window_rows LIST|FOLDER [--save FILE] [--run] [--remove]
#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "convert/JpegImage.h"
#include "main/Application.h"
#include "main/Dialogs.h"
#include "main/JobListView.h"
#include "main/MainForm.h"

namespace {

// Whatever the window would show in a box goes to standard error and fails the benchmark; the save dialog
// answers with the file given.
class BenchDialogs : public tarnvell::Dialogs {
public:
    bool failed = false;
    QString saveAs;
    void showMessage(QWidget*, const QString& text) override { print(text); }
    void showError(QWidget*, const QString& text) override { print(text); }
    bool ask(QWidget*, const QString&) override { return true; }
    std::optional<tarnvell::OpenFileAnswer> openFile(QWidget*, const tarnvell::OpenFileRequest&) override {
        return std::nullopt;
    }
    std::optional<QString> saveFile(QWidget*, const tarnvell::SaveFileRequest&) override { return saveAs; }
    QString browseForFolder(QWidget*, const QString&, const QString&) override { return {}; }
    void showModal(QDialog&) override {}

private:
    void print(const QString& text) {
        std::fprintf(stderr, "window_rows: %s\n", text.left(400).toUtf8().constData());
        failed = true;
    }
};

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double rssMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Handles events until `done`, and returns the longest gap between two ticks of a 60 Hz timer meanwhile.
template <class Done> double longestStall(Done done) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        if (done()) loop.quit();
    });
    tick.start(16);
    loop.exec();
    return static_cast<double>(longest) / 1e6;
}

}  // namespace

int main(int argc, char* argv[]) {
    using namespace tarnvell;
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_rows LIST|FOLDER [--save FILE] [--run] [--remove]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    keepNoSettings();
    registerJpegPictureFormats();
    BenchDialogs dialogs;
    installDialogs(&dialogs);
    std::string save;
    bool run = false, remove = false;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--save") == 0 && i + 1 < argc)
            save = argv[++i];
        else if (std::strcmp(argv[i], "--run") == 0)
            run = true;
        else if (std::strcmp(argv[i], "--remove") == 0)
            remove = true;
    }

    TMainForm form;
    form.show();
    QApplication::processEvents();

    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    form.openFiles({argv[1]});
    const double stall = longestStall([&] { return !form.adding(); });
    QApplication::processEvents();  // what the last rows left to paint
    std::printf(
        "intake_cpu_s %.2f\nintake_wall_s %.2f\nrows %d\nrss_mb %.0f\npeak_rss_mb %.0f\nstall_ms %.0f\n",
        cpuSeconds() - cpuBefore, static_cast<double>(wall.elapsed()) / 1000.0, form.ChangeList->rowCount(),
        rssMb(), peakRssMb(), stall);

    if (!save.empty()) {
        dialogs.saveAs = QString::fromLocal8Bit(save.c_str());
        wall.restart();
        form.SaveListClick();
        std::printf("save_s %.2f\n", static_cast<double>(wall.elapsed()) / 1000.0);
    }
    if (run) {
        const double cpuBeforeRun = cpuSeconds();
        wall.restart();
        form.ChangeBtn->click();
        longestStall([&] { return !form.converting(); });
        std::printf("run_s %.2f\nrun_cpu_s %.2f\n", static_cast<double>(wall.elapsed()) / 1000.0,
                    cpuSeconds() - cpuBeforeRun);
    }
    if (remove) {
        wall.restart();
        form.ChangeList->setFocus();
        QTimer::singleShot(0, [&] {
            QTest::keyClick(form.ChangeList, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(form.ChangeList, Qt::Key_Delete);
        });
        const double removeStall = longestStall([&] { return form.ChangeList->rowCount() == 0; });
        std::printf("remove_s %.2f\nremove_stall_ms %.0f\n", static_cast<double>(wall.elapsed()) / 1000.0,
                    removeStall);
    }
    installDialogs(nullptr);
    return dialogs.failed ? 1 : 0;
}
