/*
 * Runs every conversion in the test process with a hook that either records the requested path or
 * throws, then looks at whether the target exists. The fixture prepares a source for each type and
 * clears the hook after each test.
 */
#include <gtest/gtest.h>

#include "CliSupport.h"
#include "imaging/Streams.h"

using namespace tarnvell;
using namespace tarnvell::test;

// Jobs run side by side keep their files in list order only because every conversion creates its target
// through the stream layer's creation hook, before touching the file system. These tests hold each
// conversion to that.
namespace {

// Derives from nothing, so a handler for std::exception on the way up cannot catch it.
struct Refused {};

class FileCreateHookTest : public ::testing::Test {
protected:
    ScratchDir dir;
    struct Case {
        ConversionType type;
        std::string source;
        std::string target;
    };
    std::vector<Case> cases;

    // No hook is set yet, so in.jpg can be made here by an ordinary conversion from in.bmp, which
    // must be written first.
    void SetUp() override {
        writeBytes(dir / "in.bmp", makeBmp24(33, 21));
        writeBytes(dir / "in.ico", makeIcon());
        convertInProcess(ConversionType::BmpToJpg, dir / "in.bmp", dir / "in.jpg");
        cases = {{ConversionType::IcoToBmp, dir / "in.ico", dir / "ico.bmp"},
                 {ConversionType::BmpToJpg, dir / "in.bmp", dir / "bmp.jpg"},
                 {ConversionType::JpgToBmp, dir / "in.jpg", dir / "jpg.bmp"},
                 {ConversionType::BmpToTiff, dir / "in.bmp", dir / "bmp.tif"}};
    }
    // The recording hook refers to a local variable of its test and must not outlive it.
    void TearDown() override { setFileCreateHookForThisThread({}); }
};

TEST_F(FileCreateHookTest, EveryConversionAsksOnceBeforeCreatingItsTarget) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        std::vector<std::string> asked;
        setFileCreateHookForThisThread([&](const std::string& path) -> TStream* {
            EXPECT_FALSE(fileExists(path));
            asked.push_back(path);
            // With null the conversion still creates the file itself, as the check below shows.
            return nullptr;
        });
        convertInProcess(c.type, c.source, c.target);
        // Comparing the whole list catches a second request as well as a wrong path.
        EXPECT_EQ(asked, std::vector<std::string>{c.target});
        EXPECT_TRUE(fileExists(c.target));
    }
}

TEST_F(FileCreateHookTest, RefusalLeavesNoTargetAndReachesTheCaller) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        setFileCreateHookForThisThread([](const std::string&) -> TStream* { throw Refused(); });
        EXPECT_THROW(convertInProcess(c.type, c.source, c.target), Refused);
        EXPECT_FALSE(fileExists(c.target));
    }
}

}  // namespace
