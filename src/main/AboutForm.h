#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tarnvell {

class HoverLabel;

// The About window: the product's name, a copyright notice, the web-site address and an introduction.
// Created once at start-up and only hidden between its modal showings, so it keeps its state.
class TAboutForm : public QDialog {
public:
    explicit TAboutForm(QWidget* parent = nullptr);

    // The controls.
    QPushButton* CloseBtn;
    QPlainTextEdit* Introd;
    QFrame* Bevel;
    QLabel* Author;
    QLabel* CopyRight;
    HoverLabel* Website;

    // The handlers.
    void CloseBtnClick();
    void WebsiteMouseEnter();
    void WebsiteMouseLeave();

protected:
    void showEvent(QShowEvent* event) override;  // centred on the screen at every showing
};

}  // namespace tarnvell
