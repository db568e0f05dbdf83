#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "GuiTestSupport.h"
#include "imaging/Errors.h"
#include "imaging/Messages.h"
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

// The box shows the message with the full-stop rule applied (the rule's own cases are in the image layer's
// tests).
TEST(ErrorBox, ShowsTheMessageWithTheFullStopRule) {
    struct Case {
        const char* message;
        const char* shown;
    };
    const Case cases[] = {
        {"Stream read error", "Stream read error."},
        {"Bitmap image is not valid.", "Bitmap image is not valid."},
        {"ends in a blank ", "ends in a blank "},
        {"转换失败", "转换失败."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(errorBoxesFor(Exception(c.message)), std::vector<QString>{QString::fromUtf8(c.shown)});
    }
}

TEST(ErrorBox, EveryKindOfFailureLeavingAHandlerIsShown) {
    EXPECT_EQ(errorBoxesFor(EConvertError(formatMessage(msg::InvalidInteger, "abc"))),
              std::vector<QString>{"'abc' is not a valid integer value."});
    EXPECT_EQ(errorBoxesFor(std::runtime_error("plain failure")), std::vector<QString>{"plain failure."});
    EXPECT_EQ(errorBoxesFor(std::bad_alloc()), std::vector<QString>{QString(msg::OutOfMemory) + "."});
    EXPECT_EQ(errorBoxesFor(42), std::vector<QString>{"Unknown error."});  // not even a std::exception
}
