#pragma once

#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "main/Dialogs.h"
#include "main/Notifier.h"
#include "support/TestFiles.h"

// GoogleTest shows a QString as its text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace tarnvell {
class TMainForm;
class TAboutForm;
}  // namespace tarnvell

namespace tarnvell::test {

// A window text (UTF-8) as Qt holds it.
inline QString qs(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// One modal interaction the program asked for.
struct ShownDialog {
    enum class Kind { Message, Error, Question, OpenFile, Folder, Modal, SaveFile };
    Kind kind;
    QString text;                     // the box's text, or the folder browser's title
    OpenFileRequest request;          // for OpenFile
    const QDialog* window = nullptr;  // for Modal
    QString startFolder;              // for Folder: where the browser opens
    SaveFileRequest saveRequest{};    // for SaveFile
    const QWidget* owner = nullptr;   // for Message and Error: the window that owns the box
};

// Dialogs that record what they were asked to show and answer from a script. Installed while it lives.
// Asking a question, for a file or a folder with no answer left is a test failure (and is answered with a
// cancel).
class FakeDialogs : public Dialogs {
public:
    FakeDialogs();
    ~FakeDialogs() override;

    void showMessage(QWidget* owner, const QString& text) override;
    void showError(QWidget* owner, const QString& text) override;
    bool ask(QWidget* owner, const QString& text) override;
    std::optional<OpenFileAnswer> openFile(QWidget* owner, const OpenFileRequest& request) override;
    std::optional<QString> saveFile(QWidget* owner, const SaveFileRequest& request) override;
    QString browseForFolder(QWidget* owner, const QString& title, const QString& startFolder) override;
    void showModal(QDialog& window) override;

    std::deque<bool> questionAnswers;                           // true: 是
    std::deque<std::optional<OpenFileAnswer>> openFileAnswers;  // nullopt: the user cancels
    std::deque<QString> folderAnswers;                          // empty: the user cancels
    std::deque<std::optional<QString>> saveFileAnswers;         // nullopt: the user cancels
    std::function<void(QDialog&)> whileModal;                   // runs while a window is "shown"
    std::function<void()> whileAsking;                          // runs while a question is "up"

    std::vector<ShownDialog> shown;
    std::vector<QString> texts(ShownDialog::Kind kind) const;
    std::vector<ShownDialog::Kind> kinds() const;

private:
    Dialogs* previous_;
};

// A notifier that records what it was asked to say. Installed while it lives.
class FakeNotifier : public Notifier {
public:
    FakeNotifier();
    ~FakeNotifier() override;

    void notify(const QString& title, const QString& text) override;
    void alert(QWidget* window) override;

    struct Notice {
        QString title, text;
    };
    std::vector<Notice> notices;
    std::vector<const QWidget*> alerts;

private:
    Notifier* previous_;
};

// XDG_CONFIG_HOME pointed at a fresh folder of its own while it lives, so that the choices a window
// remembers there reach no other test.
class ScopedConfigHome {
public:
    ScopedConfigHome();
    ~ScopedConfigHome();
    ScopedConfigHome(const ScopedConfigHome&) = delete;
    ScopedConfigHome& operator=(const ScopedConfigHome&) = delete;

    QString path() const { return folder_.path(); }

private:
    QTemporaryDir folder_;
    QByteArray previous_;
};

// A main window built with fake dialogs in place, plus a scratch folder for files.
class MainFormFixture {
public:
    MainFormFixture();
    ~MainFormFixture();

    FakeDialogs dialogs;
    QTemporaryDir dir;
    ScopedConfigHome config;
    std::unique_ptr<TMainForm> form;

    std::string path(const std::string& name) const;  // a path inside the scratch folder

    // Fills the parameter group as a user would (the type by its position in the list; -1 for none)
    // and presses "添加文件".
    void add(const std::string& source, const std::string& targetFolder, const std::string& targetName,
             int typeIndex);
    // The caption and the sub-items of a row, as shown.
    std::vector<std::string> rowTexts(int row) const;
    std::string status(int row) const;
    int rowCount() const;
    std::string panel(int index) const;

    // Presses "转换文件" and handles events until the run has ended; a run that does not end within five
    // minutes is a test failure.
    void convert();
    // Handles events until the rows that arrived (a drop, the command line, a list) are in the list.
    void waitForRows();
};

// Handles events until the window's rows have arrived; false when they have not within five minutes.
bool waitForRowsOf(TMainForm& form);

// Handles events until `done` says yes; false when `limit` passes first.
bool processEventsUntil(const std::function<bool()>& done,
                        std::chrono::milliseconds limit = std::chrono::minutes(5));

}  // namespace tarnvell::test
