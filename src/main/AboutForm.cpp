#include "main/AboutForm.h"

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>

#include "main/Application.h"
#include "main/FormFont.h"
#include "main/HoverLabel.h"
#include "main/ProgramIcon.h"
#include "main/WindowPlacement.h"
#include "main/WindowTexts.h"

namespace tarnvell {

namespace {

QString qs(const char* utf8) {
    return QString::fromUtf8(utf8);
}

void placeLabel(QLabel* label, int left, int top, int width, int height) {
    label->setGeometry(left, top, width, height);
    label->resize(label->sizeHint().expandedTo(label->size()));
}

QString introduction() {
    QStringList lines;
    for (const char* line : text::kIntroduction)
        lines << qs(line);
    return lines.join('\n');
}

}  // namespace

TAboutForm::TAboutForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setWindowTitle(qs(text::kAboutCaption));
    setWindowIcon(programIcon());
    setFont(formFont());
    setFixedSize(428, 218);

    // Created in the order of the tab stops: the button first, then the introduction.
    CloseBtn = new QPushButton(qs(text::kCloseBtn), this);
    CloseBtn->setGeometry(172, 184, 75, 25);

    Introd = new QPlainTextEdit(this);
    Introd->setGeometry(216, 8, 185, 145);
    Introd->setReadOnly(true);
    // Read-only, yet with a caret: the text can be selected from the keyboard as well as with the mouse.
    Introd->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Introd->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Introd->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Introd->setPlainText(introduction());

    Bevel = new QFrame(this);
    Bevel->setGeometry(3, 173, 425, 2);
    Bevel->setFrameStyle(QFrame::HLine | QFrame::Sunken);

    Author = new QLabel(qs(text::kAuthor), this);
    placeLabel(Author, 32, 40, 72, 13);
    CopyRight = new QLabel(qs(text::kCopyRight), this);
    placeLabel(CopyRight, 32, 72, 144, 13);
    Website = new HoverLabel(qs(text::kWebsite), this);
    placeLabel(Website, 32, 104, 163, 13);

    QWidget::setTabOrder(CloseBtn, Introd);
    connect(CloseBtn, &QPushButton::clicked, this, guarded(this, &TAboutForm::CloseBtnClick));
    connect(Website, &HoverLabel::mouseEntered, this, guarded(this, &TAboutForm::WebsiteMouseEnter));
    connect(Website, &HoverLabel::mouseLeft, this, guarded(this, &TAboutForm::WebsiteMouseLeave));
}

// Ends a modal showing with the cancel result and hides the window, as its close box does.
void TAboutForm::CloseBtnClick() {
    reject();
}

void TAboutForm::WebsiteMouseEnter() {
    Website->showHoverLook();
}

void TAboutForm::WebsiteMouseLeave() {
    Website->showPlainLook();
}

void TAboutForm::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) centreOnScreen(*this);
    QDialog::showEvent(event);
}

}  // namespace tarnvell
