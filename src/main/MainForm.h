#pragma once

#include <QPointer>
#include <QWidget>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "main/ConversionRun.h"
#include "main/TimeLeft.h"

#include "main/OpenDialog.h"
#include "main/RememberedChoices.h"
#include "main/RowEdits.h"
#include "main/RowIntake.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShortcut;
class QSlider;

namespace tarnvell {

class ClientScrollArea;
class HoverLabel;
class JobListView;
class ListUndo;
class PanelStatusBar;
class RowPreview;
class TAboutForm;

// The main window: the job list, the parameter group where jobs are entered, the buttons, the status bar.
// Every handler is connected through the application's error-box wrapper; the handlers catch nothing. A
// run converts on threads of its own while the window goes on handling events.
class TMainForm : public QWidget {
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The About window the "关于我们" label shows; it is created after the main window.
    void setAboutForm(TAboutForm* aboutForm) { aboutForm_ = aboutForm; }

    // The controls.
    JobListView* ChangeList;
    QGroupBox* BtnGroupBox;
    PanelStatusBar* StatusBar;
    QPushButton* AddBtn;
    QPushButton* DelBtn;
    QPushButton* ChangeBtn;
    // Beside 转换文件: a failed row does not end the run (off at every start; not kept after the window).
    QCheckBox* KeepGoingCheck;
    QPushButton* ClearBtn;
    QPushButton* QuitBtn;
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
    // 保存列表 (Ctrl+S): the rows, in order, to a list file the user names. 打开列表 (Ctrl+O): the rows of a
    // list file the user chooses, appended to the rows there.
    void SaveListClick();
    void OpenListClick();
    // A double click on a failed row, or 查看失败原因 in the list's context menu: the error box of its
    // failure.
    void ShowFailureClick();
    // The list's context menu: the selected pending rows take the type (with the slider's quality), the
    // quality or the target folder the parameter group shows. The rows whose sources the type does not read
    // keep theirs and are named in one message.
    void ApplyTypeClick();
    void ApplyQualityClick();
    void ApplyFolderClick();
    // Esc while rows arrive: no further row is added, and what arrived after them is dropped.
    void StopAddingClick();
    // 撤销 (Ctrl+Z): puts back the rows that 删除文件 or 清空列表 took out last, while no run goes on.
    void UndoClick();
    // Esc: closes the look at a row when one is shown, otherwise stops a run under way.
    void EscapeKey();

    // The rows of a list file (.tvlist), appended as they stand: a row whose type or folder no longer fits
    // fails when the run comes to it, as a typed row would. A file that is not a list adds nothing and
    // shows an error box naming its line.
    void openListFile(const std::string& file);

    // Files that arrive together, dropped on the window (the file system's names, as bytes): a list file
    // (.tvlist) is opened (openListFile); of the others, one file is taken as the source, as if chosen with
    // its "浏览"; several files, or folders, are added (addFiles).
    void dropFiles(const std::vector<std::string>& files);
    // The files and folders named on the command line or handed over by another start of the program, as
    // the bytes of their names, relative ones taken from the current folder: a list file is opened, each
    // other file or folder is added (addFiles), one file too; names that lead nowhere are named in a message
    // and add nothing. Files that arrive during a run are added when it ends.
    void openFiles(const std::vector<std::string>& arguments);
    // Files handed over by another start of the program: added as openFiles adds them once the handler that
    // took them is done, or when a run under way ends. Only while takesFiles().
    void takeHandedOverFiles(std::vector<std::string> files);
    // Whether the window takes files handed over: not while it asks before closing, nor once it is
    // closing. A second start whose files it refuses opens a window of its own with them.
    bool takesFiles() const;

    // Whether a run is converting rows (it goes on while the window handles events).
    bool converting() const { return run_->running(); }
    // Whether rows are arriving (files, folders and lists are taken in on a thread of their own, their rows
    // added in batches; the window answers meanwhile, and no run can start).
    bool adding() const { return intake_->running(); }

    // The look at a row's source beside the list (thumbnail and facts).
    RowPreview& rowPreview() { return *rowPreview_; }

    // The clock of the runs' durations and time left (nullptr: the steady clock), for tests.
    static void setClock(TimeLeft::Now now);
    // A run that lasts longer than this tells a user who is working in another window that it has ended.
    static constexpr auto kLongRun = std::chrono::seconds(5);

protected:
    // Closing during a run stops it and closes once the rows under way are done.
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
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
    void createListMenu();

    void takeSourceFile(const std::string& file);
    std::string sourceFromBox() const;
    std::string folderFromBox() const;
    const char* missingParameter(const QString& source, const QString& targetName) const;
    void appendJob(JobRow row);
    void takeIn(IntakeRequest request);
    void startIntake(IntakeRequest request);
    void intakeRows(std::vector<JobRow> rows, std::vector<std::string> keys);
    void intakeProgress(std::size_t made, std::size_t total);
    void intakeFinished(const IntakeNotes& notes, bool stopped);
    void showAdding(bool adding);
    void editSelectedRows(RowEdit edit);

    void showRunning(bool running);
    void runProgress(const RunProgress& progress);
    void rowFailed(const RunFailure& failure);
    void runFinished(const std::optional<RunFailure>& failure);
    QString showRunSummary(bool failed);
    void tellTheEnd(const QString& summary, bool failed);
    void refuseDuringRun(const char* action);
    void showFailureAction();
    void listChanged();
    void updateUndo();
    void addWaitingFiles();
    void applyChoices();
    void rememberChoices();
    void storeChoices(const RememberedChoices& now);

    ClientScrollArea* clientArea_ = nullptr;  // holds the controls; scrolls where the screen is too small
    TAboutForm* aboutForm_ = nullptr;
    QShortcut* escapeShortcut_ = nullptr;
    QAction* openListAction_ = nullptr;  // the list's context menu: 打开列表, 保存列表, 删除文件, 清空列表
    QAction* saveListAction_ = nullptr;
    QAction* deleteAction_ = nullptr;
    QAction* clearAction_ = nullptr;
    QAction* showFailureAction_ = nullptr;
    QAction* applyTypeAction_ = nullptr;
    QAction* applyQualityAction_ = nullptr;
    QAction* applyFolderAction_ = nullptr;
    QAction* undoAction_ = nullptr;
    QString lastListFile_;  // the list file saved or opened last, which the dialogs offer next
    bool closeAfterRun_ = false;
    bool closeConfirmed_ = false;            // the user answered 是 to closing with pending rows
    bool askingToClose_ = false;             // the question before closing is up
    bool closed_ = false;                    // closed, and not shown again since
    std::string chosenSource_;               // the file last chosen or dropped, as bytes
    QPointer<QWidget> focusAfterRun_;        // where the focus goes back to when a stopped run ends
    std::vector<std::string> waitingFiles_;  // from outside, not added yet: handed over, or during a run
    QString choicesFile_;
    RememberedChoices choices_;  // as the file holds them
    QString proposedFolder_;     // the target folder proposed at start
    TimeLeft::Clock::time_point runStart_;
    std::optional<TimeLeft> timeLeft_;  // from the run's first progress report, which knows the bytes
    int pendingAtStart_ = 0;
    bool stopped_ = false;
    bool keepGoing_ = false;  // the run under way (or the last one) goes on past failures
    int failures_ = 0;        // rows failed in the run under way (or the last one)
    std::unique_ptr<ConversionRun> run_;
    std::unique_ptr<RowIntake> intake_;
    std::deque<IntakeRequest> intakesWaiting_;  // what arrived while an intake lasted, in order
    std::size_t intakeAdded_ = 0;               // the rows the intake under way has added
    std::unique_ptr<ListUndo> undo_;
    RowPreview* rowPreview_ = nullptr;
};

}  // namespace tarnvell
