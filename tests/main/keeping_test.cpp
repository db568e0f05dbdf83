// The window keeps what the user did: rows taken out come back with Ctrl+Z, Esc closes a look without
// stopping a run, a click on the current row shows its look, the choices of one start are there at the next,
// and files that arrive with numbered names say so.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <filesystem>
#include <future>

#include "GuiTestSupport.h"
#include "main/ConversionRun.h"
#include "main/JobListView.h"
#include "main/ListUndo.h"
#include "main/MainForm.h"
#include "main/RememberedChoices.h"
#include "main/RowPreview.h"
#include "main/WindowTexts.h"

using namespace tarnvell;
using namespace tarnvell::test;

namespace {

constexpr int kBmpToJpg = 1;
constexpr int kBmpToTiff = 3;

class KeepingTest : public ::testing::Test, public MainFormFixture {
protected:
    KeepingTest() {
        std::filesystem::create_directories(path("out"));
        writeFile(path("a.bmp"), fixture("bmp/bits24.bmp"));
    }
    ~KeepingTest() override {
        release();
        if (form && form->converting()) processEventsUntil([&] { return !form->converting(); });
        ConversionRun::setBeforeConversion(nullptr);
    }

    // The window shown and active, so that its keys work as they do for the user.
    void showActive() {
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    // Every row's texts, and the mark of the row whose target replaces an earlier row's file.
    std::vector<std::vector<std::string>> rows() const {
        std::vector<std::vector<std::string>> all;
        for (int row = 0; row < rowCount(); ++row) {
            all.push_back(rowTexts(row));
            all.back().push_back(
                form->ChangeList->jobs().index(row, 3).data(Qt::ToolTipRole).toString().toStdString());
        }
        return all;
    }
    QAction* listAction(const char* text) const {
        for (QAction* action : form->ChangeList->actions())
            if (action->text() == qs(text)) return action;
        return nullptr;
    }
    // Four rows: two converted, then two pending of which the last replaces the third's file (marked).
    void fourRows() {
        add(path("a.bmp"), path("out"), "one", kBmpToTiff);
        add(path("a.bmp"), path("out"), "two", kBmpToJpg);
        convert();
        add(path("a.bmp"), path("out"), "three", kBmpToTiff);
        add(path("a.bmp"), path("out"), "three", kBmpToTiff);
    }
    void pressUndo() { QTest::keyClick(form->ChangeList, Qt::Key_Z, Qt::ControlModifier); }

    // A run whose rows from `first` on wait until release().
    void startHeldRun(int first) {
        ConversionRun::setBeforeConversion([first, opened = gate_.get_future().share()](int row) {
            if (row >= first) opened.wait();
        });
        form->ChangeBtn->click();
        ASSERT_TRUE(form->converting());
    }
    void release() {
        if (released_) return;
        released_ = true;
        gate_.set_value();
    }

    std::promise<void> gate_;
    bool released_ = false;
};

}  // namespace

// 清空列表 asks nothing and says how to undo; Ctrl+Z brings every row back as it was.
TEST_F(KeepingTest, ClearedRowsComeBackWithCtrlZ) {
    showActive();
    fourRows();
    const auto before = rows();
    ASSERT_EQ(before[0][4], text::kConverted);
    ASSERT_EQ(before[2][4], text::kPending);
    ASSERT_NE(before[3].back(), "");  // marked

    QAction* undo = listAction(text::kUndo);
    ASSERT_NE(undo, nullptr);
    EXPECT_FALSE(undo->isEnabled());  // nothing to undo yet
    form->ClearBtn->click();
    EXPECT_EQ(rowCount(), 0);
    EXPECT_EQ(panel(1), qs(text::kListCleared).arg(4).toStdString());
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_TRUE(dialogs.shown.empty());

    pressUndo();
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(panel(1), qs(text::kRowsRestored).arg(4).toStdString());
    EXPECT_EQ(panel(0), std::string(text::kFileCount) + "2");
    EXPECT_FALSE(undo->isEnabled());
}

// 删除文件 and the Delete key: the row comes back at its place, and the marks follow it.
TEST_F(KeepingTest, DeletedRowsComeBackAtTheirPlacesOneStepAtATime) {
    showActive();
    fourRows();
    const auto before = rows();

    form->ChangeList->setFocus();
    form->ChangeList->selectRow(2);
    QTest::keyClick(form->ChangeList, Qt::Key_Delete);
    ASSERT_EQ(rowCount(), 3);
    EXPECT_EQ(panel(1), qs(text::kRowsDeleted).arg(1).toStdString());
    EXPECT_EQ(rows()[2].back(), "");  // the row it replaced has gone: no longer marked
    form->ChangeList->selectRow(0);
    form->DelBtn->click();
    form->ClearBtn->click();
    ASSERT_EQ(rowCount(), 0);

    pressUndo();  // 清空列表
    EXPECT_EQ(rowCount(), 2);
    listAction(text::kUndo)->trigger();  // 撤销 from the context menu: row 0
    EXPECT_EQ(rowCount(), 3);
    EXPECT_EQ(rows()[0], before[0]);
    pressUndo();  // the Delete key's row 2
    EXPECT_EQ(rows(), before);
    pressUndo();  // nothing left: nothing happens
    EXPECT_EQ(rows(), before);
}

// Ctrl+Z in a box undoes the box's typing, not the list's removal.
TEST_F(KeepingTest, CtrlZInABoxUndoesItsTyping) {
    showActive();
    add(path("a.bmp"), path("out"), "one", kBmpToTiff);
    form->ClearBtn->click();
    form->TargetFileNameCap->setFocus();
    QTest::keyClicks(form->TargetFileNameCap, "x");
    QTest::keyClick(form->TargetFileNameCap, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(form->TargetFileNameCap->text(), "one");
    EXPECT_EQ(rowCount(), 0);
}

TEST_F(KeepingTest, NothingIsUndoneWhileARunGoesOn) {
    showActive();
    add(path("a.bmp"), path("out"), "one", kBmpToTiff);
    add(path("a.bmp"), path("out"), "two", kBmpToTiff);
    form->ChangeList->selectRow(1);
    form->DelBtn->click();
    startHeldRun(0);
    EXPECT_FALSE(listAction(text::kUndo)->isEnabled());
    pressUndo();
    form->UndoClick();
    EXPECT_EQ(rowCount(), 1);
    release();
    ASSERT_TRUE(processEventsUntil([&] { return !form->converting(); }));
    EXPECT_TRUE(listAction(text::kUndo)->isEnabled());
    pressUndo();
    EXPECT_EQ(rowCount(), 2);
    EXPECT_EQ(status(0), text::kConverted);
    EXPECT_EQ(status(1), text::kPending);
}

// One removal of several rows (in any order) comes back whole; rows added since stay after them; only the
// last kSteps removals are kept.
TEST(ListUndoTest, RemovalsOfSeveralRowsComeBackInOrder) {
    JobModel jobs;
    const auto names = [&] {
        std::string all;
        for (const JobRow& row : jobs.jobs())
            all += row.targetName;
        return all;
    };
    for (const char* name : {"a", "b", "c", "d", "e"}) {  // and "x", added later
        JobRow row;
        row.targetName = name;
        jobs.append(row);
    }
    ListUndo undo(jobs);
    EXPECT_EQ(undo.remove({3, 0, 3, 9, -1, 1}), 3);
    EXPECT_EQ(names(), "ce");
    JobRow later;
    later.targetName = "x";
    jobs.append(later);
    EXPECT_EQ(undo.undo(), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(names(), "abcdex");
    EXPECT_FALSE(undo.canUndo());

    for (const char* name : {"f", "g", "h", "i", "j"}) {
        JobRow row;
        row.targetName = name;
        jobs.append(row);
    }
    for (std::size_t step = 0; step < ListUndo::kSteps + 1; ++step)
        EXPECT_EQ(undo.remove({0}), 1);
    EXPECT_EQ(jobs.count(), 0);
    std::size_t undone = 0;
    while (!undo.undo().empty())
        ++undone;
    EXPECT_EQ(undone, ListUndo::kSteps);
    EXPECT_EQ(names(), "bcdexfghij");  // the first removal, of "a", is no longer kept
}

// Esc with a look open closes the look and nothing else: the run goes on. With no look open it stops the run.
TEST_F(KeepingTest, EscClosesTheLookWithoutStoppingTheRun) {
    showActive();
    for (const char* name : {"one", "two", "three"})
        add(path("a.bmp"), path("out"), name, kBmpToTiff);
    startHeldRun(0);
    const QPoint at = form->ChangeList->visualRect(form->ChangeList->jobs().index(2, 1)).center();
    QHelpEvent rest(QEvent::ToolTip, at, form->ChangeList->viewport()->mapToGlobal(at));
    QApplication::sendEvent(form->ChangeList->viewport(), &rest);
    ASSERT_EQ(form->rowPreview().shownRow(), 2);
    for (QWidget* focus : {static_cast<QWidget*>(form->ChangeBtn), static_cast<QWidget*>(form->ChangeList)}) {
        SCOPED_TRACE(focus->metaObject()->className());
        QApplication::sendEvent(form->ChangeList->viewport(), &rest);
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_EQ(form->rowPreview().shownRow(), -1);
        EXPECT_TRUE(form->converting());
        EXPECT_TRUE(form->ChangeBtn->isEnabled());  // not stopping
        EXPECT_EQ(form->ChangeBtn->text(), qs(text::kStopBtn));
    }
    release();
    ASSERT_TRUE(processEventsUntil([&] { return !form->converting(); }));
    EXPECT_EQ(status(2), text::kConverted);
    EXPECT_TRUE(panel(1).starts_with("已转换 3 个"));

    // No look: Esc stops a run.
    add(path("a.bmp"), path("out"), "four", kBmpToTiff);
    add(path("a.bmp"), path("out"), "five", kBmpToTiff);
    gate_ = {};
    released_ = false;
    startHeldRun(3);
    QTest::keyClick(form->ChangeList, Qt::Key_Escape);
    EXPECT_FALSE(form->ChangeBtn->isEnabled());  // stopping
    release();
    ASSERT_TRUE(processEventsUntil([&] { return !form->converting(); }));
    EXPECT_TRUE(panel(1).starts_with("已停止"));
}

// A click on the current row shows its look: row 1 of a fresh list, and a row clicked again after Esc.
TEST_F(KeepingTest, AClickOnTheCurrentRowShowsItsLook) {
    showActive();
    add(path("a.bmp"), path("out"), "one", kBmpToTiff);
    add(path("a.bmp"), path("out"), "two", kBmpToTiff);
    JobListView* list = form->ChangeList;
    list->setFocus(Qt::OtherFocusReason);
    // A fresh list: its first row is current, not selected.
    if (!list->currentIndex().isValid())
        list->selectionModel()->setCurrentIndex(list->jobs().index(0, 0), QItemSelectionModel::NoUpdate);
    ASSERT_EQ(list->currentIndex().row(), 0);
    ASSERT_EQ(list->selectedIndex(), -1);
    ASSERT_EQ(form->rowPreview().shownRow(), -1);
    const auto click = [&](int row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->jobs().index(row, 2)).center());
    };
    click(0);
    EXPECT_EQ(form->rowPreview().shownRow(), 0);
    QTest::keyClick(list, Qt::Key_Escape);
    ASSERT_EQ(form->rowPreview().shownRow(), -1);
    click(0);
    EXPECT_EQ(form->rowPreview().shownRow(), 0);
    click(1);
    EXPECT_EQ(form->rowPreview().shownRow(), 1);
}

// The type, the quality and the dialogs' folders are there at the next start (a second window reading the
// same XDG_CONFIG_HOME); a start that changes nothing writes nothing.
TEST_F(KeepingTest, ChoicesAreRememberedFromOneStartToTheNext) {
    const QString file = config.path() + "/tarnvell.conf";
    EXPECT_EQ(choicesFile(), file);
    EXPECT_EQ(QDir(config.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    EXPECT_EQ(form->ChangeTypeInfo->currentIndex(), -1);

    std::filesystem::create_directories(path("in"));
    form->ChangeTypeInfo->setCurrentIndex(kBmpToJpg);
    form->jpgTrackBar->setValue(90);
    dialogs.openFileAnswers.push_back(OpenFileAnswer{QString::fromStdString(path("in/a.bmp")), 1});
    form->OriginalFileSourceBtn->click();
    dialogs.folderAnswers.push_back(QString::fromStdString(path("out")));
    form->TargetFileSourceBtn->click();
    EXPECT_TRUE(QFile::exists(file));

    form.reset();
    form = std::make_unique<TMainForm>();
    EXPECT_EQ(form->ChangeTypeInfo->currentText(), qs("bmp转jpg"));
    EXPECT_EQ(form->jpgTrackBar->value(), 90);
    EXPECT_FALSE(form->jpgTrackBar->isHidden());
    EXPECT_EQ(form->jpgPro->text(), qs(text::kQuality) + "90%");
    dialogs.shown.clear();
    dialogs.openFileAnswers.push_back(std::nullopt);
    form->OriginalFileSourceBtn->click();
    dialogs.folderAnswers.push_back(QString::fromStdString(path("out")));
    form->TargetFileSourceBtn->click();
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].request.folder, QString::fromStdString(path("in")));
    EXPECT_EQ(dialogs.shown[1].startFolder, QString::fromStdString(path("out")));

    // A start that changes nothing writes nothing.
    ASSERT_TRUE(QFile::remove(file));
    form.reset();
    form = std::make_unique<TMainForm>();
    form.reset();
    EXPECT_EQ(QDir(config.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

// A damaged or unreadable settings file is passed over for the defaults; the next change replaces it.
TEST_F(KeepingTest, ADamagedSettingsFileGivesTheDefaults) {
    const QString file = choicesFile();
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"garbage", QByteArray("\x00\xff[window\nquality=\"9\x00\x01", 22)},  // NUL bytes within
        {"values out of place", "[window]\ntype=png转gif\nquality=500\n"},
        {"quality not a number", "[window]\ntype=bmp转jpg\nquality=abc\n"},
        {"a folder at its name", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        form.reset();
        QDir(file).removeRecursively();
        QFile::remove(file);
        if (c.bytes.isNull()) {
            ASSERT_TRUE(QDir().mkpath(file));
        } else {
            QFile write(file);
            ASSERT_TRUE(write.open(QIODevice::WriteOnly));
            write.write(c.bytes);
        }
        form = std::make_unique<TMainForm>();
        EXPECT_TRUE(dialogs.shown.empty());
        EXPECT_EQ(form->jpgTrackBar->value(), 80);
        if (std::string(c.name) != "quality not a number") {
            EXPECT_EQ(form->ChangeTypeInfo->currentIndex(), -1);
        }
        form->ChangeTypeInfo->setCurrentIndex(kBmpToTiff);  // written where it can be
        form.reset();
        form = std::make_unique<TMainForm>();
        EXPECT_EQ(form->ChangeTypeInfo->currentIndex(), c.bytes.isNull() ? -1 : kBmpToTiff);
    }
    QDir(file).removeRecursively();
}

TEST(ChoicesFileTest, WithoutAnAbsoluteXdgConfigHomeItIsInTheHomesConfigFolder) {
    const ScopedConfigHome config;
    for (const char* value : {"", "relative/config"}) {
        qputenv("XDG_CONFIG_HOME", value);
        EXPECT_EQ(choicesFile(), QDir::homePath() + "/.config/tarnvell.conf");
    }
}

// Files that arrive whose targets are there get numbered names, and the status bar says so.
TEST_F(KeepingTest, NumberedNamesAreSaidInTheStatusBar) {
    for (const char* name : {"b.bmp", "c.bmp"})
        writeFile(path(name), fixture("bmp/bits24.bmp"));
    for (const char* name : {"a.jpg", "b.jpg"})
        writeFile(path(name), {0});
    form->ChangeTypeInfo->setCurrentIndex(kBmpToJpg);
    form->TargetFileSourceCap->blockSignals(true);
    form->TargetFileSourceCap->clear();  // each target beside its source
    form->TargetFileSourceCap->blockSignals(false);
    form->openFiles({path("a.bmp"), path("b.bmp"), path("c.bmp")});
    waitForRows();
    ASSERT_EQ(rowCount(), 3);
    EXPECT_EQ(rowTexts(0)[3], "a (1)");
    EXPECT_EQ(rowTexts(2)[3], "c");
    EXPECT_EQ(panel(1), qs(text::kNumberedNames).arg(2).arg("a (1)").toStdString());

    form->openFiles({path("c.bmp")});  // c's name is another row's target now: numbered too
    waitForRows();
    EXPECT_EQ(panel(1), qs(text::kNumberedNames).arg(1).arg("c (1)").toStdString());
    form->ClearBtn->click();
    writeFile(path("d.bmp"), fixture("bmp/bits24.bmp"));
    form->openFiles({path("d.bmp"), path("c.bmp")});
    waitForRows();
    EXPECT_EQ(panel(1), "");  // nothing numbered, nothing said
}
