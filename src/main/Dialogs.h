#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "main/WindowTexts.h"

class QDialog;
class QWidget;

namespace tarnvell {

// What the file-open dialog is asked to show.
struct OpenFileRequest {
    std::vector<text::FileFilter> filters;
    int filterIndex = 1;   // 1-based: the filter selected when the dialog opens
    QString fileName;      // the file chosen last time, or empty
    bool several = false;  // the user may choose several files (which must then be there)
    QString folder;        // where the dialog opens when no file is given, or empty
};

struct OpenFileAnswer {
    QString fileName;         // the chosen file's full path (the first, when several were chosen)
    int filterIndex = 1;      // the filter selected when the user pressed OK
    QStringList fileNames{};  // every chosen file, in order, when several could be chosen
};

// What the file-save dialog is asked to show.
struct SaveFileRequest {
    std::vector<text::FileFilter> filters;
    QString fileName;       // the file saved last time, or empty
    QString defaultSuffix;  // added to a name typed without an extension (without its full stop)
};

// Every modal interaction of the program goes through this one interface: the real one shows Qt's
// message boxes and file dialogs, tests install a scripted one so that nothing ever waits on a user.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // The plain message box: the application title as caption, no icon, one OK button. A box is raised and
    // activated, so that it reaches a user working in another window.
    virtual void showMessage(QWidget* owner, const QString& text) = 0;
    // The application error box: the application title as caption, the stop icon, one OK button.
    virtual void showError(QWidget* owner, const QString& text) = 0;
    // A question with the buttons 是 and 否 (否 the default); whether the user answered 是.
    virtual bool ask(QWidget* owner, const QString& text) = 0;
    // The file-open dialog; nothing when the user cancels.
    virtual std::optional<OpenFileAnswer> openFile(QWidget* owner, const OpenFileRequest& request) = 0;
    // The file-save dialog: the file's full path, or nothing when the user cancels. The dialog itself asks
    // before an existing file is replaced.
    virtual std::optional<QString> saveFile(QWidget* owner, const SaveFileRequest& request) = 0;
    // The folder browser, opened at `startFolder`: the chosen folder, or the empty text when the user
    // cancels.
    virtual QString browseForFolder(QWidget* owner, const QString& title, const QString& startFolder) = 0;
    // Shows a window modally and returns when it closes.
    virtual void showModal(QDialog& window) = 0;
};

// The dialogs in use: the real ones unless others were installed.
Dialogs& dialogs();
// Installs other dialogs (the caller keeps ownership); nullptr brings back the real ones.
void installDialogs(Dialogs* replacement);

}  // namespace tarnvell
