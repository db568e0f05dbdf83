// Every control of the main window can be reached on a screen too small for it. The test runs itself again
// in a child process on a screen of 1280 x 800 pixels at scale 2 (640 x 400 logical pixels, less than the
// window's smallest size), where the checks run; the parent passes when the child does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include "GuiTestSupport.h"
#include "main/AboutForm.h"
#include "main/HoverLabel.h"
#include "main/JobListView.h"
#include "main/MainForm.h"
#include "main/WindowPlacement.h"
#include "main/WindowTexts.h"

using namespace tarnvell;
using namespace tarnvell::test;

namespace {

constexpr const char* kOnSmallScreen = "TARNVELL_REACH_TEST_ON_SMALL_SCREEN";

// Counts the mouse presses that reach a widget.
class PressCounter : public QObject {
public:
    explicit PressCounter(QWidget* widget) { widget->installEventFilter(this); }
    int presses = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) ++presses;
        return false;
    }
};

// Runs this test again in a child process on a 1280 x 800 screen at scale 2.
void runOnSmallScreen() {
    QTemporaryDir config;
    const QString screens = config.filePath("screens.json");
    const std::string json =
        "{\"screens\":[{\"name\":\"small\",\"x\":0,\"y\":0,\"width\":1280,\"height\":800,"
        "\"logicalDpi\":96,\"logicalBaseDpi\":96,\"dpr\":1}]}";
    writeFile(screens.toStdString(), std::vector<std::uint8_t>(json.begin(), json.end()));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + screens);
    environment.insert("QT_SCALE_FACTOR", "2");
    environment.insert(kOnSmallScreen, "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(
        QCoreApplication::applicationFilePath(),
        {"--gtest_filter=" +
         QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) + "." +
         ::testing::UnitTest::GetInstance()->current_test_info()->name()});
    ASSERT_TRUE(child.waitForFinished(120000));
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace

// Each control is scrolled into view, lies inside the window and the screen there, and a click at its
// centre on the window reaches it: the buttons do what they do, 关于我们 opens the About window, 退出
// closes the window.
TEST(Reach, EveryControlCanBeScrolledIntoViewAndClickedAtScaleTwoOnA1280x800Screen) {
    if (!qEnvironmentVariableIsSet(kOnSmallScreen)) {
        runOnSmallScreen();
        return;
    }
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(screen, QRect(0, 0, 640, 400));

    FakeDialogs dialogs;
    dialogs.openFileAnswers.push_back(std::nullopt);
    QTemporaryDir folder;
    dialogs.folderAnswers.push_back(folder.path());
    TMainForm form;
    TAboutForm about(&form);
    form.setAboutForm(&about);
    form.ChangeTypeInfo->setCurrentIndex(1);  // bmp转jpg: the quality slider shows
    centreOnScreen(form);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(screen.contains(form.geometry()));

    auto* scrollArea = form.findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(scrollArea, nullptr);
    // The designed layout does not fit: without scrolling, some controls would lie outside the window.
    ASSERT_GT(scrollArea->horizontalScrollBar()->maximum(), 0);

    struct Control {
        const char* name;
        QWidget* widget;
        std::function<void()> expectClicked;
        bool whole = true;  // the list is wider than the screen: part of it is in view
    };
    const auto shownLast = [&](ShownDialog::Kind kind) {
        ASSERT_FALSE(dialogs.shown.empty());
        EXPECT_EQ(dialogs.shown.back().kind, kind);
    };
    const auto focused = [](QWidget* widget) { return [widget] { EXPECT_TRUE(widget->hasFocus()); }; };
    const Control controls[] = {
        {"ChangeList", form.ChangeList->viewport(), focused(form.ChangeList), false},
        {"AddBtn", form.AddBtn,
         [&] {
             shownLast(ShownDialog::Kind::Message);
             EXPECT_EQ(dialogs.shown.back().text, qs(text::kFillParameters));
         }},
        {"DelBtn", form.DelBtn, focused(form.DelBtn)},
        {"ClearBtn", form.ClearBtn, focused(form.ClearBtn)},
        {"ChangeBtn", form.ChangeBtn, focused(form.ChangeBtn)},
        {"OriginalFileSourceCap", form.OriginalFileSourceCap, focused(form.OriginalFileSourceCap)},
        {"OriginalFileSourceBtn", form.OriginalFileSourceBtn,
         [&] { shownLast(ShownDialog::Kind::OpenFile); }},
        {"TargetFileSourceCap", form.TargetFileSourceCap, focused(form.TargetFileSourceCap)},
        {"TargetFileSourceBtn", form.TargetFileSourceBtn,
         [&] {
             shownLast(ShownDialog::Kind::Folder);
             EXPECT_EQ(form.TargetFileSourceCap->text(), folder.path());
         }},
        {"TargetFileNameCap", form.TargetFileNameCap, focused(form.TargetFileNameCap)},
        {"ChangeTypeInfo", form.ChangeTypeInfo,
         [&] {
             EXPECT_TRUE(form.ChangeTypeInfo->view()->isVisible());  // its list dropped down
             form.ChangeTypeInfo->hidePopup();
         }},
        {"jpgTrackBar", form.jpgTrackBar, focused(form.jpgTrackBar)},
        {"AboutUS", form.AboutUS,
         [&] {
             shownLast(ShownDialog::Kind::Modal);
             EXPECT_EQ(dialogs.shown.back().window, &about);
         }},
        {"QuitBtn", form.QuitBtn, [&] { EXPECT_FALSE(form.isVisible()); }},
    };
    for (const Control& control : controls) {
        SCOPED_TRACE(control.name);
        scrollArea->ensureWidgetVisible(control.widget, 0, 0);
        QApplication::processEvents();
        const QRect inWindow(control.widget->mapTo(&form, QPoint()), control.widget->size());
        const QRect viewport(scrollArea->viewport()->mapTo(&form, QPoint()), scrollArea->viewport()->size());
        const QRect seen = inWindow.intersected(viewport);
        if (control.whole) {
            EXPECT_EQ(seen, inWindow) << inWindow.x() << "," << inWindow.y();
        }
        ASSERT_FALSE(seen.isEmpty());
        EXPECT_TRUE(screen.contains(seen.translated(form.geometry().topLeft())));
        ASSERT_EQ(form.childAt(seen.center()), control.widget);  // nothing covers it

        PressCounter counter(control.widget);
        QTest::mouseClick(form.windowHandle(), Qt::LeftButton, Qt::NoModifier, seen.center());
        QApplication::processEvents();
        EXPECT_EQ(counter.presses, 1);
        control.expectClicked();
    }
}
