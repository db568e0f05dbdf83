/*
 * Checks which target folder a newly built main window proposes from the user-dirs.dirs file. Each
 * test arranges the environment and usually writes that file, then proposedFolder() builds a
 * window and reads its folder box. The environment and the file must be ready before that call,
 * because the window exists only inside it. Dialogs raised meanwhile are recorded in the dialogs
 * member, where the tests count them.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>

#include "GuiTestSupport.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"
#include "main/DocumentsFolder.h"
#include "main/MainForm.h"

using namespace tarnvell;
using namespace tarnvell::test;

namespace {

// Points XDG_CONFIG_HOME and HOME at a scratch folder for one test and puts them back afterwards.
class DocumentsFolderTest : public ::testing::Test {
protected:
    // HOME is a fixed path, so expected folders can be written as literals; they are compared as
    // text only.
    void SetUp() override {
        savedConfig_ = qgetenv("XDG_CONFIG_HOME");
        savedHome_ = qgetenv("HOME");
        qputenv("XDG_CONFIG_HOME", config().c_str());
        qputenv("HOME", "/home/tester");
    }
    // Runs even when an ASSERT has ended the test early, and also undoes the changes the last test
    // makes to both variables itself.
    void TearDown() override {
        qputenv("XDG_CONFIG_HOME", savedConfig_);
        qputenv("HOME", savedHome_);
    }

    std::string config() const { return dir_.path().toStdString(); }
    void writeUserDirs(const std::string& content) const {
        writeFile(config() + "/user-dirs.dirs", std::vector<std::uint8_t>(content.begin(), content.end()));
    }
    // The target-folder box of a main window built now.
    std::string proposedFolder() {
        // A new window for each call, so a rewritten file is seen by the next call.
        TMainForm form;
        return form.TargetFileSourceCap->text().toStdString();
    }

    FakeDialogs dialogs;

private:
    QTemporaryDir dir_;
    QByteArray savedConfig_;
    QByteArray savedHome_;
};

}  // namespace

// Three stages: no file, a file without the documents entry, and an entry whose quoted value is
// empty. The dialog check at the end covers them all.
TEST_F(DocumentsFolderTest, MissingFileOrEntryLeavesTheBoxEmptyWithoutAMessage) {
    EXPECT_EQ(proposedFolder(), "");
    writeUserDirs("XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n");
    EXPECT_EQ(proposedFolder(), "");
    writeUserDirs("XDG_DOCUMENTS_DIR=\"\"\n");
    EXPECT_EQ(proposedFolder(), "");
    EXPECT_TRUE(dialogs.shown.empty());  // an empty proposal is no change: no empty-folder message either
}

TEST_F(DocumentsFolderTest, QuotedValueIsProposedWithHomeExpanded) {
    struct Case {
        const char* file;
        const char* expected;
    };
    // In the fifth case the file holds \" and \$: the backslash keeps the quote from ending the
    // value and is dropped, giving /a/"quoted" $dollar. Blanks around the entry are ignored.
    const Case cases[] = {
        {"# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n",
         "/home/tester/Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n", "/home/tester/文档"},
        {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", "/home/tester"},
        {"XDG_DOCUMENTS_DIR=\"/srv/shared docs\"\n", "/srv/shared docs"},
        {"  XDG_DOCUMENTS_DIR=\"/a/\\\"quoted\\\" \\$dollar\"  \n", "/a/\"quoted\" $dollar"},
        {"XDG_DOCUMENTS_DIR=\"/first\"\nXDG_DOCUMENTS_DIR=\"/second\"\n", "/second"},  // the last one wins
        {"XDG_DOCUMENTS_DIR=\"/x/$USER/docs\"\n", "/x/$USER/docs"},  // other references stay as written
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        writeUserDirs(c.file);
        EXPECT_EQ(proposedFolder(), c.expected);
    }
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(DocumentsFolderTest, UnquotedValueShowsTheInvalidTypeErrorAndTheWindowStillOpens) {
    // No quotes, no closing quote, and nothing after the equals sign. The last differs from a
    // quoted empty value, which is accepted silently.
    for (const char* file : {"XDG_DOCUMENTS_DIR=$HOME/Documents\n", "XDG_DOCUMENTS_DIR=\"/unterminated\n",
                             "XDG_DOCUMENTS_DIR=\n"}) {
        SCOPED_TRACE(file);
        // Each case must raise exactly one dialog, so those of the case before are dropped.
        dialogs.shown.clear();
        writeUserDirs(file);
        EXPECT_EQ(proposedFolder(), "");
        // The message ends in "'", whose code lies below that of ".": no full stop is added.
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].kind, ShownDialog::Kind::Error);
        EXPECT_EQ(dialogs.shown[0].text.toStdString(), formatMessage(kRegistryInvalidType, "Personal"));
    }
}

TEST_F(DocumentsFolderTest, WithoutXdgConfigHomeTheFileUnderHomeIsRead) {
    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkpath(".config"));
    const std::string content = "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n";
    // The braces build the byte vector from an iterator pair, since string iterators cannot be
    // taken as byte values.
    writeFile(home.path().toStdString() + "/.config/user-dirs.dirs", {content.begin(), content.end()});
    // SetUp pointed this variable at the scratch folder; it has to be gone for the lookup to fall
    // back to .config under HOME. The same HOME then replaces $HOME in the value.
    qunsetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    EXPECT_EQ(proposedFolder(), home.path().toStdString() + "/Docs");
}
