// The log a conversion's readers write into without anything passed down to them: it holds what was noted on
// its own thread while it was open, the warnings as they came, and the bytes read from source files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "imaging/io/ConversionLog.h"
#include "imaging/io/Streams.h"
#include "support/TestFiles.h"

namespace tarnvell {
namespace {

using test::Bytes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(ConversionLog, KeepsWhatItsOwnThreadNotesWhileItIsOpenAndTheNewestLogRecords) {
    ConversionLog::warn("before any log");  // nowhere to go: nothing happens
    ConversionLog outer;
    ConversionLog::warn("outer 1");
    {
        const ConversionLog inner;
        ConversionLog::warn("inner");
        ConversionLog::countRead(7);
        std::thread([] {
            ConversionLog::warn("another thread");
            ConversionLog::countRead(100);
        }).join();
        EXPECT_THAT(inner.warnings(), ElementsAre("inner"));
        EXPECT_EQ(inner.bytesRead(), 7u);
    }
    ConversionLog::warn("outer 2");
    ConversionLog::countRead(3);
    EXPECT_THAT(outer.warnings(), ElementsAre("outer 1", "outer 2"));
    EXPECT_EQ(outer.bytesRead(), 3u);
    ConversionLog::countRead(4);
    EXPECT_EQ(outer.bytesRead(), 7u);
}

TEST(ConversionLog, ListsTheWarningsAsTheyCameAndCountsWhatComesPastItsLimit) {
    const ConversionLog log;
    ConversionLog::warn("first");
    ConversionLog::warn("second");
    EXPECT_THAT(log.warnings(), ElementsAre("first", "second"));
    for (std::size_t i = 2; i < ConversionLog::kMaxWarnings; ++i)
        ConversionLog::warn("warning " + std::to_string(i));
    EXPECT_EQ(log.warnings().size(), ConversionLog::kMaxWarnings);  // full, nothing left out yet
    ConversionLog::warn("one past");
    ConversionLog::warn("two past");
    const std::vector<std::string> listed = log.warnings();
    ASSERT_EQ(listed.size(), ConversionLog::kMaxWarnings + 1);
    EXPECT_EQ(listed.back(), "2 more warnings");
}

// An opening of a source counts its bytes once however often a reader goes over them: as far as reading
// went. Each opening counts, so a file opened again counts again. A file read in part counts that part; a
// pipe counts what it gave. Files written count nothing.
TEST(ConversionLog, CountsHowFarEachOpeningOfASourceRead) {
    const test::ScratchFolder dir;
    const std::string file = dir.write("source", Bytes(1000, 7));
    const std::string other = dir.write("other", Bytes(1000, 7));
    const ConversionLog log;
    const auto readAt = [](const std::string& path, std::int64_t at, std::size_t count) {
        TFileStream stream(path, TFileStream::Mode::OpenRead);
        Bytes buffer(count);
        stream.seek(at);
        stream.readBuffer(buffer.data(), count);
    };
    {
        // A header read, then the whole file from its start: one opening, 1000 bytes.
        TFileStream stream(file, TFileStream::Mode::OpenRead);
        std::uint8_t buffer[1000];
        stream.readBuffer(buffer, 14);
        stream.seek(0);
        stream.readBuffer(buffer, 1000);
    }
    EXPECT_EQ(log.bytesRead(), 1000u);
    readAt(file, 0, 14);  // opened again
    EXPECT_EQ(log.bytesRead(), 1014u);
    readAt(other, 200, 300);
    EXPECT_EQ(log.bytesRead(), 1014u + 500u);
    {
        TFileStream target(dir / "target", TFileStream::Mode::Create);
        target.writeBuffer(Bytes(50, 1));
        target.seek(0);
        std::uint8_t buffer[50];
        target.readBuffer(buffer, 50);
    }
    EXPECT_EQ(log.bytesRead(), 1514u);

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], "0123456789", 10), 10);
    ::close(ends[1]);
    {
        TFileStream stream("/dev/fd/" + std::to_string(ends[0]), TFileStream::Mode::OpenRead);
        std::uint8_t buffer[64];
        EXPECT_EQ(stream.read(buffer, 4), 4u);
        EXPECT_EQ(stream.read(buffer, sizeof buffer), 6u);
    }
    ::close(ends[0]);
    EXPECT_EQ(log.bytesRead(), 1524u);
}

TEST(ConversionLog, NothingIsNotedWithoutALog) {
    // The window converts with no log open: a warning and a read go nowhere and change nothing.
    ConversionLog::warn("unheard");
    ConversionLog::countRead(5);
    const ConversionLog log;
    EXPECT_THAT(log.warnings(), IsEmpty());
    EXPECT_EQ(log.bytesRead(), 0u);
}

}  // namespace
}  // namespace tarnvell
