// What the window adds to the error box's text rules (their own cases are in tests/batch's
// error_box_text_test): a failure that leaves a handler is shown, whatever it is, and the program goes on;
// a file name that is not UTF-8 is shown as the job list shows it. A failed run's box, with the system's
// reason on a line of its own and the row selected, is in live_run_test.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "GuiTestSupport.h"
#include "batch/ErrorBoxText.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"
#include "main/Application.h"

using namespace tarnvell;
using namespace tarnvell::test;

namespace {

// A handler that fails with the given exception; the wrapper must show it and let the program go on.
template <class Failure> std::vector<QString> errorBoxesFor(const Failure& failure) {
    FakeDialogs dialogs;
    bool after = false;
    runHandler([&] { throw failure; });
    runHandler([&] { after = true; });
    EXPECT_TRUE(after);
    EXPECT_EQ(dialogs.kinds(),
              std::vector<ShownDialog::Kind>(dialogs.shown.size(), ShownDialog::Kind::Error));
    return dialogs.texts(ShownDialog::Kind::Error);
}

}  // namespace

TEST(ErrorBox, AFailureLeavingAHandlerIsShownWithTheTextRulesAndTheProgramGoesOn) {
    EXPECT_EQ(errorBoxesFor(Exception(msg::ReadError)), std::vector<QString>{"Stream read error."});
    EXPECT_EQ(errorBoxesFor(42), std::vector<QString>{"Unknown error."});  // not even a std::exception
}

TEST(ErrorBox, AFailureWithASystemReasonShowsItOnALineOfItsOwn) {
    // The locale is C in the tests, so the C library gives its English text.
    EXPECT_EQ(errorBoxesFor(EWriteError(ENOSPC)), std::vector<QString>{QString::fromStdString(
                                                      errorBoxText(msg::WriteError, std::strerror(ENOSPC)))});
    EXPECT_EQ(errorBoxesFor(EWriteError(ENOSPC)).front().count('\n'), 1);
}

TEST(ErrorBox, ANameThatIsNotUtf8IsShownAsTheJobListShowsIt) {
    EXPECT_EQ(errorBoxesFor(Exception(formatMessage(msg::FOpenError, "/tmp/\xFF\xFE.bmp", "Gone"))),
              std::vector<QString>{QString::fromUtf8("Cannot open file \"/tmp/\\xFF\\xFE.bmp\". Gone.")});
}
