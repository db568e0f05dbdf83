/*
 * Checks the about window through its own widgets: layout and texts, keyboard and mouse behaviour,
 * closing, and its place on the screen. Each test gets a new window and a new set of fake dialogs
 * from the fixture. No event loop runs the window. Key and mouse events are built by hand and
 * delivered with sendEvent, which returns after they are handled, so the result can be checked on
 * the next line.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <cstdlib>
#include <utility>

#include "GuiTestSupport.h"
#include "main/AboutForm.h"
#include "main/HoverLabel.h"
#include "main/WindowTexts.h"

using namespace tarnvell;
using namespace tarnvell::test;

namespace {

// The order of the members matters: the fake dialogs are installed before the window is built and
// removed after it is destroyed, so a request made in its constructor or destructor is recorded
// too.
class AboutFormTest : public ::testing::Test {
protected:
    FakeDialogs dialogs;  // nothing in this window may ask for a dialog
    TAboutForm about;
};

}  // namespace

TEST_F(AboutFormTest, FixedWindowWithItsLabelsMemoBevelAndButton) {
    EXPECT_EQ(about.windowTitle(), qs(text::kAboutCaption));
    EXPECT_EQ(about.size(), QSize(428, 218));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(about.minimumSize(), about.maximumSize());
    EXPECT_FALSE(about.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(about.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(about.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(about.windowIcon().isNull());

    EXPECT_EQ(about.Author->text(), "Tarnvell");
    EXPECT_EQ(about.Author->pos(), QPoint(32, 40));
    EXPECT_EQ(about.CopyRight->pos(), QPoint(32, 72));
    EXPECT_TRUE(about.CopyRight->text().contains("example.com"));
    EXPECT_EQ(about.Website->pos(), QPoint(32, 104));
    EXPECT_TRUE(about.Website->text().startsWith(qs("官方网站：")));
    EXPECT_EQ(about.Introd->geometry(), QRect(216, 8, 185, 145));
    // The line starts at x = 3 and is 425 wide, so it ends at 428, exactly the right edge of the
    // window.
    EXPECT_EQ(about.Bevel->geometry(), QRect(3, 173, 425, 2));
    EXPECT_EQ(about.Bevel->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(about.CloseBtn->geometry(), QRect(172, 184, 75, 25));
    EXPECT_EQ(about.CloseBtn->text(), qs(text::kCloseBtn));
}

TEST_F(AboutFormTest, IntroductionHasSixteenLinesAndCanBeReadButNotEdited) {
    // The plain text has one line break per paragraph of the document, so this counts the stored
    // lines. Wrapping at the memo's width, checked below, does not change the number.
    const QStringList lines = about.Introd->toPlainText().split('\n');
    // Fatal on purpose, because the checks below index up to lines[15].
    ASSERT_EQ(lines.size(), 16);
    EXPECT_TRUE(lines[0].startsWith(qs("\u3000\u3000Tarnvell是由")));
    EXPECT_TRUE(lines[1].endsWith(qs("出品的一款图象转换软件")));
    EXPECT_EQ(lines[2], qs("。"));
    EXPECT_EQ(lines[4], qs("\u3000\u3000目前可完成对ico到bmp，"));
    EXPECT_EQ(lines[7], qs("图片格式。"));
    EXPECT_TRUE(lines[11].startsWith(qs("（")));
    EXPECT_TRUE(lines[11].endsWith(qs("），或发")));
    EXPECT_TRUE(lines[12].startsWith(qs("邮件到")));
    EXPECT_EQ(lines[14], qs("\u3000\u3000再次感谢您对我们的支持"));
    EXPECT_EQ(lines[15], qs("！"));
    for (const int empty : {3, 8, 13})
        EXPECT_TRUE(lines[empty].isEmpty());

    EXPECT_TRUE(about.Introd->isReadOnly());
    EXPECT_EQ(about.Introd->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(about.Introd->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(about.Introd->textInteractionFlags() & Qt::TextSelectableByMouse);

    // From the keyboard too: the memo selects with Shift and the arrows, and takes no typing.
    about.show();
    // Keyboard focus takes effect only in the active window, so the window is activated before
    // setFocus and the later focusWidget check.
    QApplication::setActiveWindow(&about);
    about.Introd->setFocus(Qt::TabFocusReason);
    const QString before = about.Introd->toPlainText();
    // Shift+Down selects from the start of the text to the next line. In an editable memo X would
    // then replace that selection and Delete would remove text, so an unchanged text with the
    // selection still there proves both keys were ignored.
    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_Down, Qt::ShiftModifier}, std::pair{Qt::Key_X, Qt::NoModifier},
          std::pair{Qt::Key_Delete, Qt::NoModifier}}) {
        // An editor inserts the event's text, not its key code, so the X press has to carry "x" to
        // be a real attempt at typing.
        QKeyEvent press(QEvent::KeyPress, key, modifiers, key == Qt::Key_X ? "x" : "");
        QApplication::sendEvent(about.Introd, &press);
    }
    EXPECT_TRUE(about.Introd->textCursor().hasSelection());
    EXPECT_EQ(about.Introd->toPlainText(), before);

    // Tab goes on to "关闭" (the first tab stop), and Escape still closes the window from the memo.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    // An editable memo would by default take Tab as a character. Here it has to move the focus
    // instead.
    QApplication::sendEvent(about.Introd, &tab);
    EXPECT_EQ(QApplication::focusWidget(), about.CloseBtn);
    // Tab has just moved the focus to the button, so it is put back for Escape to start from the
    // memo.
    about.Introd->setFocus(Qt::TabFocusReason);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The memo leaves Escape unhandled, so Qt passes the key up to the dialog, which rejects and
    // hides itself.
    QApplication::sendEvent(about.Introd, &escape);
    EXPECT_FALSE(about.isVisible());
}

TEST_F(AboutFormTest, WebsiteLooksLikeALinkOnHoverAndOpensNothing) {
    // The three points are the local, window and global positions. The hover look must come from
    // this event alone, as no real pointer is moved.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(about.Website, &enter);
    EXPECT_TRUE(about.Website->font().bold());
    EXPECT_TRUE(about.Website->font().underline());
    EXPECT_EQ(about.Website->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(about.Website->cursor().shape(), Qt::PointingHandCursor);

    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The last button argument lists what is still held down, which is none on release. Together
    // with the press this makes one full left click inside the label.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(about.Website, &press);
    QApplication::sendEvent(about.Website, &release);
    // The fake records each request for a dialog, so an empty record means the click asked for
    // none.
    EXPECT_TRUE(dialogs.shown.empty());

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(about.Website, &leave);
    EXPECT_FALSE(about.Website->font().bold());
    EXPECT_FALSE(about.Website->font().underline());
    // Leaving has to undo the bold, the underline and the colour together, otherwise the label
    // would keep part of its hover look.
    EXPECT_EQ(about.Website->palette().color(QPalette::WindowText), QColor(Qt::black));
}

TEST_F(AboutFormTest, CloseHidesTheWindowWithTheCancelResultAndKeepsItsState) {
    about.show();
    // Scrolled only after the window is shown, when the memo has its final layout and scroll
    // range. The value is then read back, because setValue limits it to that range.
    about.Introd->verticalScrollBar()->setValue(about.Introd->verticalScrollBar()->maximum());
    const int scrolled = about.Introd->verticalScrollBar()->value();
    about.CloseBtn->click();
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.result(), QDialog::Rejected);

    about.show();
    // The same window object is hidden and shown again, so the memo must still stand where the
    // user left it.
    EXPECT_EQ(about.Introd->verticalScrollBar()->value(), scrolled);
    about.close();  // the close box does the same
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.result(), QDialog::Rejected);
}

// Centred on every showing, also after the user moved it away during the one before.
TEST_F(AboutFormTest, CentredOnTheScreenOnEveryShowing) {
    // The available area leaves out panels and task bars, so its centre can differ from that of
    // the full screen.
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    const auto expectCentred = [&] {
        const QPoint centre = about.geometry().center();
        // One pixel of play covers whole-number rounding. On an area 800 wide the centre is 399. A
        // window 428 wide has its centre there at x = 186, but at 398 when x is 185.
        EXPECT_LE(std::abs(centre.x() - screenCentre.x()), 1) << centre.x();
        EXPECT_LE(std::abs(centre.y() - screenCentre.y()), 1) << centre.y();
    };
    about.show();
    expectCentred();
    about.move(10, 20);
    // Makes sure the window really moved. If it had stayed in the centre, the next check would
    // pass without proving anything.
    ASSERT_EQ(about.pos(), QPoint(10, 20));
    about.CloseBtn->click();

    about.show();
    expectCentred();
    // The window was hidden by its button the first time and is closed directly now, so both ways
    // out are followed by a centred showing.
    about.close();
    about.show();
    expectCentred();
}
