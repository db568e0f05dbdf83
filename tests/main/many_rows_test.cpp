#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSlider>
#include <QtTest/QTest>
#include <atomic>
#include <filesystem>
#include <future>
#include <set>

#include "GuiTestSupport.h"
#include "main/JobListView.h"
#include "main/MainForm.h"
#include "main/PanelStatusBar.h"
#include "main/RowIntake.h"
#include "main/WindowTexts.h"

using namespace tarnvell;
using namespace tarnvell::test;
using Kind = ShownDialog::Kind;

namespace {

constexpr int kBmpToJpg = 1, kJpgToBmp = 2, kBmpToTiff = 3;

// Many rows at once: selecting them, removing them, changing them, and rows arriving by the thousand.
class ManyRowsTest : public ::testing::Test, public MainFormFixture {
protected:
    ManyRowsTest() {
        std::filesystem::create_directories(path("out"));
        std::filesystem::create_directories(path("in"));
        form->show();
    }
    ~ManyRowsTest() override {
        if (held_) release();
        waitForRows();
        RowIntake::setBeforeRow(nullptr);
    }

    // A source in "in" (a real picture, so that it converts), and a row for it with this target name.
    void addRow(const std::string& source, const std::string& targetName, int typeIndex) {
        if (!std::filesystem::exists(path("in/" + source)))
            writeFile(path("in/" + source), fixture("bmp/bits24.bmp"));
        add(path("in/" + source), path("out"), targetName, typeIndex);
    }
    JobListView& list() { return *form->ChangeList; }
    void click(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QRect cell = list().visualRect(list().jobs().index(row, 1));
        QTest::mouseClick(list().viewport(), Qt::LeftButton, modifiers, cell.center());
    }
    std::vector<int> selected() { return list().selectedRowIndexes(); }
    std::vector<std::string> sourceNames() {
        std::vector<std::string> names;
        for (int row = 0; row < rowCount(); ++row)
            names.push_back(rowTexts(row)[1]);
        return names;
    }
    QAction* menuEntry(const char* label) {
        for (QAction* action : list().actions())
            if (action->text() == qs(label)) return action;
        ADD_FAILURE() << "no menu entry " << label;
        return nullptr;
    }
    void activate() {
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    // The intake's thread waits before making row `row` (the rows before it are in the list) until
    // release().
    void holdIntakeAt(std::size_t row) {
        held_ = true;
        RowIntake::setBeforeRow([this, row, opened = gate_.get_future().share()](std::size_t made) {
            if (made != row) return;
            reached_ = true;
            opened.wait();
        });
    }
    void waitUntilHeld() {
        EXPECT_TRUE(processEventsUntil([&] { return reached_.load() || !form->adding(); }));
        ASSERT_TRUE(reached_.load()) << "the rows arrived without reaching the held one";
    }
    void release() {
        held_ = false;
        gate_.set_value();
    }
    // A folder of `count` small pictures, a.bmp ...
    std::string folderOf(int count) {
        std::filesystem::create_directories(path("many"));
        for (int i = 0; i < count; ++i)
            writeFile(path("many/" + std::to_string(1000 + i) + ".bmp"), fixture("bmp/bits24.bmp"));
        return path("many");
    }

private:
    std::promise<void> gate_;
    std::atomic<bool> reached_ = false;
    bool held_ = false;
};

}  // namespace

TEST_F(ManyRowsTest, ShiftCtrlAndCtrlASelectSeveralRows) {
    for (const char* name : {"a", "b", "c", "d", "e", "f"})
        addRow(std::string(name) + ".bmp", name, kBmpToTiff);
    EXPECT_TRUE(selected().empty());
    click(1);
    click(3, Qt::ShiftModifier);
    EXPECT_EQ(selected(), (std::vector<int>{1, 2, 3}));
    click(5, Qt::ControlModifier);
    EXPECT_EQ(selected(), (std::vector<int>{1, 2, 3, 5}));
    click(2, Qt::ControlModifier);
    EXPECT_EQ(selected(), (std::vector<int>{1, 3, 5}));
    // The keys: Shift with the arrows extends from the current row; Ctrl+A takes every row.
    click(0);
    QTest::keyClick(&list(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&list(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(selected(), (std::vector<int>{0, 1, 2}));
    QTest::keyClick(&list(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(selected(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // Selecting fills nothing in the parameter group.
    EXPECT_EQ(form->OriginalFileSourceCap->text(), qs(path("in/f.bmp").c_str()));
    EXPECT_EQ(form->TargetFileNameCap->text(), "f");
}

// Delete (and 删除文件) removes every selected row; the rows after them keep their order, and their marks
// name the rows that are left.
TEST_F(ManyRowsTest, DeleteRemovesEverySelectedRow) {
    const std::pair<const char*, const char*> rows[] = {{"r0.bmp", "A"}, {"r1.bmp", "B"}, {"r2.bmp", "A"},
                                                        {"r3.bmp", "C"}, {"r4.bmp", "B"}, {"r5.bmp", "A"},
                                                        {"r6.bmp", "D"}};
    for (const auto& [source, target] : rows)
        addRow(source, target, kBmpToTiff);
    const JobModel& jobs = list().jobs();
    ASSERT_EQ(jobs.replacedRow(5), 2);
    activate();
    list().setFocus();
    click(0);
    click(2, Qt::ControlModifier);
    click(6, Qt::ControlModifier);
    QTest::keyClick(&list(), Qt::Key_Delete);
    EXPECT_EQ(sourceNames(), (std::vector<std::string>{"r1.bmp", "r3.bmp", "r4.bmp", "r5.bmp"}));
    EXPECT_EQ(jobs.replacedRow(2), 0);             // r4 still replaces r1's file
    EXPECT_EQ(jobs.replacedRow(3), std::nullopt);  // r5 no longer replaces anything
    EXPECT_EQ(jobs.index(2, 3).data(Qt::ToolTipRole).toString(), qs(text::kReplacesRow).arg(3).arg(1));
    EXPECT_TRUE(selected().empty());
    EXPECT_EQ(panel(0), std::string(text::kFileCount) + "4");

    click(1);
    click(3, Qt::ShiftModifier);
    form->DelBtn->click();
    EXPECT_EQ(sourceNames(), (std::vector<std::string>{"r1.bmp"}));
    form->DelBtn->click();  // nothing selected: nothing goes
    EXPECT_EQ(rowCount(), 1);
}

// The selected pending rows take the type, the quality or the folder the parameter group shows; a row whose
// source the type does not read keeps its own and is named; a converted row stays as it is.
TEST_F(ManyRowsTest, TheSelectionTakesATypeAQualityAndAFolder) {
    addRow("a.bmp", "a", kBmpToTiff);
    addRow("b.jpg", "b", kJpgToBmp);
    addRow("c.bmp", "c", kBmpToTiff);
    addRow("d.bmp", "d", kBmpToTiff);
    list().jobs().setConverted(3);
    QTest::keyClick(&list(), Qt::Key_A, Qt::ControlModifier);

    form->ChangeTypeInfo->setCurrentIndex(kBmpToJpg);
    form->jpgTrackBar->setValue(55);
    menuEntry(text::kApplyType)->trigger();
    const auto column = [&](int index) {
        std::vector<std::string> texts;
        for (int row = 0; row < rowCount(); ++row)
            texts.push_back(rowTexts(row)[static_cast<std::size_t>(index)]);
        return texts;
    };
    EXPECT_EQ(column(5), (std::vector<std::string>{"bmp转jpg", "jpg转bmp", "bmp转jpg", "bmp转tiff"}));
    EXPECT_EQ(column(6), (std::vector<std::string>{"55", "", "55", ""}));
    ASSERT_EQ(dialogs.texts(Kind::Message),
              std::vector<QString>{qs(text::kTypeRefused) + "\n" + qs(path("in/b.jpg").c_str())});
    EXPECT_EQ(list().jobs().job(0).targetPath(), path("out/a.jpg"));

    form->jpgTrackBar->setValue(30);
    menuEntry(text::kApplyQuality)->trigger();
    EXPECT_EQ(column(6), (std::vector<std::string>{"30", "", "30", ""}));

    std::filesystem::create_directories(path("other"));
    form->TargetFileSourceCap->setText(qs(path("other").c_str()));
    click(1);
    click(3, Qt::ShiftModifier);
    menuEntry(text::kApplyFolder)->trigger();
    EXPECT_EQ(column(2), (std::vector<std::string>{path("out"), path("other"), path("other"), path("out")}));
    EXPECT_EQ(dialogs.shown.size(), 1u);  // no further message

    // Two rows now write one target: the later one is marked.
    form->ChangeTypeInfo->setCurrentIndex(kBmpToTiff);
    form->TargetFileSourceCap->setText(qs(path("out").c_str()));
    click(2);
    menuEntry(text::kApplyFolder)->trigger();
    dialogs.shown.clear();
    list().jobs().change(
        {2}, [](JobRow& row) { row.targetName = "a"; }, [](const JobRow& row) { return row.targetPath(); });
    EXPECT_EQ(list().jobs().replacedRow(2), 0);
}

// Esc while a folder's rows arrive: the rows that are in stay, nothing more comes, and nothing came twice.
// Meanwhile the status bar says how far the rows have come, and the window answers.
TEST_F(ManyRowsTest, EscStopsALargeIntake) {
    const std::string folder = folderOf(30);
    activate();
    holdIntakeAt(12);
    form->openFiles({folder});
    waitUntilHeld();
    EXPECT_TRUE(processEventsUntil([&] { return rowCount() == 12; }));
    EXPECT_TRUE(form->adding());
    EXPECT_EQ(panel(1), qs(text::kAddingRows).arg(12).arg(30).toStdString());
    EXPECT_EQ(rowTexts(11)[7].empty(), false);  // the sizes came with the rows
    click(3);                                   // the list answers
    EXPECT_EQ(selected(), std::vector<int>{3});

    // Esc closes the look the click opened first, and only a second Esc stops the rows.
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_TRUE(form->adding());
    QTest::keyClick(form.get(), Qt::Key_Escape);
    release();
    waitForRows();
    EXPECT_EQ(rowCount(), 12);
    const std::vector<std::string> names = sourceNames();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    EXPECT_EQ(names.back(), "1011.bmp");
    EXPECT_EQ(panel(1), qs(text::kAddingStopped).arg(12).toStdString());
    EXPECT_TRUE(dialogs.shown.empty());

    // Taken in again, the folder adds every file once more, each under a free name.
    form->openFiles({folder});
    waitForRows();
    EXPECT_EQ(rowCount(), 42);
    EXPECT_EQ(rowTexts(12)[1], "1000.bmp");
}

// No run starts while rows arrive; once they are in, 转换文件 converts them all.
TEST_F(ManyRowsTest, ARunWaitsForTheRowsArriving) {
    const std::string folder = folderOf(8);
    form->TargetFileSourceCap->setText(qs(path("out").c_str()));
    form->ChangeTypeInfo->setCurrentIndex(kBmpToTiff);
    holdIntakeAt(5);
    form->openFiles({folder});
    waitUntilHeld();
    EXPECT_TRUE(processEventsUntil([&] { return rowCount() == 5; }));
    EXPECT_FALSE(form->ChangeBtn->isEnabled());
    form->ChangeBtn->click();
    form->ChangeBtnClick();  // as the key or a menu would
    EXPECT_FALSE(form->converting());
    EXPECT_EQ(status(0), text::kPending);

    release();
    waitForRows();
    EXPECT_TRUE(form->ChangeBtn->isEnabled());
    ASSERT_EQ(rowCount(), 8);
    convert();
    for (int row = 0; row < rowCount(); ++row)
        EXPECT_EQ(status(row), text::kConverted) << row;
    EXPECT_TRUE(std::filesystem::exists(path("out/1007.tif")));
    EXPECT_TRUE(dialogs.shown.empty());
}

// Rows from a second folder that arrives while the first's rows come wait for them, and both keep their
// names apart: nothing is added twice.
TEST_F(ManyRowsTest, WhatArrivesWhileRowsArriveWaitsForThem) {
    const std::string folder = folderOf(6);
    form->TargetFileSourceCap->setText(qs(path("out").c_str()));
    holdIntakeAt(3);
    form->openFiles({folder});
    waitUntilHeld();
    form->openFiles({folder});
    release();
    waitForRows();
    ASSERT_EQ(rowCount(), 12);
    std::set<std::string> targets;
    for (int row = 0; row < rowCount(); ++row)
        targets.insert(list().jobs().job(row).targetPath());
    EXPECT_EQ(targets.size(), 12u);
    EXPECT_EQ(rowTexts(6)[3], "1000 (1)");
}
