// The exception texts and the small text helpers behind them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <optional>

#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"

namespace tarnvell {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

TEST(Errors, TrailingBlanksControlCharactersAndFullStopsAreTrimmed) {
    // The trailing run may mix stops, blanks and control characters in any order: ". .\n" shrinks
    // to nothing, while the stop and blank inside "v1.2 kept inside" stay because other text
    // follows them.
    const std::pair<std::string, std::string> cases[] = {
        {"No such file or directory", "No such file or directory"},
        {"Access is denied.", "Access is denied"},
        {"Access is denied. \r\n", "Access is denied"},
        {"Ends in dots...", "Ends in dots"},
        {"Tab\t", "Tab"},
        {"v1.2 kept inside", "v1.2 kept inside"},
        {". .\n", ""},
        {"", ""},
        {"文件不存在。", "文件不存在。"},  // only the ASCII full stop counts
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(trimTrailingStops(text), expected) << text;
}

TEST(Errors, SystemTextsAreTheSystemsOwnTrimmed) {
    // These are the C library's English texts, so the expectations depend on the platform and on
    // the message language in force.
    EXPECT_EQ(systemErrorText(ENOENT), "No such file or directory");
    EXPECT_EQ(systemErrorText(ENOMEM), "Cannot allocate memory");
    EXPECT_EQ(systemErrorText(EACCES), "Permission denied");
}

TEST(Errors, MessagesCarryTheirExactTexts) {
    // ENOMEM is 12 on Linux, which is the number in the text. The message has a CR LF pair between
    // its two lines.
    EXPECT_EQ(EOSError(ENOMEM).message(), "System Error.  Code: 12.\r\nCannot allocate memory");
    EXPECT_EQ(EOSError(ENOMEM).errorCode(), ENOMEM);
    EXPECT_EQ(EJPEG(41).message(), "JPEG error #41");
    EXPECT_EQ(EReadError().message(), msg::ReadError);
    EXPECT_EQ(EWriteError().message(), msg::WriteError);
    EXPECT_EQ(EOutOfMemory().message(), msg::OutOfMemory);
    EXPECT_EQ(EOutOfResources().message(), msg::OutOfResources);
    EXPECT_STREQ(EReadError().what(), "Stream read error");
    // The cause of a failed read or write stays beside the fixed text; an open or create error names it in
    // its message.
    EXPECT_EQ(EReadError(EIO).message(), msg::ReadError);
    // The number is kept apart from the message, so callers can learn the cause while the text
    // stays the same.
    EXPECT_EQ(EReadError(EIO).errorNumber(), EIO);
    EXPECT_EQ(EWriteError(ENOSPC).errorNumber(), ENOSPC);
    EXPECT_EQ(EReadError().errorNumber(), 0);
    // Reports 0 although it was built with ENOENT: for this type the cause is found in the message
    // only.
    EXPECT_EQ(EFOpenError("/no/such.bmp", ENOENT).errorNumber(), 0);
    EXPECT_EQ(EFOpenError("/no/such.bmp", ENOENT).message(),
              "Cannot open file \"/no/such.bmp\". No such file or directory");
    // The path is normalised before it goes into the message, so "/a/../b.bmp" is reported as
    // "/b.bmp".
    EXPECT_EQ(EFCreateError("/a/../b.bmp", EACCES).message(),
              "Cannot create file \"/b.bmp\". Permission denied");
}

TEST(Errors, AFormattedValueIsNeverFormattedAgain) {
    // The first value itself contains a placeholder. Were the result scanned again, "text" would
    // land inside the quotes instead of at the end.
    EXPECT_EQ(formatMessage(msg::FOpenError, "%s.bmp", "text"), "Cannot open file \"%s.bmp\". text");
    EXPECT_EQ(formatMessage(msg::UnknownExtension, "tga"), "Unknown picture file extension (.tga)");
}

TEST(Errors, StrToIntReadsDecimalIntegers) {
    // An empty optional means that the text must be refused. The limits are tested from both
    // sides: 2147483647 and -2147483648 are read, one step beyond either is an error and does not
    // wrap round.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"0", 0},
        {"75", 75},
        {"+5", 5},
        {"-7", -7},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"007", 7},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"abc", std::nullopt},
        {"1.5", std::nullopt},
        {"12a", std::nullopt},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        // Tests whether a value is present, not whether it is nonzero, so "0" takes the reading
        // branch. The other branch also checks that the refused text is quoted unchanged in the
        // message.
        if (expected)
            EXPECT_EQ(strToInt(text), *expected);
        else
            EXPECT_THAT([&input = text] { strToInt(input); },
                        ThrowsMessage<EConvertError>(
                            StrEq(std::string("'") + text + "' is not a valid integer value")));
    }
}

}  // namespace
}  // namespace tarnvell
