/*
 * Drives the main window the way a user would and checks what it shows: positions, texts, fonts,
 * tab order, column widths, tooltips and dialogs. The free helpers build Qt events and send them
 * straight to a widget, so a handler has finished by the time the helper returns and its result
 * can be checked on the next line. The fixture supplies the window, a directory for files and a
 * record of the dialogs shown, which several tests clear between steps so that a check sees just
 * the latest action. Tests that measure the laid-out window show it and process pending events
 * before they read sizes.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEnterEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QToolTip>
#include <filesystem>

#include "GuiTestSupport.h"
#include "main/AboutForm.h"
#include "main/HoverLabel.h"
#include "main/JobListView.h"
#include "main/MainForm.h"
#include "main/PanelStatusBar.h"
#include "main/WindowTexts.h"

using namespace tarnvell;
using namespace tarnvell::test;

namespace {

// Sends the enter event directly, so neither a real mouse nor a visible window is needed.
// sendEvent does not take ownership, which is why the event can live on the stack; postEvent would
// need one from the heap.
void hover(QWidget* widget) {
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(widget, &enter);
}

void unhover(QWidget* widget) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
}

// Sends a press and a release at one point inside the widget. As Qt defines it, buttons() holds
// the state after the event: the left button is in it for the press and gone from it for the
// release, while button() names the left one both times.
void click(QWidget* widget) {
    const QPointF at(2, 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

void expectHoverLook(const QLabel* label) {
    EXPECT_TRUE(label->font().bold());
    EXPECT_TRUE(label->font().underline());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
}

// The colour expected after leaving is a fixed black, not whatever colour the label had before the
// hover; the test with the blue palette depends on this difference.
void expectPlainBlackLook(const QLabel* label) {
    EXPECT_FALSE(label->font().bold());
    EXPECT_FALSE(label->font().underline());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);  // it only shows over the label
}

// A user dragging with the left button in the header, from one point of its viewport to another.
void dragInHeader(QHeaderView* header, int fromX, int toX) {
    QWidget* viewport = header->viewport();
    const int y = header->height() / 2;
    // In a move no button changes, so the moves pass NoButton as the button and keep the left one
    // in the held buttons. Without that held button the header would take the move for plain
    // hovering and resize nothing.
    const auto send = [&](QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons buttons) {
        const QPointF at(x, y);
        QMouseEvent event(type, at, viewport->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    };
    send(QEvent::MouseButtonPress, fromX, Qt::LeftButton, Qt::LeftButton);
    // The move comes in two steps, as in a real drag: from x 100 to 140 the header sees 120 and
    // then 140.
    send(QEvent::MouseMove, (fromX + toX) / 2, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, toX, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, toX, Qt::LeftButton, Qt::NoButton);
}

// The x of the last pixel of a column in the header's viewport: the place where a user grabs its edge.
int rightEdge(const JobListView* list, int column) {
    // A column that starts at 100 and is 50 wide ends at pixel 149; without the -1 the result
    // would be 150, the first pixel of the next column. The result goes stale once a width
    // changes, so callers ask again before each drag.
    return list->horizontalHeader()->sectionViewportPosition(column) + list->columnWidth(column) - 1;
}

class MainFormTest : public ::testing::Test, public MainFormFixture {
protected:
    // Adds a row for a file of the given length (a sparse file, so a big one costs no disk).
    void addFile(const std::string& name, std::uintmax_t length, const std::string& folder = "/out") {
        // The file has to exist before resize_file can stretch it, so it is first written empty.
        // The name serves both as the path below the test's directory and as the target name, so a
        // name with a folder in it needs that folder made beforehand.
        writeFile(path(name), {});
        std::filesystem::resize_file(path(name), length);
        add(path(name), folder, name, 3);
    }
};

}  // namespace

TEST_F(MainFormTest, ControlsSitInTheirPlacesWithTheirTexts) {
    TMainForm& f = *form;
    EXPECT_EQ(f.windowTitle(), qs(text::kMainCaption));
    EXPECT_EQ(f.size(), QSize(727, 406));
    EXPECT_FALSE(f.windowIcon().isNull());

    // One expected control. The rectangle is relative to the parent, so it means something only
    // together with the parent check. A null text leaves the caption unchecked.
    struct Place {
        const char* name;
        const QWidget* widget;
        const QWidget* parent;
        QRect rect;
        const char* text;
    };
    // The window's client area: at the designed size it fills the window, and scrolls no more than that.
    const auto* scrollArea = f.findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
    // An ASSERT leaves the test at once, so the pointer is not dereferenced below when there is no
    // scroll area.
    ASSERT_NE(scrollArea, nullptr);
    const QWidget* client = scrollArea->widget();
    EXPECT_EQ(scrollArea->geometry(), QRect(0, 0, 727, 406));
    EXPECT_EQ(client->geometry(), QRect(0, 0, 727, 406));
    // The three parts of the client area stack without a gap: the list takes y 0 to 239, the
    // button group 239 to 387 and the status bar 387 to 406, the full height of the window.
    const Place places[] = {
        {"ChangeList", f.ChangeList, client, {0, 0, 727, 239}, nullptr},
        {"BtnGroupBox", f.BtnGroupBox, client, {0, 239, 727, 148}, nullptr},
        {"StatusBar", f.StatusBar, client, {0, 387, 727, 19}, nullptr},
        {"AddBtn", f.AddBtn, f.BtnGroupBox, {462, 16, 75, 25}, text::kAddBtn},
        {"DelBtn", f.DelBtn, f.BtnGroupBox, {462, 52, 75, 25}, text::kDelBtn},
        {"ChangeBtn", f.ChangeBtn, f.BtnGroupBox, {462, 117, 75, 25}, text::kChangeBtn},
        {"ClearBtn", f.ClearBtn, f.BtnGroupBox, {462, 85, 75, 25}, text::kClearBtn},
        {"QuitBtn", f.QuitBtn, f.BtnGroupBox, {638, 117, 75, 25}, text::kQuitBtn},
        {"AddGroupBox", f.AddGroupBox, f.BtnGroupBox, {12, 3, 430, 142}, nullptr},
        {"ChangeTypeInfo", f.ChangeTypeInfo, f.AddGroupBox, {80, 87, 169, 22}, nullptr},
        {"OriginalFileSourceCap", f.OriginalFileSourceCap, f.AddGroupBox, {80, 13, 295, 21}, nullptr},
        {"TargetFileSourceCap", f.TargetFileSourceCap, f.AddGroupBox, {80, 37, 295, 21}, nullptr},
        {"TargetFileNameCap", f.TargetFileNameCap, f.AddGroupBox, {80, 61, 129, 21}, nullptr},
        {"jpgTrackBar", f.jpgTrackBar, f.AddGroupBox, {83, 110, 337, 26}, nullptr},
        {"OriginalFileSourceBtn", f.OriginalFileSourceBtn, f.AddGroupBox, {381, 10, 40, 25}, text::kBrowse},
        {"TargetFileSourceBtn", f.TargetFileSourceBtn, f.AddGroupBox, {381, 36, 40, 25}, text::kBrowse},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(p.widget->parentWidget(), p.parent);
        EXPECT_EQ(p.widget->geometry(), p.rect);
        // The cast gives null for anything that is not a push button, so a text given for another
        // kind of widget would go unchecked here.
        if (const auto* button = qobject_cast<const QPushButton*>(p.widget); button && p.text) {
            EXPECT_EQ(button->text(), qs(p.text));
        }
    }

    // Labels keep their place and grow only where the font needs more room.
    struct LabelPlace {
        const QLabel* label;
        const QWidget* parent;
        QRect rect;
        const char* text;
    };
    const LabelPlace labels[] = {
        {f.AboutUS, f.BtnGroupBox, {640, 88, 48, 13}, text::kAboutUs},
        {f.OriginalFileSource, f.AddGroupBox, {11, 15, 48, 13}, text::kOriginalFileSource},
        {f.TargetFileSource, f.AddGroupBox, {11, 40, 60, 13}, text::kTargetFileSource},
        {f.TargetFileName, f.AddGroupBox, {11, 65, 72, 13}, text::kTargetFileName},
        {f.ChangeType, f.AddGroupBox, {11, 91, 60, 13}, text::kChangeType},
        {f.jpgPro, f.AddGroupBox, {11, 118, 48, 13}, text::kQuality},
    };
    for (const LabelPlace& l : labels) {
        SCOPED_TRACE(l.text);
        EXPECT_EQ(l.label->parentWidget(), l.parent);
        EXPECT_EQ(l.label->pos(), l.rect.topLeft());
        EXPECT_GE(l.label->width(), l.rect.width());
        EXPECT_GE(l.label->height(), l.rect.height());
        EXPECT_EQ(l.label->text(), qs(l.text));
    }
    EXPECT_EQ(f.AddGroupBox->title(), qs(text::kAddGroupBox));
    EXPECT_TRUE(f.BtnGroupBox->title().isEmpty());
}

TEST_F(MainFormTest, StartsWithNothingChosenAndTheQualityControlsHidden) {
    TMainForm& f = *form;
    // isHidden() tells whether the widget itself was hidden. isVisible() would be false for any
    // child of a window not yet shown, and so would prove nothing about these two.
    EXPECT_TRUE(f.jpgPro->isHidden());
    EXPECT_TRUE(f.jpgTrackBar->isHidden());
    EXPECT_EQ(f.jpgTrackBar->minimum(), 1);
    EXPECT_EQ(f.jpgTrackBar->maximum(), 100);
    EXPECT_EQ(f.jpgTrackBar->value(), 80);
    EXPECT_EQ(f.jpgTrackBar->tickInterval(), 10);

    ASSERT_EQ(f.ChangeTypeInfo->count(), 4);
    // The order matters as well as the texts, because other tests choose a type by its index: 1
    // for bmp转jpg, 3 for bmp转tiff.
    const char* types[] = {"ico转bmp", "bmp转jpg", "jpg转bmp", "bmp转tiff"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(f.ChangeTypeInfo->itemText(i), qs(types[i]));
    EXPECT_EQ(f.ChangeTypeInfo->currentIndex(), -1);
    EXPECT_TRUE(f.ChangeTypeInfo->currentText().isEmpty());
    EXPECT_FALSE(f.ChangeTypeInfo->isEditable());

    for (const QLineEdit* box : {f.OriginalFileSourceCap, f.TargetFileSourceCap, f.TargetFileNameCap})
        EXPECT_TRUE(box->text().isEmpty());

    EXPECT_EQ(panel(0), text::kWelcome);
    EXPECT_EQ(panel(1), "");
    EXPECT_EQ(panel(2), text::kStatusCopyright);
    EXPECT_EQ(f.StatusBar->panel(0)->width(), 120);
    EXPECT_EQ(f.StatusBar->panel(1)->width(), 300);
    EXPECT_GE(f.StatusBar->panel(2)->width(), 200);

    ASSERT_EQ(f.ChangeList->model()->columnCount(), 8);
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(f.ChangeList->model()->headerData(c, Qt::Horizontal).toString(),
                  qs(text::kColumnHeaders[c]));
    EXPECT_EQ(f.ChangeList->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(f.ChangeList->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(f.ChangeList->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(f.ChangeList->showGrid());
}

// The four automatic columns share what the fixed ones (at least 50, 70, 70, 60) leave; the first takes
// the rest. The fixed ones keep their widths whatever the window's size.
TEST_F(MainFormTest, AutomaticColumnsShareTheWidthLeftOverAtEverySize) {
    form->show();
    QApplication::processEvents();
    const int smallest[] = {50, 70, 70, 60};
    int fixed[4];
    for (int c = 4; c < 8; ++c) {
        // The widths are read from the window instead of being written down, since the font may
        // push them above the smallest ones. What is checked later is that they stay as they were
        // at the start.
        fixed[c - 4] = form->ChangeList->columnWidth(c);
        EXPECT_GE(fixed[c - 4], smallest[c - 4]);
    }
    const int fixedTotal = fixed[0] + fixed[1] + fixed[2] + fixed[3];
    // Four widths in a row, 727 to 730, give the division by four each of its remainders, 0 to 3,
    // as long as the viewport follows the window pixel for pixel. The window's own minimum covers
    // the tightest case.
    for (const int width : {727, 728, 729, 730, 1000, form->minimumWidth()}) {
        SCOPED_TRACE(width);
        form->resize(width, 406);
        QApplication::processEvents();
        EXPECT_EQ(form->ChangeList->width(), width);
        const int left = form->ChangeList->viewport()->width() - fixedTotal;
        ASSERT_GT(left, 0);
        // With 479 pixels left, 479 / 4 is 119 and the remainder 3, so the first column gets 122
        // and the next three 119 each: 122 + 357 = 479, with no pixel lost.
        EXPECT_EQ(form->ChangeList->columnWidth(0), left / 4 + left % 4);
        for (int c = 1; c < 4; ++c)
            EXPECT_EQ(form->ChangeList->columnWidth(c), left / 4);
        for (int c = 4; c < 8; ++c)
            EXPECT_EQ(form->ChangeList->columnWidth(c), fixed[c - 4]);
        EXPECT_EQ(form->BtnGroupBox->geometry(), QRect(0, 406 - 19 - 148, width, 148));
        EXPECT_EQ(form->StatusBar->geometry(), QRect(0, 406 - 19, width, 19));
    }
    form->resize(727, 600);
    QApplication::processEvents();
    // Extra height goes to the list alone: 600 - 148 - 19 = 433, which is 194 more than its 239 at
    // a height of 406, just as the window grew by 194.
    EXPECT_EQ(form->ChangeList->height(), 600 - 148 - 19);
    EXPECT_EQ(form->AddBtn->geometry(), QRect(462, 16, 75, 25));
}

TEST_F(MainFormTest, TabCyclesThroughTheListTheButtonsThenTheParameterGroup) {
    TMainForm& f = *form;
    f.show();
    // Keyboard focus belongs to the active window, so without this focusWidget() could be null and
    // the cycle would come out empty.
    QApplication::setActiveWindow(&f);
    // Starts at the list and sends Tab to whichever widget has the focus, noting each one until
    // the focus is back at the first. The limit of 20 ends the loop if the focus gets caught in a
    // smaller ring that leaves the list out; the comparison then fails instead of the test
    // hanging.
    const auto cycle = [&] {
        std::vector<QWidget*> order;
        f.ChangeList->setFocus(Qt::TabFocusReason);
        for (QWidget* w = QApplication::focusWidget(); w && order.size() < 20;) {
            order.push_back(w);
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QApplication::sendEvent(w, &tab);
            w = QApplication::focusWidget();
            if (w == order.front()) break;
        }
        return order;
    };
    const std::vector<QWidget*> hidden = {f.ChangeList,
                                          f.AddBtn,
                                          f.DelBtn,
                                          f.ChangeBtn,
                                          f.KeepGoingCheck,
                                          f.ClearBtn,
                                          f.QuitBtn,
                                          f.ChangeTypeInfo,
                                          f.OriginalFileSourceCap,
                                          f.TargetFileSourceCap,
                                          f.TargetFileNameCap,
                                          f.OriginalFileSourceBtn,
                                          f.TargetFileSourceBtn};
    EXPECT_EQ(cycle(), hidden);

    f.ChangeTypeInfo->setCurrentIndex(1);  // bmp转jpg shows the track bar, which joins the cycle
    std::vector<QWidget*> shown = hidden;
    // Index 11 is the place after the eleventh entry, TargetFileNameCap, and before
    // OriginalFileSourceBtn. The track bar was absent from the first cycle because Qt's tab order
    // skips hidden widgets.
    shown.insert(shown.begin() + 11, f.jpgTrackBar);
    EXPECT_EQ(cycle(), shown);
}

// Enter presses the focused button, as Space does; in a box it presses nothing: there is no default button.
TEST_F(MainFormTest, EnterPressesTheFocusedButtonOnly) {
    TMainForm& f = *form;
    f.show();
    QApplication::setActiveWindow(&f);
    const auto press = [](QWidget* widget, Qt::Key key) {
        widget->setFocus(Qt::TabFocusReason);
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    };
    press(f.AddBtn, Qt::Key_Return);
    press(f.AddBtn, Qt::Key_Enter);
    // The parameter group is still empty, so a press of AddBtn shows up as the message asking to
    // fill it in. Two messages prove that both Return and the keypad's Enter arrived, and that
    // neither pressed the button twice.
    EXPECT_EQ(dialogs.texts(ShownDialog::Kind::Message),
              (std::vector<QString>{qs(text::kFillParameters), qs(text::kFillParameters)}));

    dialogs.shown.clear();
    press(f.TargetFileNameCap, Qt::Key_Return);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(rowCount(), 0);
}

TEST_F(MainFormTest, AboutLabelTurnsRedOnHoverAndBlackAfterwardsWhateverTheTextColour) {
    const QPalette system = QApplication::palette();
    QPalette blue = system;
    blue.setColor(QPalette::WindowText, Qt::blue);
    // The blue has to be in force while the second window is built, and the system palette returns
    // before the first check, so an early exit cannot leave later tests with blue. The ASSERT
    // makes sure the label really kept its blue; otherwise ending up black would not show that the
    // colour had changed.
    QApplication::setPalette(blue);
    TMainForm bluish;
    QApplication::setPalette(system);
    ASSERT_EQ(bluish.AboutUS->palette().color(QPalette::WindowText), QColor(Qt::blue));
    hover(bluish.AboutUS);
    unhover(bluish.AboutUS);
    expectPlainBlackLook(bluish.AboutUS);

    hover(form->AboutUS);
    expectHoverLook(form->AboutUS);
    unhover(form->AboutUS);
    expectPlainBlackLook(form->AboutUS);
    hover(form->AboutUS);
    expectHoverLook(form->AboutUS);
}

TEST_F(MainFormTest, AboutLabelShowsTheSameAboutWindowModallyEachTime) {
    // A local with the form as its parent: it is destroyed when the test body ends and takes
    // itself off the form's children then, so the form does not delete it a second time.
    TAboutForm about(form.get());
    form->setAboutForm(&about);
    int visibleWhileShown = 0;
    // Stands in for the user while the window is modal: counts it as visible, then closes it with
    // its own button. The cast holds because the about window is the one dialog this test opens,
    // which the pointer checks below confirm.
    dialogs.whileModal = [&](QDialog& window) {
        window.show();
        visibleWhileShown += window.isVisible();
        static_cast<TAboutForm&>(window).CloseBtn->click();
    };
    click(form->AboutUS);
    click(form->AboutUS);
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].window, &about);
    EXPECT_EQ(dialogs.shown[1].window, &about);
    EXPECT_EQ(visibleWhileShown, 2);
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(rowCount(), 0);
    EXPECT_EQ(panel(0), text::kWelcome);
}

// 退出 and closing the window ask once (是 / 否) while rows are pending; with none pending they close at
// once.
TEST_F(MainFormTest, ClosingWithPendingRowsAsksOnce) {
    writeFile(path("a.bmp"), fixture("bmp/bits24.bmp"));
    // One way of closing. The answers are handed to the question dialog in order, and the queue
    // must be empty afterwards: a question not asked would leave its answer behind.
    struct Case {
        const char* name;
        bool pendingRow;
        std::deque<bool> answers;
        bool closed;
    };
    const Case cases[] = {
        {"no rows", false, {}, true},
        {"pending, 否", true, {false}, false},
        {"pending, 是", true, {true}, true},
    };
    for (const bool byQuit : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (byQuit ? " by 退出" : " by the window's close"));
            // The 否 case leaves its row pending and the window open, so each round first empties
            // the list. The dialog record is cleared after this setup, so that it holds just what
            // closing brings up.
            form->ClearBtn->click();
            if (c.pendingRow) add(path("a.bmp"), path(""), "a", 3);
            dialogs.shown.clear();
            dialogs.questionAnswers = c.answers;
            form->show();
            if (byQuit)
                form->QuitBtn->click();
            else
                form->close();
            EXPECT_EQ(form->isVisible(), !c.closed);
            EXPECT_EQ(dialogs.texts(ShownDialog::Kind::Question),
                      c.pendingRow ? std::vector<QString>{qs(text::kPendingOnClose).arg(1)}
                                   : std::vector<QString>{});
            EXPECT_TRUE(dialogs.questionAnswers.empty());
        }
    }
    // Converted rows are not pending: the window closes at once.
    form->ClearBtn->click();
    add(path("a.bmp"), path(""), "a", 3);
    convert();
    dialogs.shown.clear();
    form->show();
    form->QuitBtn->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(dialogs.shown.empty());
}

// A 35 MB photo's size and every header are shown whole; a fixed column only ever grows beyond its
// smallest width where its texts ask for it.
TEST_F(MainFormTest, FixedColumnsAreWideEnoughForTheirHeadersAndTexts) {
    form->show();
    JobListView* list = form->ChangeList;
    const int smallest[] = {50, 70, 70, 60};
    for (int c = 4; c < 8; ++c) {
        SCOPED_TRACE(c);
        EXPECT_GE(list->columnWidth(c), smallest[c - 4]);
        EXPECT_GE(list->columnWidth(c), list->horizontalHeader()->sectionSizeHint(c));
    }

    addFile("DSC_0042.jpg", 36000000);
    addFile("small.bmp", 100);
    ASSERT_EQ(rowCount(), 2);
    // 36000000 / 1024 = 35156.25, written with the system's own decimal sign, so the text reads
    // 35156,25KB where the locale uses a comma.
    ASSERT_EQ(rowTexts(0)[7], "35156" + QLocale::system().decimalPoint().toStdString() + "25KB");
    QApplication::processEvents();
    for (int c = 4; c < 8; ++c) {
        SCOPED_TRACE(c);
        for (int row = 0; row < 2; ++row) {
            // What Qt's own delegate asks for the text, and the grid line the cell gives up.
            EXPECT_GE(list->columnWidth(c), list->sizeHintForIndex(list->model()->index(row, c)).width() + 1);
            EXPECT_TRUE(list->textFits(row, c));
        }
    }

    // A larger font needs wider headers: the fixed columns follow it.
    QFont large = list->font();
    // pixelSize() gives a size only for a font set in pixels and -1 for one set in points, so this
    // doubling relies on the list's font being set in pixels. No events are processed afterwards:
    // the columns must have followed by the time setFont() returns.
    large.setPixelSize(large.pixelSize() * 2);
    list->setFont(large);
    for (int c = 4; c < 8; ++c) {
        SCOPED_TRACE(c);
        EXPECT_GE(list->columnWidth(c), list->horizontalHeader()->sectionSizeHint(c));
        EXPECT_TRUE(list->textFits(0, c));
    }
}

// The user may drag a fixed column's edge, and it keeps that width; the automatic columns share what is
// left at once. An automatic column's edge cannot be dragged.
TEST_F(MainFormTest, OnlyFixedColumnsCanBeDraggedAndTheRestIsSharedAgain) {
    form->show();
    QApplication::processEvents();
    JobListView* list = form->ChangeList;
    QHeaderView* header = list->horizontalHeader();
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(header->sectionResizeMode(c), c < 4 ? QHeaderView::Fixed : QHeaderView::Interactive) << c;

    const auto widths = [&] {
        std::vector<int> result;
        for (int c = 0; c < 8; ++c)
            result.push_back(list->columnWidth(c));
        return result;
    };
    const std::vector<int> before = widths();
    dragInHeader(header, rightEdge(list, 1), rightEdge(list, 1) + 40);
    EXPECT_EQ(widths(), before);

    const int dragged = before[5] + 40;
    // Forty pixels more here are forty fewer for the four automatic columns: each gives up 10, and
    // the remainder that goes to the first one stays the same.
    dragInHeader(header, rightEdge(list, 5), rightEdge(list, 5) + 40);
    EXPECT_EQ(list->columnWidth(5), dragged);
    const auto expectShared = [&] {
        int total = 0;
        for (int c = 0; c < 8; ++c)
            total += list->columnWidth(c);
        EXPECT_EQ(total, list->viewport()->width());  // no blank strip after the last column
        EXPECT_EQ(list->columnWidth(5), dragged);
    };
    expectShared();

    form->resize(900, 406);
    QApplication::processEvents();
    expectShared();
}

// A fixed column dragged to nothing comes back as wide as its header's text, so it can be grabbed again.
TEST_F(MainFormTest, AFixedColumnIsNeverNarrowerThanItsHeader) {
    form->show();
    QApplication::processEvents();
    JobListView* list = form->ChangeList;
    QHeaderView* header = list->horizontalHeader();
    for (int column = JobListView::kFirstFixedColumn; column < JobListView::kColumnCount; ++column) {
        SCOPED_TRACE(column);
        const int left = header->sectionViewportPosition(column);
        // Going from the last pixel to the first moves the edge by the width less one, 69 to the
        // left for a column 70 wide, so the drag asks for a single pixel. The header's hint has to
        // win over that.
        dragInHeader(header, rightEdge(list, column), left);  // the edge dragged onto the column's start
        EXPECT_EQ(list->columnWidth(column), header->sectionSizeHint(column));
        EXPECT_GT(list->columnWidth(column), 0);
    }
}

// A path cut short in its cell shows whole as the cell's tooltip; a text that fits brings none.
TEST_F(MainFormTest, ACellCutShortShowsItsWholeTextAsTooltip) {
    const std::string deep = "deep-" + std::string(120, 'x');
    ASSERT_TRUE(QDir(dir.path()).mkpath(QString::fromStdString(deep)));
    addFile(deep + "/photo.bmp", 10);
    form->show();
    QApplication::processEvents();
    JobListView* list = form->ChangeList;
    ASSERT_EQ(rowCount(), 1);

    // Asks for the tooltip in the middle of a cell and returns an empty string when none appears.
    // A tip left from the probe before would be read as the answer for this cell, so it is hidden
    // first. visualRect() is in viewport coordinates, hence the event goes to the viewport and not
    // to the list.
    const auto tooltipAt = [&](int column) {
        // QToolTip::hideText() lets a tip linger for a moment; the probe wants it gone at once.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->objectName() == "qtooltip_label") window->hide();
        const QRect cell = list->visualRect(list->model()->index(0, column));
        QHelpEvent help(QEvent::ToolTip, cell.center(), list->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(list->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_FALSE(list->textFits(0, 0));
    EXPECT_EQ(tooltipAt(0), list->caption(0));
    // The first column holds the folder with a closing slash and without the file name, so the
    // expected text stops before photo.bmp.
    EXPECT_EQ(tooltipAt(0), dir.path() + "/" + QString::fromStdString(deep) + "/");
    EXPECT_TRUE(list->textFits(0, 4));
    EXPECT_EQ(tooltipAt(4), QString());  // "待转换" fits
}

// Made as small as it goes, the window still shows the whole bottom bar and three rows of the list.
TEST_F(MainFormTest, TheSmallestWindowKeepsTheBottomBarAndThreeRowsInView) {
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        addFile(name, 10);
    form->show();
    // Both sides are below the window's minimum, so Qt holds the size at that minimum. The two
    // comparisons with 500 and 200 prove that the limit was really what set the size.
    form->resize(500, 200);
    QApplication::processEvents();
    EXPECT_EQ(form->size(), form->minimumSize());
    EXPECT_GT(form->width(), 500);
    EXPECT_GT(form->height(), 200);

    const QRect bar = form->BtnGroupBox->rect();
    // rect() starts at 0,0 and a child's geometry is relative to its parent, so the two compare
    // directly. Hidden children are among those found and have to fit as well.
    for (const QWidget* control : form->BtnGroupBox->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        SCOPED_TRACE(control->metaObject()->className());
        EXPECT_TRUE(bar.contains(control->geometry())) << control->geometry().x() << "," << control->width();
    }
    EXPECT_EQ(form->BtnGroupBox->width(), form->width());
    // QRect::bottom() is the last row inside the rectangle, y + height - 1, so a bar that touches
    // the window's lower edge ends at height - 1.
    EXPECT_EQ(form->StatusBar->geometry().bottom(), form->height() - 1);

    const QRect shown = form->ChangeList->viewport()->rect();
    for (int row = 0; row < 3; ++row)
        EXPECT_TRUE(shown.contains(form->ChangeList->visualRect(form->ChangeList->model()->index(row, 0))))
            << row;
}
