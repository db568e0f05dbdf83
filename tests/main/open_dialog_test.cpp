#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "GuiTestSupport.h"
#include "main/Dialogs.h"
#include "main/OpenDialog.h"

using namespace tarnvell;
using namespace tarnvell::test;

namespace {

// The real dialogs in place of the refusing ones, and the current folder put back afterwards (the
// file-open dialog moves it to the chosen file's folder).
class RealOpenDialogTest : public ::testing::Test {
protected:
    RealOpenDialogTest() : previous_(&dialogs()), savedFolder_(QDir::currentPath()) {
        installDialogs(nullptr);
    }
    ~RealOpenDialogTest() override {
        QDir::setCurrent(savedFolder_);
        installDialogs(previous_);
    }

    // Runs `user` inside the next file dialog's modal loop, as the user working in it. If no file dialog is
    // up by then, whatever modal window is open is closed, so that the test fails instead of hanging.
    static void whenTheDialogOpens(std::function<void(QFileDialog&)> user) {
        QTimer::singleShot(0, [user] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                ADD_FAILURE() << "no file dialog is open";
                if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
                return;
            }
            user(*dialog);
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the file dialog is still open";
                dialog->reject();
            }
        });
    }

    static int shownFilter(const QFileDialog& dialog) {
        const auto* combo = dialog.findChild<QComboBox*>("fileTypeCombo");
        return combo != nullptr ? combo->currentIndex() + 1 : 0;
    }

private:
    Dialogs* previous_;
    QString savedFolder_;
};

}  // namespace

TEST_F(RealOpenDialogTest, TheChosenFilterAndFileAreOfferedAgainNextTime) {
    QTemporaryDir dir;
    const QString file = dir.path() + "/picture.ico";
    writeFile(file.toStdString(), {0, 0, 1, 0});
    TOpenDialog openDialog;

    int firstFilter = 0;
    whenTheDialogOpens([&](QFileDialog& dialog) {
        firstFilter = shownFilter(dialog);
        dialog.selectNameFilter(dialog.nameFilters().at(5));  // "Icons (*.ico)"
        dialog.selectFile(file);
        static_cast<QDialog&>(dialog).accept();  // "Open"
    });
    ASSERT_TRUE(openDialog.Execute(nullptr));
    EXPECT_EQ(firstFilter, 1);
    EXPECT_EQ(QFileInfo(openDialog.FileName).canonicalFilePath(), QFileInfo(file).canonicalFilePath());
    EXPECT_EQ(openDialog.FilterIndex, 6);
    // The current folder follows the chosen file.
    EXPECT_EQ(QDir::current().canonicalPath(), QDir(dir.path()).canonicalPath());

    int secondFilter = 0;
    QString secondFolder;
    whenTheDialogOpens([&](QFileDialog& dialog) {
        secondFilter = shownFilter(dialog);
        secondFolder = dialog.directory().path();
        dialog.reject();
    });
    EXPECT_FALSE(openDialog.Execute(nullptr));
    EXPECT_EQ(secondFilter, 6);
    EXPECT_EQ(QDir(secondFolder).canonicalPath(), QDir(dir.path()).canonicalPath());
    EXPECT_EQ(openDialog.FilterIndex, 6);  // cancelling changes nothing
    EXPECT_EQ(QFileInfo(openDialog.FileName).canonicalFilePath(), QFileInfo(file).canonicalFilePath());
}
