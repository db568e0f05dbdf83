#pragma once

#include <QWidget>

#include "main/OpenDialog.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace tarnvell {

class HoverLabel;
class JobListView;
class PanelStatusBar;
class TAboutForm;
class TImage;

// The main window: the job list, the parameter group where jobs are entered, the buttons, the status bar.
// Every handler is connected through the application's error-box wrapper; the handlers catch nothing.
class TMainForm : public QWidget {
public:
    explicit TMainForm(QWidget* parent = nullptr);

    // The About window the "关于我们" label shows; it is created after the main window.
    void setAboutForm(TAboutForm* aboutForm) { aboutForm_ = aboutForm; }

    // The controls.
    JobListView* ChangeList;
    QGroupBox* BtnGroupBox;
    PanelStatusBar* StatusBar;
    QPushButton* AddBtn;
    QPushButton* DelBtn;
    QPushButton* ChangeBtn;
    QPushButton* ClearBtn;
    QPushButton* QuitBtn;
    TImage* Pic;
    QGroupBox* AddGroupBox;
    QComboBox* ChangeTypeInfo;
    QLabel* OriginalFileSource;
    QLabel* TargetFileSource;
    QLabel* TargetFileName;
    QLabel* ChangeType;
    QLabel* jpgPro;
    QLineEdit* OriginalFileSourceCap;
    QLineEdit* TargetFileSourceCap;
    QLineEdit* TargetFileNameCap;
    QSlider* jpgTrackBar;
    QPushButton* OriginalFileSourceBtn;
    QPushButton* TargetFileSourceBtn;
    TOpenDialog OpenDialog1;
    HoverLabel* AboutUS;

    // The handlers.
    void AddBtnClick();
    void ClearBtnClick();
    void QuitBtnClick();
    void DelBtnClick();
    void ChangeBtnClick();
    void OriginalFileSourceBtnClick();
    void TargetFileSourceBtnClick();
    void jpgTrackBarChange();
    void FormCreate();
    void ChangeTypeInfoChange();
    void TargetFileSourceCapChange();
    void ChangeListChange();
    void AboutUSClick();
    void AboutUSMouseEnter();
    void AboutUSMouseLeave();

    // Files dropped on the window: one file is taken as the source, as if chosen with its "浏览"; several
    // are added as one row each, with the parameter group's folder, type and quality.
    void dropFiles(const QStringList& files);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createJobList();
    void createButtons();
    void createParameterGroup();
    void createStatusBar();
    void setTabOrders();
    void connectHandlers();
    void acceptFileDrops();
    void setMinimumWindowSize();

    void takeSourceFile(const QString& file);
    const char* missingParameter(const QString& source, const QString& targetName) const;
    void appendJob(const QString& source, const QString& targetName);

    TAboutForm* aboutForm_ = nullptr;
};

}  // namespace tarnvell
