#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <functional>

#include "GuiTestSupport.h"
#include "main/Dialogs.h"
#include "main/QtTranslations.h"
#include "main/WindowTexts.h"

using namespace tarnvell;
using tarnvell::test::qs;

namespace {

// The real message boxes and folder browser in place of the refusing dialogs; the current folder and the
// home folder put back afterwards.
class QtDialogsTest : public ::testing::Test {
protected:
    QtDialogsTest() : previous_(&dialogs()), savedFolder_(QDir::currentPath()), savedHome_(qgetenv("HOME")) {
        installDialogs(nullptr);
    }
    ~QtDialogsTest() override {
        if (translator_ != nullptr) {
            QCoreApplication::removeTranslator(translator_);
            delete translator_;
        }
        qputenv("HOME", savedHome_);
        QDir::setCurrent(savedFolder_);
        installDialogs(previous_);
    }

    void translateFor(const QLocale& locale) {
        translator_ = installQtTranslations(locale);
        ASSERT_NE(translator_, nullptr) << "no qtbase translation for " << locale.name().toStdString()
                                        << " (scripts/install-deps installs qt6-translations-l10n)";
    }

    // Runs `user` inside the next modal window's loop, as the user looking at it, and then closes it, so
    // that the test never waits on a window.
    template <class Window> static void whenOpen(std::function<void(Window&)> user) {
        QTimer::singleShot(0, [user] {
            QWidget* modal = QApplication::activeModalWidget();
            auto* window = qobject_cast<Window*>(modal);
            if (window == nullptr)
                ADD_FAILURE() << "the expected window is not open";
            else
                user(*window);
            if (modal != nullptr) modal->close();
        });
    }

private:
    Dialogs* previous_;
    QString savedFolder_;
    QByteArray savedHome_;
    QTranslator* translator_ = nullptr;
};

}  // namespace

// A short message gives a narrow box; the title bar still holds the whole caption beside the window icon
// and three buttons of at least 16 pixels each.
TEST_F(QtDialogsTest, MessageBoxesAreWideEnoughForTheirCaption) {
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    const int caption = QFontMetrics(titleFont).horizontalAdvance(qs(text::kApplicationTitle));
    for (const bool error : {false, true}) {
        SCOPED_TRACE(error ? "error box" : "message box");
        int width = 0;
        QString title;
        whenOpen<QMessageBox>([&](QMessageBox& box) {
            width = box.width();
            title = box.windowTitle();
        });
        if (error)
            dialogs().showError(nullptr, "x");
        else
            dialogs().showMessage(nullptr, "x");
        EXPECT_EQ(title, qs(text::kApplicationTitle));
        EXPECT_GE(width, caption + 4 * 16);
    }
}

// With Qt's translations for a Chinese locale, standard buttons and the dialogs' own texts are Chinese.
TEST_F(QtDialogsTest, QtsOwnTextsFollowTheLocale) {
    translateFor(QLocale(QLocale::Chinese, QLocale::China));
    QString ok;
    whenOpen<QMessageBox>([&](QMessageBox& box) { ok = box.button(QMessageBox::Ok)->text(); });
    dialogs().showMessage(nullptr, qs(text::kChooseType));
    EXPECT_EQ(ok, qs("确定"));

    QString cancel, lookIn;
    whenOpen<QFileDialog>([&](QFileDialog& dialog) {
        cancel = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->text();
        lookIn = dialog.findChild<QLabel*>("lookInLabel")->text();
    });
    dialogs().browseForFolder(nullptr, qs(text::kChooseFolderTitle), QDir::homePath());
    EXPECT_EQ(cancel, qs("取消"));
    EXPECT_EQ(lookIn, qs("查找范围："));
}

// The folder browser opens in the folder it is given, wherever the process's current folder is.
TEST_F(QtDialogsTest, TheFolderBrowserStartsInTheFolderGiven) {
    QTemporaryDir start, elsewhere;
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    QString shown, title;
    whenOpen<QFileDialog>([&](QFileDialog& dialog) {
        shown = dialog.directory().canonicalPath();
        title = dialog.windowTitle();
    });
    EXPECT_EQ(dialogs().browseForFolder(nullptr, qs(text::kChooseFolderTitle), start.path()), QString());
    EXPECT_EQ(shown, QDir(start.path()).canonicalPath());
    EXPECT_EQ(title, qs(text::kChooseFolderTitle));
}

// Qt's file dialogs store nothing in the user's home or configuration (their last folder, their history):
// the program writes nothing but target files.
TEST_F(QtDialogsTest, TheFileDialogsLeaveNoSettingsBehind) {
    const QString home = qEnvironmentVariable("HOME"), config = qEnvironmentVariable("XDG_CONFIG_HOME");
    const auto filesIn = [](const QString& folder) {
        QStringList files;
        for (QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
             it.hasNext();)
            files << it.next();
        return files;
    };
    ASSERT_TRUE(filesIn(config).isEmpty());
    whenOpen<QFileDialog>([](QFileDialog&) {});
    dialogs().browseForFolder(nullptr, qs(text::kChooseFolderTitle), home);
    whenOpen<QFileDialog>([](QFileDialog&) {});
    dialogs().openFile(nullptr, OpenFileRequest{});
    EXPECT_EQ(filesIn(config), QStringList());
    EXPECT_FALSE(QFileInfo::exists(home + "/.config/QtProject.conf"));
}
