#include <fcntl.h>
#include <locale.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest/QTest>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <future>

#include "GuiTestSupport.h"
#include "convert/Conversions.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"
#include "main/ConversionRun.h"
#include "main/JobListView.h"
#include "main/MainForm.h"
#include "main/PanelStatusBar.h"
#include "main/WindowTexts.h"
#include "support/BmpFileBuilder.h"
#include "support/ReadHold.h"

using namespace tarnvell;
using namespace tarnvell::test;

namespace {

// The C library's untranslated text for a file over the size limit.
std::string fileTooLargeText() {
    const locale_t plain = newlocale(LC_ALL_MASK, "C", locale_t{});
    std::string text = strerror_l(EFBIG, plain);
    freelocale(plain);
    return text;
}

constexpr int kBmpToJpg = 1, kBmpToTiff = 3;
const std::string kPending = text::kPending;
const std::string kConverted = text::kConverted;

// A bottom-up 24-bit BMP whose pixels depend on `seed`, so that two sources give different files.
std::vector<std::uint8_t> bmp24(int width, int height, unsigned seed) {
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(height));
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>((i * 7 + seed * 31) >> 3);
    return bmpFile(width, height, 24, 0, {}, pixels);
}

// This process's environment with the fault library (tests/support/read_faults.c) loaded first and its
// settings ("NAME=value"), for a window in a child process.
QProcessEnvironment withReadFaults(const std::vector<std::string>& settings) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString asanOptions = environment.value("ASAN_OPTIONS");
    environment.insert("ASAN_OPTIONS", asanOptions + (asanOptions.isEmpty() ? "" : ":") +
                                           "verify_asan_link_order=0");  // the library comes first
    environment.insert("LD_PRELOAD", TARNVELL_READ_FAULTS_LIBRARY);
    for (const std::string& setting : settings) {
        const std::size_t equals = setting.find('=');
        environment.insert(QString::fromStdString(setting.substr(0, equals)),
                           QString::fromStdString(setting.substr(equals + 1)));
    }
    return environment;
}

// The window's run while it goes on: rows of pictures, some of them held on their workers (a hook before
// each row's conversion) until the test lets them go, so that the test finds the run in the middle however
// fast or slow the machine converts.
class LiveRunTest : public ::testing::Test, public MainFormFixture {
protected:
    static constexpr int kRows = 30;
    // More rows than a machine has processors: a stop with a row held on each worker leaves rows pending.
    static constexpr int kLongRows = 80;

    LiveRunTest() {
        writeFile(path("big.bmp"), bmp24(1200, 900, 1));
        QDir(dir.path()).mkdir("out");
    }
    ~LiveRunTest() override {
        // A run must not outlive the hook it calls.
        releaseRows();
        if (form->converting()) waitForTheEnd();
        ConversionRun::setBeforeConversion(nullptr);
    }
    std::string out() const { return path("out"); }
    std::string target(int row) const { return out() + "/r" + std::to_string(row) + extension_; }
    void addRows(int count = kRows) {
        for (int row = 0; row < count; ++row)
            add(path("big.bmp"), out(), "r" + std::to_string(row), kBmpToTiff);
    }
    void addLongRows() {
        extension_ = ".jpg";
        for (int row = 0; row < kLongRows; ++row)
            add(path("big.bmp"), out(), "r" + std::to_string(row), kBmpToJpg);
    }
    void waitForTheEnd() {
        EXPECT_TRUE(processEventsUntil([&] { return !form->converting(); })) << "the run did not end";
    }
    // The rows from `first` on wait, on the workers that take them, until releaseRows(). Set before a run.
    void holdRowsFrom(int first) {
        ConversionRun::setBeforeConversion([first, opened = gate_.get_future().share()](int row) {
            if (row >= first) opened.wait();
        });
    }
    void releaseRows() {
        if (released_) return;
        released_ = true;
        gate_.set_value();
    }
    // Starts a run and waits until its first row is converted, the rows after it held: the run is then in
    // the middle, and stays there until releaseRows().
    void startAndWaitForTheFirstRow() {
        holdRowsFrom(1);
        form->ChangeBtn->click();
        ASSERT_TRUE(processEventsUntil([&] { return status(0) == kConverted || !form->converting(); }));
        ASSERT_TRUE(form->converting()) << "the run ended with its rows held";
    }
    std::vector<std::string> statuses() const {
        std::vector<std::string> all;
        for (int row = 0; row < rowCount(); ++row)
            all.push_back(status(row));
        return all;
    }
    // The rows converted, which must come first: the outcome of converting one row after the other and
    // stopping before a row.
    int convertedPrefix() const {
        const std::vector<std::string> all = statuses();
        const auto firstPending = std::find(all.begin(), all.end(), kPending);
        EXPECT_TRUE(std::all_of(firstPending, all.end(), [](const std::string& s) { return s == kPending; }));
        return static_cast<int>(firstPending - all.begin());
    }
    // Every row converted has its file, no other row has one, and nothing else is in the folder.
    void expectFilesOfConvertedRowsOnly(int converted) const {
        std::vector<std::string> expected;
        for (int row = 0; row < converted; ++row)
            expected.push_back("r" + std::to_string(row) + extension_);
        std::sort(expected.begin(), expected.end());
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(out()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, expected);  // a hidden temporary file left behind shows here too
    }
    std::vector<QWidget*> rowChangers() const {
        return {form->AddBtn, form->DelBtn, form->ClearBtn, form->OriginalFileSourceBtn,
                form->TargetFileSourceBtn};
    }

private:
    std::string extension_ = ".tif";
    std::promise<void> gate_;
    bool released_ = false;
};

TEST_F(LiveRunTest, TheWindowHandlesEventsAndShowsProgressWhileRowsConvert) {
    addRows();
    // The rows wait until the window's event loop has turned during the run.
    holdRowsFrom(0);
    int timerTicksWhileConverting = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!form->converting()) return;
        ++timerTicksWhileConverting;
        releaseRows();
    });
    timer.start(0);
    std::vector<QString> progressSeen;
    QProgressBar* bar = form->StatusBar->progressBar();
    QObject::connect(bar, &QProgressBar::valueChanged, [&] {
        if (form->converting()) progressSeen.push_back(bar->text());
    });

    form->ChangeBtn->click();
    ASSERT_TRUE(form->converting());
    EXPECT_EQ(form->ChangeBtn->text(), qs(text::kStopBtn));
    for (QWidget* control : rowChangers())
        EXPECT_FALSE(control->isEnabled()) << control->metaObject()->className();
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->text(), QString("0 / %1").arg(kRows));
    waitForTheEnd();

    EXPECT_GT(timerTicksWhileConverting, 0);
    ASSERT_FALSE(progressSeen.empty());
    EXPECT_EQ(progressSeen.back(), QString("%1 / %1").arg(kRows));
    EXPECT_EQ(statuses(), std::vector<std::string>(kRows, kConverted));
    EXPECT_TRUE(dialogs.shown.empty());
    // Afterwards the window is as before the run, the middle panel empty again.
    EXPECT_EQ(form->ChangeBtn->text(), qs(text::kChangeBtn));
    for (QWidget* control : rowChangers())
        EXPECT_TRUE(control->isEnabled());
    EXPECT_TRUE(form->acceptDrops());
    EXPECT_TRUE(bar->isHidden());
    EXPECT_TRUE(QRegularExpression(QString("^已转换 %1 个，用时 \\d+\\.\\d 秒$").arg(kRows))
                    .match(QString::fromStdString(panel(1)))
                    .hasMatch())
        << panel(1);
    expectFilesOfConvertedRowsOnly(kRows);
}

TEST_F(LiveRunTest, RowsTurnConvertedOneByOneInListOrder) {
    addRows();
    std::vector<int> order;
    QObject::connect(&form->ChangeList->jobs(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex& to) {
                         for (int row = from.row(); row <= to.row(); ++row)
                             if (from.column() <= 4 && to.column() >= 4 && status(row) == kConverted)
                                 order.push_back(row);
                     });
    form->ChangeBtn->click();
    waitForTheEnd();
    std::vector<int> expected(kRows);
    for (int row = 0; row < kRows; ++row)
        expected[static_cast<std::size_t>(row)] = row;
    EXPECT_EQ(order, expected);
}

TEST_F(LiveRunTest, StopLetsTheRowsUnderWayFinishAndLeavesTheRestPending) {
    addLongRows();
    startAndWaitForTheFirstRow();
    form->ChangeBtn->click();  // 停止转换: only the rows the workers have taken still convert
    EXPECT_FALSE(form->ChangeBtn->isEnabled());
    releaseRows();
    waitForTheEnd();

    const int converted = convertedPrefix();
    EXPECT_GE(converted, 1);
    EXPECT_LT(converted, kLongRows);
    EXPECT_TRUE(dialogs.shown.empty());
    expectFilesOfConvertedRowsOnly(converted);
    EXPECT_TRUE(form->ChangeBtn->isEnabled());
    EXPECT_EQ(form->ChangeBtn->text(), qs(text::kChangeBtn));

    // The next run converts exactly the rows left.
    convert();
    EXPECT_EQ(statuses(), std::vector<std::string>(kLongRows, kConverted));
    expectFilesOfConvertedRowsOnly(kLongRows);
}

TEST_F(LiveRunTest, EscapeStopsTheRun) {
    addLongRows();
    form->show();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    startAndWaitForTheFirstRow();
    QTest::keyClick(form->ChangeList, Qt::Key_Escape);
    EXPECT_FALSE(form->ChangeBtn->isEnabled());  // stopping
    releaseRows();
    waitForTheEnd();
    const int converted = convertedPrefix();
    EXPECT_LT(converted, kLongRows);
    expectFilesOfConvertedRowsOnly(converted);
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(LiveRunTest, ClosingDuringARunWaitsForTheRowsUnderWayThenCloses) {
    addLongRows();
    form->show();
    startAndWaitForTheFirstRow();
    dialogs.questionAnswers = {true};  // rows are pending: closing asks once
    EXPECT_FALSE(form->close());       // not yet: the rows under way finish first
    EXPECT_TRUE(form->isVisible());
    releaseRows();
    waitForTheEnd();
    processEventsUntil([&] { return !form->isVisible(); }, std::chrono::seconds(5));
    EXPECT_FALSE(form->isVisible());
    const int converted = convertedPrefix();
    EXPECT_GE(converted, 1);
    EXPECT_LT(converted, kLongRows);
    expectFilesOfConvertedRowsOnly(converted);
    EXPECT_EQ(dialogs.kinds(), std::vector<ShownDialog::Kind>{ShownDialog::Kind::Question});
}

// Answering 否 lets the run go on to its end, and the window stays.
TEST_F(LiveRunTest, ClosingDuringARunAnswered否GoesOn) {
    addRows();
    form->show();
    form->ChangeBtn->click();
    dialogs.questionAnswers = {false};
    EXPECT_FALSE(form->close());
    waitForTheEnd();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(statuses(), std::vector<std::string>(kRows, kConverted));
    EXPECT_EQ(dialogs.kinds(), std::vector<ShownDialog::Kind>{ShownDialog::Kind::Question});
}

TEST_F(LiveRunTest, QuitDuringARunClosesOnceTheRowsUnderWayAreDone) {
    addLongRows();
    form->show();
    startAndWaitForTheFirstRow();
    dialogs.questionAnswers = {true};
    form->QuitBtn->click();
    EXPECT_TRUE(form->isVisible());
    releaseRows();
    waitForTheEnd();
    processEventsUntil([&] { return !form->isVisible(); }, std::chrono::seconds(5));
    EXPECT_FALSE(form->isVisible());
    expectFilesOfConvertedRowsOnly(convertedPrefix());
}

// A failing row among rows converting side by side: the rows before it converted, it failed and every row
// after it pending, its message in the error box, and the row selected so that the user sees which one it
// was.
TEST_F(LiveRunTest, TheFirstFailureIsShownWithItsRowSelected) {
    addRows(3);
    add(path("missing.bmp"), out(), "r3", kBmpToTiff);
    for (int row = 4; row < 8; ++row)
        add(path("big.bmp"), out(), "r" + std::to_string(row), kBmpToTiff);
    dialogs.shown.clear();
    form->ChangeBtn->click();
    waitForTheEnd();
    EXPECT_EQ(statuses(), (std::vector<std::string>{kConverted, kConverted, kConverted, text::kFailed,
                                                    kPending, kPending, kPending, kPending}));
    EXPECT_EQ(dialogs.texts(ShownDialog::Kind::Error),
              std::vector<QString>{QString::fromStdString(
                  formatMessage(msg::FOpenError, path("missing.bmp"), systemErrorText(ENOENT)) + ".")});
    EXPECT_EQ(form->ChangeList->selectedIndex(), 3);
    expectFilesOfConvertedRowsOnly(3);
}

TEST_F(LiveRunTest, TwoRowsWithOneTargetLeaveTheLaterRowsFile) {
    writeFile(path("first.bmp"), bmp24(300, 200, 1));
    writeFile(path("second.bmp"), bmp24(40, 30, 2));
    add(path("first.bmp"), out(), "same", kBmpToTiff);
    add(path("second.bmp"), out(), "same", kBmpToTiff);
    convert();
    EXPECT_EQ(statuses(), (std::vector<std::string>{kConverted, kConverted}));
    runConversion(ConversionType::BmpToTiff, path("second.bmp"), path("expected.tif"), {});
    EXPECT_EQ(readFile(out() + "/same.tif"), readFile(path("expected.tif")));
}

// A full disk, as a file-size limit gives it: the window, in a child process whose writes past the limit
// fail (SIGXFSZ ignored), shows the write error with the system's reason on a line of its own, in the user's
// language, and the target that was there stays whole.
TEST_F(LiveRunTest, AWriteThatFailsNamesItsCauseAndLeavesTheExistingTarget) {
    struct Case {
        const char* locale;
        std::string cause;
    };
    // EFBIG: the C library's Chinese translation, where installed, and the window's own table agree.
    const Case cases[] = {{"C.UTF-8", fileTooLargeText()}, {"zh_CN.UTF-8", "文件过大"}};
    const std::vector<std::uint8_t> old(100000, 0x5A);
    const std::string source = path("r0.bmp");  // the row's target is r0.tif
    writeFile(source, readFile(path("big.bmp")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        writeFile(target(0), old);
        QProcess window;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("LC_ALL");
        environment.remove("LC_MESSAGES");
        environment.insert("LANG", c.locale);
        window.setProcessEnvironment(environment);
        window.setChildProcessModifier([] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{500000, 500000};  // the TIFF of the source takes 3.2 MB
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        window.start(
            TARNVELL_BINARY_DIR "/tests/main/run_probe",
            {QString::number(kBmpToTiff), QString::fromStdString(out()), QString::fromStdString(source)});
        ASSERT_TRUE(window.waitForFinished(300000));
        EXPECT_EQ(window.exitCode(), 0) << window.readAllStandardError().toStdString();
        const QString printed = QString::fromUtf8(window.readAllStandardOutput());
        EXPECT_EQ(printed, "error " + QString::fromUtf8(msg::WriteError) + ".\n" +
                               QString::fromStdString(c.cause) + "\nstatus " + qs(text::kFailed) + "\n");
        EXPECT_EQ(readFile(target(0)), old);
        expectFilesOfConvertedRowsOnly(1);  // the old target, and no temporary file beside it
    }
}

// A failing disk under the source (tests/support/read_faults.c loaded into the window's process): its
// reads fail with EIO part way through the pixels. The window shows the read error and its cause, never a
// picture made up of zeros, and the target that was there stays whole.
TEST_F(LiveRunTest, ASourceWhoseReadFailsShowsTheReadErrorAndLeavesTheTarget) {
    const std::vector<std::uint8_t> old(100000, 0x5A);
    writeFile(target(0), old);
    const std::string source = path("r0.bmp");  // the row's target is r0.tif
    writeFile(source, readFile(path("big.bmp")));
    QProcessEnvironment environment = withReadFaults({"TARNVELL_READ_FAULT_PATH=/r0.bmp",
                                                      "TARNVELL_READ_FAULT_AFTER=1000000",  // of 3.2 MB
                                                      "TARNVELL_READ_FAULT_ERRNO=" + std::to_string(EIO)});
    environment.insert("LC_ALL", "C.UTF-8");  // the cause in the C library's own words
    QProcess window;
    window.setProcessEnvironment(environment);
    window.start(
        TARNVELL_BINARY_DIR "/tests/main/run_probe",
        {QString::number(kBmpToTiff), QString::fromStdString(out()), QString::fromStdString(source)});
    ASSERT_TRUE(window.waitForFinished(300000));
    EXPECT_EQ(window.exitCode(), 0) << window.readAllStandardError().toStdString();
    const QString printed = QString::fromUtf8(window.readAllStandardOutput());
    EXPECT_EQ(printed, "error " + QString::fromUtf8(msg::ReadError) + ".\nInput/output error\nstatus " +
                           qs(text::kFailed) + "\n");
    EXPECT_EQ(readFile(target(0)), old);
    expectFilesOfConvertedRowsOnly(1);
}

// kill -9 while a row converts, in a window in a child process whose read of the row's pixels is held
// (tests/support/read_faults.c), its temporary file made: the target that was there stays whole, and
// nothing but that temporary file is left beside it.
TEST_F(LiveRunTest, AWindowKilledWhileARowConvertsLeavesTheExistingTargetWhole) {
    const std::vector<std::uint8_t> old(100000, 0x5A);
    writeFile(target(0), old);
    const std::string source = path("r0.bmp");  // the row's target is r0.tif
    writeFile(source, readFile(path("big.bmp")));
    QDir(dir.path()).mkdir("hold");
    const ReadHold hold(path("hold"), "/r0.bmp", 54);  // the pixels, after the headers
    QProcess window;
    window.setProcessEnvironment(withReadFaults(hold.settings()));
    window.start(
        TARNVELL_BINARY_DIR "/tests/main/run_probe",
        {QString::number(kBmpToTiff), QString::fromStdString(out()), QString::fromStdString(source)});
    ASSERT_TRUE(window.waitForStarted());
    ASSERT_TRUE(hold.waitReached([&] { return window.waitForFinished(0); }))
        << window.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(window.processId()), SIGKILL);
    ASSERT_TRUE(window.waitForFinished(300000));
    EXPECT_EQ(window.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(readFile(target(0)), old);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(out()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].rfind(".r0.tif.", 0), 0u) << names[0];  // the temporary file, a hidden name
    EXPECT_EQ(names[1], "r0.tif");
}

// A source whose read never returns (a share whose server stopped), in a window in a child process: its
// read of the pixels is held, its temporary file made, and never let go. 停止转换, or closing the window
// and answering 是, ends the run all the same, within the few seconds the run waits for it: the row stays
// pending, its temporary file is removed, and the program ends with the read still blocked.
TEST_F(LiveRunTest, AStopOrACloseEndsTheRunWhenASourcesReadNeverReturns) {
    const std::string source = path("r0.bmp");  // the row's target is r0.tif
    writeFile(source, readFile(path("big.bmp")));
    for (const std::string way : {"button", "close"}) {
        SCOPED_TRACE(way);
        const std::string folder = path("hold-" + way);
        QDir(dir.path()).mkdir(QString::fromStdString("hold-" + way));
        const ReadHold hold(folder, "/r0.bmp", 54);  // the pixels, after the headers
        const std::string stopFifo = folder + "/stop";
        ASSERT_EQ(::mkfifo(stopFifo.c_str(), 0600), 0);
        QProcessEnvironment environment = withReadFaults(hold.settings());
        environment.insert("TARNVELL_PROBE_STOP", QString::fromStdString(way + " " + stopFifo));
        QProcess window;
        window.setProcessEnvironment(environment);
        window.start(
            TARNVELL_BINARY_DIR "/tests/main/run_probe",
            {QString::number(kBmpToTiff), QString::fromStdString(out()), QString::fromStdString(source)});
        ASSERT_TRUE(window.waitForStarted());
        ASSERT_TRUE(hold.waitReached([&] { return window.waitForFinished(0); }))
            << window.readAllStandardError().toStdString();
        ASSERT_FALSE(std::filesystem::is_empty(out()));  // the row's temporary file
        const int stop = ::open(stopFifo.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(stop, 0);
        ASSERT_EQ(::write(stop, "s", 1), 1);
        ASSERT_TRUE(window.waitForFinished(300000));  // the read is still held
        ::close(stop);
        EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(window.exitCode(), 0) << window.readAllStandardError().toStdString();
        const QString printed = QString::fromUtf8(window.readAllStandardOutput());
        const QString asked = way == "close" ? "question " + qs(text::kPendingOnClose).arg(1) + "\n" : "";
        EXPECT_EQ(printed, asked + "status " + qs(text::kPending) + "\nvisible " +
                               (way == "close" ? "0" : "1") + "\n");
        EXPECT_TRUE(std::filesystem::is_empty(out()));
    }
}

}  // namespace
