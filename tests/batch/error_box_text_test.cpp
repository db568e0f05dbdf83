#include <locale.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "batch/ErrorBoxText.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"

using tarnvell::errorBoxText;
using tarnvell::userErrorText;

TEST(ErrorBoxText, FullStopOnlyAfterACharacterAboveTheFullStop) {
    struct Case {
        const char* message;
        const char* shown;
    };
    const Case cases[] = {
        {"", ""},
        {"Stream read error", "Stream read error."},
        {"JPEG error #53", "JPEG error #53."},
        {"Ends in a stop.", "Ends in a stop."},
        {"Ends in a blank ", "Ends in a blank "},
        {"Unknown picture file extension (.xyz)", "Unknown picture file extension (.xyz)"},
        {"Invalid data type for 'Personal'", "Invalid data type for 'Personal'"},
        {"Exclaims!", "Exclaims!"},
        {"a-", "a-"},   // '-' lies just below '.'
        {"a/", "a/."},  // '/' lies just above it
        {"System Error.  Code: 5.\r\n", "System Error.  Code: 5.\r\n"},
        {"路径不能为空", "路径不能为空."},  // a multi-byte character ends in a byte above 0x7F
        {"两行\r\n", "两行\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(errorBoxText(c.message), c.shown);
    }
}

// The system's reason goes on a line of its own under the message, which keeps its own full stop.
TEST(ErrorBoxText, TheCauseStandsOnALineUnderTheMessage) {
    struct Case {
        const char* message;
        const char* cause;
        const char* shown;
    };
    const Case cases[] = {
        {"Stream write error", "No space left on device", "Stream write error.\nNo space left on device"},
        {"Stream write error", "磁盘空间不足", "Stream write error.\n磁盘空间不足"},
        {"Stream write error", "", "Stream write error."},
        {"Ends in a stop.", "File too large", "Ends in a stop.\nFile too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(errorBoxText(c.message, c.cause), c.shown);
    }
}

namespace {

// The C library's own text in the "C" locale, as it reads untranslated.
std::string untranslated(int errorNumber) {
    const locale_t plain = newlocale(LC_ALL_MASK, "C", locale_t{});
    std::string text = strerror_l(errorNumber, plain);
    freelocale(plain);
    return text;
}

}  // namespace

// This test runs in the "C" locale, as a program that never called setlocale does: the C library's text is
// untranslated, so a user whose locale names simplified Chinese gets the table's text.
TEST(UserErrorText, SimplifiedChineseFromTheTableWhereTheCLibraryHasNoTranslation) {
    ASSERT_STREQ(setlocale(LC_MESSAGES, nullptr), "C");
    struct Case {
        int number;
        const char* locale;
        std::string shown;
    };
    const Case cases[] = {
        {ENOSPC, "zh_CN.UTF-8", "磁盘空间不足"},
        {ENOSPC, "zh_CN.GB18030", "磁盘空间不足"},
        {ENOSPC, "zh_SG", "磁盘空间不足"},
        {ENOSPC, "zh", "磁盘空间不足"},
        {EFBIG, "zh_CN.UTF-8", "文件过大"},
        {EACCES, "zh_CN.UTF-8", "权限不够"},
        {EROFS, "zh_CN.UTF-8", "只读文件系统"},
        {EDQUOT, "zh_CN.UTF-8", "超出磁盘限额"},
        // Not simplified Chinese, or no locale at all: the C library's text.
        {ENOSPC, "zh_TW.UTF-8", untranslated(ENOSPC)},
        {ENOSPC, "zh_HK", untranslated(ENOSPC)},
        {ENOSPC, "de_DE.UTF-8", untranslated(ENOSPC)},
        {ENOSPC, "C", untranslated(ENOSPC)},
        {ENOSPC, "", untranslated(ENOSPC)},
        {ENOSPC, "zhx_YZ", untranslated(ENOSPC)},
        // An error the table lacks keeps the C library's text.
        {EDOM, "zh_CN.UTF-8", untranslated(EDOM)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.number));
        EXPECT_EQ(userErrorText(c.number, c.locale), c.shown);
    }
}

// Where the C library has the Chinese locale and its translations, its own text wins.
TEST(UserErrorText, TheCLibrarysTranslationWhereItHasOne) {
    const locale_t chinese = newlocale(LC_ALL_MASK, "zh_CN.UTF-8", locale_t{});
    if (chinese == locale_t{}) GTEST_SKIP() << "the locale zh_CN.UTF-8 is not installed";
    const std::string translated = strerror_l(ENOSPC, chinese);
    if (translated == untranslated(ENOSPC)) {
        freelocale(chinese);
        GTEST_SKIP() << "the C library's Chinese translations are not installed";
    }
    const locale_t previous = uselocale(chinese);
    EXPECT_EQ(userErrorText(ENOSPC, "zh_CN.UTF-8"), translated);
    uselocale(previous);
    freelocale(chinese);
}

// What each kind of failure says: its message, and the system's reason only where a read or write error's
// fixed text leaves it out.
TEST(ErrorBoxText, DescribeFailureGivesTheMessageAndTheLeftOutCause) {
    struct Case {
        std::exception_ptr failure;
        std::string message;
        int causeNumber;
    };
    const Case cases[] = {
        {std::make_exception_ptr(tarnvell::EWriteError(ENOSPC)), tarnvell::EWriteError().message(), ENOSPC},
        {std::make_exception_ptr(tarnvell::EReadError()), tarnvell::EReadError().message(), 0},
        {std::make_exception_ptr(tarnvell::EFCreateError("/x/y.jpg", EACCES)),
         tarnvell::EFCreateError("/x/y.jpg", EACCES).message(), 0},
        {std::make_exception_ptr(tarnvell::Exception("Bitmap image is not valid")),
         "Bitmap image is not valid", 0},
        {std::make_exception_ptr(std::bad_alloc()), tarnvell::msg::OutOfMemory, 0},
        {std::make_exception_ptr(std::runtime_error("plain failure")), "plain failure", 0},
        {std::make_exception_ptr(42), "Unknown error", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const tarnvell::FailureText text = tarnvell::describeFailure(c.failure);
        EXPECT_EQ(text.message, c.message);
        EXPECT_EQ(text.causeNumber, c.causeNumber);
        EXPECT_EQ(text.cause, c.causeNumber == 0 ? "" : tarnvell::systemErrorText(c.causeNumber));
    }
}
