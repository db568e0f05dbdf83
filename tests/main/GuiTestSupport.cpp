/*
 * Lets tests drive the real main window with nobody at the screen. The fakes put themselves in
 * place of the program-wide dialogs and notifier, record each request and, for dialogs, answer
 * from queues that the test fills. The fixture writes into the form's widgets, clicks its buttons
 * and handles events until the form reports that its work is done. Below all this, main installs a
 * refusing set of dialogs and a silent notifier, which are active whenever no fake is. A fake puts
 * back what it found, so nested fakes must be destroyed in reverse order of creation.
 */
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "main/Application.h"
#include "main/JobListView.h"
#include "main/MainForm.h"
#include "main/PanelStatusBar.h"

namespace tarnvell::test {

// ---- FakeDialogs ----

FakeDialogs::FakeDialogs() : previous_(&tarnvell::dialogs()) {
    // previous_ is set in the initialiser list, before this call, so it holds the dialogs that
    // were active until now and not this object.
    installDialogs(this);
}

// With A installed and then B, B must go first. If A went first, B's destructor would later
// install A again, after A is gone.
FakeDialogs::~FakeDialogs() {
    installDialogs(previous_);
}

void FakeDialogs::showMessage(QWidget* owner, const QString& text) {
    shown.push_back({ShownDialog::Kind::Message, text, {}, nullptr, {}});
    // The initialiser above stops at startFolder, so the owner, the last member, is filled in
    // afterwards.
    shown.back().owner = owner;
}

void FakeDialogs::showError(QWidget* owner, const QString& text) {
    shown.push_back({ShownDialog::Kind::Error, text, {}, nullptr, {}});
    shown.back().owner = owner;
}

// The request is recorded first, then whileAsking runs, and only then is the queue looked at. The
// hook can therefore inspect the record and may still add the answer to this very question.
bool FakeDialogs::ask(QWidget*, const QString& text) {
    shown.push_back({ShownDialog::Kind::Question, text, {}, nullptr, {}});
    if (whileAsking) whileAsking();
    if (questionAnswers.empty()) {
        ADD_FAILURE() << "a question was asked with no answer scripted: " << text.toStdString();
        return false;
    }
    const bool answer = questionAnswers.front();
    questionAnswers.pop_front();
    return answer;
}

std::optional<OpenFileAnswer> FakeDialogs::openFile(QWidget*, const OpenFileRequest& request) {
    shown.push_back({ShownDialog::Kind::OpenFile, {}, request, nullptr, {}});
    if (openFileAnswers.empty()) {
        ADD_FAILURE() << "the file-open dialog was shown with no answer scripted";
        return std::nullopt;
    }
    // The front entry is itself optional, and an empty one means the user cancels. The flag and
    // the answer are both copied out before pop_front destroys that entry.
    const bool cancelled = !openFileAnswers.front().has_value();
    const OpenFileAnswer answer = cancelled ? OpenFileAnswer{} : *openFileAnswers.front();
    openFileAnswers.pop_front();
    if (cancelled) return std::nullopt;
    return answer;
}

// Works like openFile, with one queue entry used up for each call, cancelled or not. An empty
// queue is a test failure, while a queued nullopt is a scripted cancel.
std::optional<QString> FakeDialogs::saveFile(QWidget*, const SaveFileRequest& request) {
    shown.push_back({ShownDialog::Kind::SaveFile, {}, {}, nullptr, {}});
    shown.back().saveRequest = request;
    if (saveFileAnswers.empty()) {
        ADD_FAILURE() << "the file-save dialog was shown with no answer scripted";
        return std::nullopt;
    }
    const bool cancelled = !saveFileAnswers.front().has_value();
    const QString answer = cancelled ? QString() : *saveFileAnswers.front();
    saveFileAnswers.pop_front();
    if (cancelled) return std::nullopt;
    return answer;
}

QString FakeDialogs::browseForFolder(QWidget*, const QString& title, const QString& startFolder) {
    // The title is stored as the record's text, so texts(Kind::Folder) lists the titles.
    shown.push_back({ShownDialog::Kind::Folder, title, {}, nullptr, startFolder});
    if (folderAnswers.empty()) {
        ADD_FAILURE() << "the folder browser was shown with no answer scripted";
        return {};
    }
    QString answer = folderAnswers.front();
    folderAnswers.pop_front();
    return answer;
}

// The window is not really shown. whileModal plays the user, and the call returns when the hook
// does, or at once if none is set. The record holds only the window's address and does not keep it
// alive.
void FakeDialogs::showModal(QDialog& window) {
    shown.push_back({ShownDialog::Kind::Modal, {}, {}, &window, {}});
    if (whileModal) whileModal(window);
}

// Keeps the order of showing. File and modal requests are recorded without a text, so asking for
// those kinds yields one empty string per request.
std::vector<QString> FakeDialogs::texts(ShownDialog::Kind kind) const {
    std::vector<QString> result;
    for (const ShownDialog& dialog : shown)
        if (dialog.kind == kind) result.push_back(dialog.text);
    return result;
}

std::vector<ShownDialog::Kind> FakeDialogs::kinds() const {
    std::vector<ShownDialog::Kind> result;
    for (const ShownDialog& dialog : shown)
        result.push_back(dialog.kind);
    return result;
}

// ---- FakeNotifier ----

FakeNotifier::FakeNotifier() : previous_(&tarnvell::notifier()) {
    // Follows the same rule as FakeDialogs: the previous notifier is already saved, and nested
    // fakes have to end in reverse order.
    installNotifier(this);
}

FakeNotifier::~FakeNotifier() {
    installNotifier(previous_);
}

void FakeNotifier::notify(const QString& title, const QString& text) {
    notices.push_back({title, text});
}

void FakeNotifier::alert(QWidget* window) {
    alerts.push_back(window);
}

// ---- ScopedConfigHome ----

ScopedConfigHome::ScopedConfigHome() : previous_(qgetenv("XDG_CONFIG_HOME")) {
    // folder_ is declared before previous_, so the folder exists by now. It starts out empty, so a
    // window finds no remembered choices.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder_.path()));
}

// This body runs before folder_ is destroyed, so the variable stops naming the folder before the
// folder is removed.
ScopedConfigHome::~ScopedConfigHome() {
    qputenv("XDG_CONFIG_HOME", previous_);
}

// ---- MainFormFixture ----

MainFormFixture::MainFormFixture() : form(std::make_unique<TMainForm>()) {}

// Defined here because the header only declares TMainForm, and unique_ptr needs the full type to
// delete it. The form is the last member and so is destroyed first, while the fake dialogs and the
// configuration folder are still in place.
MainFormFixture::~MainFormFixture() = default;

std::string MainFormFixture::path(const std::string& name) const {
    return dir.path().toStdString() + "/" + name;
}

void MainFormFixture::add(const std::string& source, const std::string& targetFolder,
                          const std::string& targetName, int typeIndex) {
    // The fields must all be set before the click. An index of -1 clears the combo box, which is
    // how a test leaves the type unchosen.
    form->OriginalFileSourceCap->setText(QString::fromStdString(source));
    form->TargetFileSourceCap->setText(QString::fromStdString(targetFolder));
    form->TargetFileNameCap->setText(QString::fromStdString(targetName));
    form->ChangeTypeInfo->setCurrentIndex(typeIndex);
    form->AddBtn->click();
}

std::vector<std::string> MainFormFixture::rowTexts(int row) const {
    std::vector<std::string> texts{form->ChangeList->caption(row).toStdString()};
    // The caption is the first column, so sub-item i is column i + 1 and the loop ends one short
    // of the column count. The status, sub-item 3, is therefore element 4 of the result.
    for (int i = 0; i + 1 < JobListView::kColumnCount; ++i)
        texts.push_back(form->ChangeList->subItem(row, i).toStdString());
    return texts;
}

std::string MainFormFixture::status(int row) const {
    return form->ChangeList->subItem(row, 3).toStdString();
}

int MainFormFixture::rowCount() const {
    return form->ChangeList->rowCount();
}

std::string MainFormFixture::panel(int index) const {
    return form->StatusBar->panelText(index).toStdString();
}

void MainFormFixture::convert() {
    form->ChangeBtn->click();
    // The condition is tested before any event is handled, so a click that starts no run ends the
    // wait at once. After a timeout the test is marked as failed but goes on.
    EXPECT_TRUE(processEventsUntil([&] { return !form->converting(); })) << "the run did not end";
}

void MainFormFixture::waitForRows() {
    EXPECT_TRUE(test::waitForRowsOf(*form)) << "the rows did not arrive";
}

bool waitForRowsOf(TMainForm& form) {
    return processEventsUntil([&] { return !form.adding(); });
}

// Each round tests the condition first and the clock second, so a condition met during the last
// round still counts as success. The limit is looked at only between rounds: one slow event
// handler can carry the wait past it.
bool processEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count()) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);  // leaves the processors to the run's workers
    }
    return true;
}

}  // namespace tarnvell::test

namespace {

// Installed for the whole run: a test that reaches a dialog without its own fake fails instead of waiting.
class RefusingDialogs : public tarnvell::Dialogs {
public:
    void showMessage(QWidget*, const QString& text) override { fail("message box", text); }
    void showError(QWidget*, const QString& text) override { fail("error box", text); }
    // The failure is recorded without throwing, so the window gets the answer "no" and the test
    // runs on to its end.
    bool ask(QWidget*, const QString& text) override {
        fail("question", text);
        return false;
    }
    std::optional<tarnvell::OpenFileAnswer> openFile(QWidget*, const tarnvell::OpenFileRequest&) override {
        fail("file-open dialog", {});
        return std::nullopt;
    }
    std::optional<QString> saveFile(QWidget*, const tarnvell::SaveFileRequest&) override {
        fail("file-save dialog", {});
        return std::nullopt;
    }
    QString browseForFolder(QWidget*, const QString& title, const QString&) override {
        fail("folder browser", title);
        return {};
    }
    void showModal(QDialog&) override { fail("modal window", {}); }

private:
    static void fail(const char* what, const QString& text) {
        ADD_FAILURE() << "unexpected " << what << ": " << text.toStdString();
    }
};

// Installed for the whole run: no test sends a notification to the desktop of whoever runs it.
class SilentNotifier : public tarnvell::Notifier {
public:
    // Does nothing, and unlike an unexpected dialog a notification does not fail the test, since
    // nobody has to answer it.
    void notify(const QString&, const QString&) override {}
    void alert(QWidget*) override {}
};

}  // namespace

int main(int argc, char* argv[]) {
    // Qt picks its platform plugin when the QApplication is built, so this has to come first. A
    // value that is already set is kept, which allows a run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A home and a configuration of their own, fresh and empty: the user's own documents folder must not
    // leak into the windows under test, and what the program writes there shows.
    const QTemporaryDir home, config;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication application(argc, argv);
    tarnvell::keepNoSettings();  // as the program does
    // These two become the previous_ of the outermost fakes, so they are active again after each
    // test.
    RefusingDialogs refusing;
    tarnvell::installDialogs(&refusing);
    SilentNotifier silent;
    tarnvell::installNotifier(&silent);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The local objects are withdrawn before they go out of scope, and the application, declared
    // earlier, is destroyed after them. The test result is kept in a variable so that this can
    // happen first.
    tarnvell::installDialogs(nullptr);
    tarnvell::installNotifier(nullptr);
    return result;
}
