#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>
#include <QtTest/QTest>
#include <atomic>
#include <filesystem>
#include <future>

#include "GuiTestSupport.h"
#include "main/JobListView.h"
#include "main/MainForm.h"
#include "main/PanelStatusBar.h"
#include "main/WindowTexts.h"

using namespace tarnvell;
using namespace tarnvell::test;
using Kind = ShownDialog::Kind;

namespace {

constexpr int kBmpToTiff = 3;

// The window at the end of a run and while one is held under way: a hook keeps the worker of the held
// row waiting until the test lets it go.
class RunEndTest : public ::testing::Test, public MainFormFixture {
protected:
    RunEndTest() {
        std::filesystem::create_directories(path("out"));
        writeFile(path("in.bmp"), fixture("bmp/bits24.bmp"));
        ConversionRun::setBeforeConversion([this, opened = gate_.get_future().share()](int row) {
            if (row != heldRow_) return;
            reached_ = true;
            opened.wait();
        });
    }

    void addRow(const std::string& name) { add(path("in.bmp"), path("out"), name, kBmpToTiff); }
    // A row that the run holds under way, its worker waiting, until release().
    void addHeldRow() {
        add(path("in.bmp"), path("out"), "held", kBmpToTiff);
        heldRow_ = rowCount() - 1;
    }
    // Waits until the run has reached the held row.
    void waitUntilHeld() {
        EXPECT_TRUE(processEventsUntil([&] { return reached_.load() || !form->converting(); }));
        EXPECT_TRUE(reached_.load()) << "the run ended without reaching the held row";
    }
    void release() {
        released_ = true;
        gate_.set_value();
    }
    ~RunEndTest() override {
        if (!released()) release();
        waitForTheEnd();
        ConversionRun::setBeforeConversion(nullptr);
    }
    void waitForTheEnd() {
        EXPECT_TRUE(processEventsUntil([&] { return !form->converting(); })) << "the run did not end";
    }
    void activate() {
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    // A user dropping files on the widget; whether the drop was taken.
    static bool drop(QWidget* onto, const std::vector<std::string>& files) {
        QList<QUrl> urls;
        for (const std::string& file : files)
            urls << QUrl::fromLocalFile(QString::fromStdString(file));
        QMimeData data;
        data.setUrls(urls);
        data.setText(urls.front().toString());
        const QPoint at(5, 5);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(onto, &enter);
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(onto, &dropped);
        return enter.isAccepted() || dropped.isAccepted();
    }
    bool released() const { return released_; }

    static bool matches(const QString& pattern, const std::string& text) {
        return QRegularExpression("^" + pattern + "$").match(QString::fromStdString(text)).hasMatch();
    }

private:
    std::promise<void> gate_;
    std::atomic<bool> reached_{false};
    bool released_ = false;
    int heldRow_ = -1;
};

}  // namespace

// Space on 转换文件 runs; when the run has ended the focus is still there, so the next Space presses it
// again and never reaches 退出.
TEST_F(RunEndTest, TheFocusStaysOnTheButtonAfterAFinishedRun) {
    addRow("a");
    activate();
    form->ChangeBtn->setFocus();
    QTest::keyClick(form->ChangeBtn, Qt::Key_Space);
    ASSERT_TRUE(form->converting());
    waitForTheEnd();
    EXPECT_EQ(QApplication::focusWidget(), form->ChangeBtn);
    addRow("b");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    waitForTheEnd();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(status(1), text::kConverted);
    EXPECT_TRUE(dialogs.shown.empty());
}

// Stopping disables the button until the rows under way are done; meanwhile the focus stays with the
// window, not with the next button (退出), and afterwards it is back on the button.
TEST_F(RunEndTest, TheFocusComesBackToTheButtonAfterAStoppedRun) {
    addHeldRow();
    addRow("a");
    activate();
    form->ChangeBtn->setFocus();
    QTest::keyClick(form->ChangeBtn, Qt::Key_Space);
    ASSERT_TRUE(form->converting());
    waitUntilHeld();
    QTest::keyClick(form->ChangeBtn, Qt::Key_Space);  // 停止转换
    EXPECT_FALSE(form->ChangeBtn->isEnabled());
    EXPECT_NE(QApplication::focusWidget(), form->QuitBtn);
    QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : form.get(),
                    Qt::Key_Space);  // a Space while stopping reaches nothing
    EXPECT_TRUE(form->isVisible());
    release();
    waitForTheEnd();
    EXPECT_EQ(status(0), text::kConverted);
    EXPECT_EQ(QApplication::focusWidget(), form->ChangeBtn);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);  // runs what is left
    waitForTheEnd();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(status(1), text::kConverted);
    EXPECT_TRUE(dialogs.shown.empty());
}

// While a run is held under way, no drop, box or key changes the rows, and the folder box's cycle opens
// no browser; files handed over from outside are added once the run has ended.
TEST_F(RunEndTest, NothingChangesTheRowsDuringARun) {
    addHeldRow();
    writeFile(path("late.bmp"), fixture("bmp/bits24.bmp"));
    writeFile(path("late2.bmp"), fixture("bmp/bits24.bmp"));
    activate();
    form->ChangeBtn->click();
    ASSERT_TRUE(form->converting());
    waitUntilHeld();
    form->OriginalFileSourceCap->setText("typed");

    EXPECT_FALSE(drop(form.get(), {path("late.bmp"), path("late2.bmp")}));
    EXPECT_FALSE(drop(form->OriginalFileSourceCap, {path("late.bmp")}));
    EXPECT_FALSE(drop(form->TargetFileSourceCap, {path("late.bmp")}));
    EXPECT_EQ(form->OriginalFileSourceCap->text(), "typed");
    for (QLineEdit* box : {form->OriginalFileSourceCap, form->TargetFileSourceCap, form->TargetFileNameCap}) {
        EXPECT_TRUE(box->isReadOnly());
        const QString before = box->text();
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, "x");
        EXPECT_EQ(box->text(), before);
    }
    form->TargetFileSourceCap->setText("");  // even emptied from code: no message, no browser
    form->ChangeList->setFocus();
    form->ChangeList->selectRow(0);
    QTest::keyClick(form->ChangeList, Qt::Key_Delete);
    form->openFiles({path("late.bmp")});  // handed over: waits for the end of the run
    EXPECT_EQ(rowCount(), 1);
    EXPECT_TRUE(dialogs.shown.empty());

    release();
    waitForTheEnd();
    waitForRows();
    for (QLineEdit* box : {form->OriginalFileSourceCap, form->TargetFileSourceCap, form->TargetFileNameCap})
        EXPECT_FALSE(box->isReadOnly());
    ASSERT_EQ(rowCount(), 2);
    EXPECT_EQ(rowTexts(1)[1], "late.bmp");
    EXPECT_EQ(status(0), text::kConverted);
    EXPECT_TRUE(dialogs.shown.empty());
}

// The left panel counts the rows still pending and the middle one says how the run went, until the list
// changes: all converted, stopped, or failed.
TEST_F(RunEndTest, TheEndOfARunSaysHowItWent) {
    addRow("a");
    addRow("b");
    EXPECT_EQ(panel(0), "需转换的文件数：2");
    convert();
    EXPECT_EQ(panel(0), "需转换的文件数：0");
    EXPECT_TRUE(matches("已转换 2 个，用时 \\d+\\.\\d 秒", panel(1))) << panel(1);
    form->ChangeList->selectRow(1);  // no change of the list
    EXPECT_TRUE(matches("已转换 2 个，用时 \\d+\\.\\d 秒", panel(1))) << panel(1);
    addRow("c");
    EXPECT_EQ(panel(1), "");

    form->ClearBtn->click();
    addHeldRow();
    for (const char* name : {"s1", "s2", "s3"})
        addRow(name);
    form->ChangeBtn->click();
    waitUntilHeld();
    form->ChangeBtn->click();  // 停止转换
    release();
    waitForTheEnd();
    int converted = 0;
    for (int row = 0; row < rowCount(); ++row)
        converted += status(row) == text::kConverted ? 1 : 0;
    EXPECT_GE(converted, 1);
    EXPECT_TRUE(matches(
        QString("已停止：已转换 %1 个，未转换 %2 个，用时 \\d+\\.\\d 秒").arg(converted).arg(4 - converted),
        panel(1)))
        << panel(1);
    EXPECT_EQ(panel(0), "需转换的文件数：" + std::to_string(4 - converted));

    form->ClearBtn->click();
    addRow("f1");
    add(path("missing.bmp"), path("out"), "f2", kBmpToTiff);
    addRow("f3");
    dialogs.shown.clear();
    convert();
    EXPECT_TRUE(matches("已转换 1 个，失败 1 个，未转换 1 个，用时 \\d+\\.\\d 秒", panel(1))) << panel(1);
    EXPECT_EQ(panel(0), "需转换的文件数：2");
    EXPECT_EQ(dialogs.kinds(), std::vector<Kind>{Kind::Error});
}
