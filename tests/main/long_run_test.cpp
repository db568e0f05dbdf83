// A long run in the window: going on past failures, the result on every row, the time left, the word at
// the end to a user working elsewhere, several files from 浏览, and the word on an action a run refuses.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>
#include <QtTest/QTest>
#include <atomic>
#include <filesystem>
#include <future>

#include "GuiTestSupport.h"
#include "batch/JobListFile.h"
#include "imaging/io/Messages.h"
#include "main/JobListView.h"
#include "main/MainForm.h"
#include "main/PanelStatusBar.h"
#include "main/WindowTexts.h"

using namespace tarnvell;
using namespace tarnvell::test;
using namespace std::chrono_literals;
using Kind = ShownDialog::Kind;

namespace {

constexpr int kBmpToTiff = 3;
constexpr int kRows = 20;
constexpr int kDamaged[2] = {4, 13};

const std::string kPending = text::kPending;
const std::string kConverted = text::kConverted;
const std::string kFailed = text::kFailed;

// A clock the test moves: the window's run reads it on the GUI thread, a held row's worker may move it.
std::atomic<long long> clockMilliseconds{0};
TimeLeft::Clock::time_point testNow() {
    return TimeLeft::Clock::time_point{} + std::chrono::milliseconds(clockMilliseconds.load());
}

class LongRunTest : public ::testing::Test, public MainFormFixture {
protected:
    LongRunTest() {
        std::filesystem::create_directories(out());
        writeFile(path("in.bmp"), fixture("bmp/bits24.bmp"));
        clockMilliseconds = 0;
        TMainForm::setClock(testNow);
    }
    ~LongRunTest() override {
        if (held_) release();
        EXPECT_TRUE(processEventsUntil([&] { return !form->converting(); }));
        ConversionRun::setBeforeConversion(nullptr);
        TMainForm::setClock(nullptr);
    }

    std::string out() const { return path("out"); }
    std::string target(int row) const { return out() + "/r" + std::to_string(row) + ".tif"; }

    // Twenty rows, two of them (kDamaged) with a damaged source: one cut short in its headers, one whose
    // headers are no bitmap's.
    void addTwentyRows() {
        writeFile(path("bad4.bmp"), {'B', 'M', 0, 0});
        std::vector<std::uint8_t> notABitmap = fixture("bmp/bits24.bmp");
        notABitmap[0] = 'X';
        writeFile(path("bad13.bmp"), notABitmap);
        for (int row = 0; row < kRows; ++row) {
            const bool damaged = row == kDamaged[0] || row == kDamaged[1];
            add(damaged ? path("bad" + std::to_string(row) + ".bmp") : path("in.bmp"), out(),
                "r" + std::to_string(row), kBmpToTiff);
        }
        ASSERT_EQ(rowCount(), kRows);
        dialogs.shown.clear();
    }
    void mendDamagedSources() {
        for (const int row : kDamaged)
            writeFile(path("bad" + std::to_string(row) + ".bmp"), fixture("bmp/bits24.bmp"));
    }
    std::vector<std::string> statuses() const {
        std::vector<std::string> all;
        for (int row = 0; row < rowCount(); ++row)
            all.push_back(status(row));
        return all;
    }
    QString tooltip(int row, int column) const {
        return form->ChangeList->jobs().index(row, column).data(Qt::ToolTipRole).toString();
    }
    QAction* menuEntry(const char* label) const {
        for (QAction* action : form->ChangeList->actions())
            if (action->text() == qs(label)) return action;
        ADD_FAILURE() << "no menu entry " << label;
        return nullptr;
    }
    static bool matches(const QString& pattern, const std::string& text) {
        return QRegularExpression("^" + pattern + "$").match(QString::fromStdString(text)).hasMatch();
    }
    static QString reason(int row) {
        return qs(row == kDamaged[0] ? msg::ReadError : msg::BitmapNotValid) + ".";
    }

    // Holds the row's worker just before it converts, until release(); `whenReached` runs on that worker.
    void holdRow(int row, std::function<void()> whenReached = {}) {
        held_ = true;
        ConversionRun::setBeforeConversion(
            [this, row, whenReached, opened = gate_.get_future().share()](int converting) {
                if (converting != row) return;
                if (whenReached) whenReached();
                reached_ = true;
                opened.wait();
            });
    }
    void waitUntilHeld() {
        EXPECT_TRUE(processEventsUntil([&] { return reached_.load() || !form->converting(); }));
        ASSERT_TRUE(reached_.load()) << "the run ended without reaching the held row";
    }
    void release() {
        held_ = false;
        gate_.set_value();
    }
    // Another window takes the focus, as a user working elsewhere.
    void workElsewhere() {
        form->show();
        elsewhere_.resize(200, 100);
        elsewhere_.show();
        elsewhere_.activateWindow();
        QApplication::setActiveWindow(&elsewhere_);
        EXPECT_TRUE(processEventsUntil([&] { return elsewhere_.isActiveWindow(); }, 5s));
        ASSERT_FALSE(form->isActiveWindow());
    }
    void workInTheWindow() {
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    FakeNotifier notifier;

private:
    std::promise<void> gate_;
    std::atomic<bool> reached_{false};
    bool held_ = false;
    QWidget elsewhere_;
};

}  // namespace

// With 出错后继续 on, the damaged rows fail with their reasons and the others convert; the end says how many
// failed and selects the first; once mended, a second run converts exactly the failed rows.
TEST_F(LongRunTest, GoingOnPastFailuresConvertsEveryOtherRowAndRetriesTheFailedOnes) {
    EXPECT_FALSE(form->KeepGoingCheck->isChecked());  // off at every start
    EXPECT_EQ(form->KeepGoingCheck->text(), qs(text::kKeepGoing));
    addTwentyRows();
    form->KeepGoingCheck->click();
    convert();

    std::vector<std::string> expected(kRows, kConverted);
    for (const int row : kDamaged)
        expected[static_cast<std::size_t>(row)] = kFailed;
    EXPECT_EQ(statuses(), expected);
    for (int row = 0; row < kRows; ++row)
        EXPECT_EQ(std::filesystem::exists(target(row)), expected[static_cast<std::size_t>(row)] == kConverted)
            << row;
    EXPECT_EQ(tooltip(4, JobModel::kStatusColumn), reason(4));
    EXPECT_EQ(tooltip(13, 0), reason(13));
    EXPECT_NE(reason(4), reason(13));
    EXPECT_EQ(tooltip(3, JobModel::kStatusColumn), QString());
    // One word at the end, no error box a failure.
    EXPECT_EQ(dialogs.kinds(), std::vector<Kind>{Kind::Message});
    EXPECT_EQ(dialogs.texts(Kind::Message).front(), qs(text::kKeepGoingSummary).arg(18).arg(2).arg(5));
    EXPECT_TRUE(matches("已转换 18 个，失败 2 个，用时 \\d+\\.\\d 秒", panel(1))) << panel(1);
    EXPECT_EQ(panel(0), "需转换的文件数：2");
    EXPECT_EQ(form->ChangeList->selectedIndex(), 4);

    // The failure's whole error box, from a double click or the context menu.
    dialogs.shown.clear();
    workInTheWindow();
    const QModelIndex cell = form->ChangeList->jobs().index(4, 5);
    form->ChangeList->scrollTo(cell);
    const QPoint at = form->ChangeList->visualRect(cell).center();
    QTest::mouseClick(form->ChangeList->viewport(), Qt::LeftButton, {}, at);  // a double click's first click
    QTest::mouseDClick(form->ChangeList->viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(menuEntry(text::kShowFailure)->isEnabled());
    menuEntry(text::kShowFailure)->trigger();
    EXPECT_EQ(dialogs.texts(Kind::Error), (std::vector<QString>{reason(4), reason(4)}));
    form->ChangeList->selectRow(3);
    EXPECT_FALSE(menuEntry(text::kShowFailure)->isEnabled());

    mendDamagedSources();
    for (int row = 0; row < kRows; ++row)
        std::filesystem::remove(target(row));
    dialogs.shown.clear();
    convert();
    EXPECT_EQ(statuses(), std::vector<std::string>(kRows, kConverted));
    for (int row = 0; row < kRows; ++row)
        EXPECT_EQ(std::filesystem::exists(target(row)), row == kDamaged[0] || row == kDamaged[1]) << row;
    EXPECT_EQ(tooltip(4, JobModel::kStatusColumn), QString());
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(matches("已转换 2 个，用时 \\d+\\.\\d 秒", panel(1))) << panel(1);
}

// Off, the first failure ends the run as it always did: its error box, its row selected; it shows 失败
// and the rows after it stay pending.
TEST_F(LongRunTest, WithoutTheSettingTheFirstFailureEndsTheRun) {
    addTwentyRows();
    convert();
    std::vector<std::string> expected(kRows, kPending);
    for (int row = 0; row < kDamaged[0]; ++row)
        expected[static_cast<std::size_t>(row)] = kConverted;
    expected[static_cast<std::size_t>(kDamaged[0])] = kFailed;
    EXPECT_EQ(statuses(), expected);
    EXPECT_EQ(dialogs.texts(Kind::Error), std::vector<QString>{reason(4)});
    EXPECT_EQ(dialogs.kinds(), std::vector<Kind>{Kind::Error});
    EXPECT_TRUE(matches("已转换 4 个，失败 1 个，未转换 15 个，用时 \\d+\\.\\d 秒", panel(1))) << panel(1);
    EXPECT_EQ(form->ChangeList->selectedIndex(), 4);
    EXPECT_FALSE(std::filesystem::exists(target(5)));
}

// The middle panel counts the rows done of the rows to do and, after the first seconds, the time left at
// the pace of the bytes converted so far; the title shows the part done. Four rows of one size, the third
// held: two done in 10 s of the test's clock leave 10 s.
TEST_F(LongRunTest, TheTimeLeftFromTheBytesConvertedSoFar) {
    for (int row = 0; row < 4; ++row)
        add(path("in.bmp"), out(), "r" + std::to_string(row), kBmpToTiff);
    holdRow(2);
    form->ChangeBtn->click();
    ASSERT_TRUE(form->converting());
    QProgressBar* bar = form->StatusBar->progressBar();
    EXPECT_EQ(bar->format(), "%v / %m");
    EXPECT_EQ(bar->maximum(), 4);
    waitUntilHeld();
    EXPECT_TRUE(processEventsUntil([&] { return bar->value() == 2; }));
    EXPECT_EQ(bar->format(), "%v / %m");  // no estimate in the first seconds
    EXPECT_EQ(form->windowTitle(), "50% - " + qs(text::kMainCaption));

    clockMilliseconds = 10000;
    EXPECT_TRUE(processEventsUntil([&] { return bar->format() != "%v / %m"; }));
    EXPECT_EQ(bar->format(), "%v / %m，剩余约 10 秒");
    EXPECT_EQ(bar->text(), "2 / 4，剩余约 10 秒");
    release();
    EXPECT_TRUE(processEventsUntil([&] { return !form->converting(); }));
    EXPECT_EQ(form->windowTitle(), qs(text::kMainCaption));
    EXPECT_TRUE(bar->isHidden());
}

// 保存列表 keeps the failed rows' status and reason; 打开列表 shows them again, and the run retries them.
TEST_F(LongRunTest, AListSavedWithFailedRowsReadsBackFailed) {
    addTwentyRows();
    form->KeepGoingCheck->click();
    convert();
    const std::string list = path("jobs.tvlist");
    dialogs.saveFileAnswers.push_back(QString::fromStdString(list));
    menuEntry(text::kSaveList)->trigger();
    const std::vector<batch::ListedJob> saved = batch::readJobListFile(list);
    ASSERT_EQ(saved.size(), std::size_t{kRows});
    EXPECT_EQ(saved[4].failure, reason(4).toStdString());
    EXPECT_FALSE(saved[4].converted);
    EXPECT_EQ(saved[5].failure, "");

    form->ClearBtn->click();
    dialogs.openFileAnswers.push_back(OpenFileAnswer{QString::fromStdString(list), 1});
    menuEntry(text::kOpenList)->trigger();
    waitForRows();
    ASSERT_EQ(rowCount(), kRows);
    EXPECT_EQ(status(4), kFailed);
    EXPECT_EQ(status(13), kFailed);
    EXPECT_EQ(status(5), kConverted);
    EXPECT_EQ(tooltip(13, JobModel::kStatusColumn), reason(13));
    EXPECT_EQ(panel(0), "需转换的文件数：2");
}

// Several files chosen in the source's 浏览 become rows by the arrival rule (each its type by extension, into
// the folder box's folder); one fills the boxes as before.
TEST_F(LongRunTest, SeveralFilesFromTheBrowseDialogBecomeRows) {
    writeFile(path("a.bmp"), fixture("bmp/bits24.bmp"));
    writeFile(path("b.ico"), fixture("icons/imagemagick_gradient.ico"));
    form->TargetFileSourceCap->setText(QString::fromStdString(out()));
    form->OriginalFileSourceCap->setText("typed");
    dialogs.openFileAnswers.push_back(
        OpenFileAnswer{QString::fromStdString(path("a.bmp")),
                       1,
                       {QString::fromStdString(path("a.bmp")), QString::fromStdString(path("b.ico"))}});
    form->OriginalFileSourceBtn->click();
    waitForRows();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_TRUE(dialogs.shown[0].request.several);
    ASSERT_EQ(rowCount(), 2);
    EXPECT_EQ(rowTexts(0)[1], "a.bmp");
    EXPECT_EQ(rowTexts(0)[5], "bmp转jpg");
    EXPECT_EQ(rowTexts(1)[1], "b.ico");
    EXPECT_EQ(rowTexts(1)[5], "ico转bmp");
    EXPECT_EQ(rowTexts(1)[2], out());
    EXPECT_EQ(form->OriginalFileSourceCap->text(), "typed");

    dialogs.openFileAnswers.push_back(
        OpenFileAnswer{QString::fromStdString(path("b.ico")), 1, {QString::fromStdString(path("b.ico"))}});
    form->OriginalFileSourceBtn->click();
    EXPECT_EQ(rowCount(), 2);
    EXPECT_EQ(form->OriginalFileSourceCap->text().toStdString(), path("b.ico"));
    EXPECT_EQ(form->TargetFileNameCap->text(), "b");
}

// A run that ends while the user works in another window reaches the user: the error box (or, going on
// past failures, the summary) is the main window's, the taskbar entry asks for attention, and a run of
// more than a few seconds sends a desktop notification. In front, the window says nothing more.
TEST_F(LongRunTest, TheEndReachesAUserWorkingElsewhere) {
    const struct {
        const char* name;
        bool keepGoing, elsewhere;
        long long seconds;  // how long the run lasts on the test's clock
        Kind box;
        std::size_t notices, alerts;
    } cases[] = {
        {"first failure, elsewhere, long", false, true, 30, Kind::Error, 1, 1},
        {"going on, elsewhere, long", true, true, 30, Kind::Message, 1, 1},
        {"first failure, elsewhere, short", false, true, 2, Kind::Error, 0, 1},
        {"going on, in front, long", true, false, 30, Kind::Message, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        form->ClearBtn->click();
        add(path("in.bmp"), out(), "a", kBmpToTiff);
        add(path("missing.bmp"), out(), "b", kBmpToTiff);
        dialogs.shown.clear();
        notifier.notices.clear();
        notifier.alerts.clear();
        form->KeepGoingCheck->setChecked(c.keepGoing);
        if (c.elsewhere)
            workElsewhere();
        else
            workInTheWindow();
        clockMilliseconds = 0;
        const long long end = c.seconds * 1000;
        ConversionRun::setBeforeConversion([end](int) { clockMilliseconds = end; });
        convert();
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].kind, c.box);
        EXPECT_EQ(dialogs.shown[0].owner, form.get());
        ASSERT_EQ(notifier.notices.size(), c.notices);
        if (c.notices > 0) {
            EXPECT_EQ(notifier.notices[0].title, qs(text::kRunFailedTitle));
            EXPECT_EQ(notifier.notices[0].text.toStdString(), panel(1));
        }
        EXPECT_EQ(notifier.alerts, std::vector<const QWidget*>(c.alerts, form.get()));
    }

    // A long run that converts everything in the background: a notification, no alert, no box.
    form->ClearBtn->click();
    add(path("in.bmp"), out(), "c", kBmpToTiff);
    dialogs.shown.clear();
    notifier.notices.clear();
    notifier.alerts.clear();
    workElsewhere();
    clockMilliseconds = 0;
    ConversionRun::setBeforeConversion([](int) { clockMilliseconds = 60000; });
    convert();
    EXPECT_TRUE(dialogs.shown.empty());
    ASSERT_EQ(notifier.notices.size(), 1u);
    EXPECT_EQ(notifier.notices[0].title, qs(text::kRunEndedTitle));
    EXPECT_EQ(notifier.notices[0].text, "已转换 1 个，用时 60.0 秒");
    EXPECT_TRUE(notifier.alerts.empty());
}

// During a run, 打开列表 (Ctrl+O), the Delete key and a drop change nothing, and the status bar says why.
TEST_F(LongRunTest, ActionsRefusedDuringARunSaySo) {
    add(path("in.bmp"), out(), "held", kBmpToTiff);
    add(path("in.bmp"), out(), "next", kBmpToTiff);
    workInTheWindow();
    holdRow(0);
    form->ChangeBtn->click();
    waitUntilHeld();
    const auto refused = [](const char* action) { return qs(text::kRefusedDuringRun).arg(qs(action)); };

    QTest::keyClick(form.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(form->StatusBar->currentMessage(), refused(text::kOpenList));
    form->StatusBar->clearMessage();
    form->ChangeList->setFocus();
    form->ChangeList->selectRow(1);
    QTest::keyClick(form->ChangeList, Qt::Key_Delete);
    EXPECT_EQ(form->StatusBar->currentMessage(), refused(text::kDelBtn));
    form->StatusBar->clearMessage();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path("in.bmp")))});
    for (QWidget* onto :
         {static_cast<QWidget*>(form.get()), static_cast<QWidget*>(form->OriginalFileSourceCap)}) {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(onto, &enter);
        EXPECT_FALSE(enter.isAccepted());
        EXPECT_EQ(form->StatusBar->currentMessage(), refused(text::kAddFiles));
        form->StatusBar->clearMessage();
    }
    EXPECT_EQ(rowCount(), 2);
    EXPECT_TRUE(dialogs.shown.empty());  // no file dialog opened
    release();
}
