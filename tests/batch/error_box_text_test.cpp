#include <gtest/gtest.h>

#include "batch/ErrorBoxText.h"

using tarnvell::errorBoxText;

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
