// Writes gathered into blocks: the file gets the bytes the writer wrote, where it wrote them, in few writes
// that end on block boundaries.

#include "convert/GatheredWrites.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"
#include "support/FullStream.h"

namespace tarnvell {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// A memory stream that notes where each write began and how long it was.
class RecordingStream final : public TMemoryStream {
public:
    std::size_t write(const void* buffer, std::size_t count) override {
        writes.emplace_back(position(), count);
        return TMemoryStream::write(buffer, count);
    }
    std::vector<std::pair<std::int64_t, std::size_t>> writes;
};

// A writer's steps: writes of every size from nothing to several blocks, then a patch at the start, as the
// TIFF writer points its header at the directory. Done on `stream`.
void writeLikeAWriter(TStream& stream, std::uint32_t seed) {
    std::mt19937 random(seed);
    for (int i = 0; i < 200; ++i) {
        Bytes chunk(random() % 3000);
        for (std::uint8_t& b : chunk)
            b = static_cast<std::uint8_t>(random());
        stream.writeBuffer(chunk);
    }
    stream.seek(4);
    stream.writeBuffer(Bytes{1, 2, 3, 4});
}

TEST(GatheredWrites, FileGetsTheBytesWrittenInBlockAlignedWrites) {
    constexpr std::size_t kBlock = 4096;
    for (const std::int64_t start : {std::int64_t{0}, std::int64_t{1000}}) {
        SCOPED_TRACE(start);
        TMemoryStream direct;
        direct.writeBuffer(Bytes(static_cast<std::size_t>(start), 0xEE));
        writeLikeAWriter(direct, 7);

        RecordingStream file;
        file.writeBuffer(Bytes(static_cast<std::size_t>(start), 0xEE));
        file.writes.clear();
        GatheredWrites gathered(file, kBlock);
        writeLikeAWriter(gathered, 7);
        gathered.flush();

        EXPECT_EQ(file.bytes(), direct.bytes());
        // The pixels' writes follow one another, each a block or the part of one up to a boundary, and all
        // but the last before the seek end on a boundary; then the patch.
        ASSERT_GE(file.writes.size(), 3u);
        std::int64_t next = start;
        for (std::size_t i = 0; i + 2 < file.writes.size(); ++i) {
            const auto [at, count] = file.writes[i];
            SCOPED_TRACE("write " + std::to_string(i));
            EXPECT_EQ(at, next);
            EXPECT_LE(count, kBlock);
            next = at + static_cast<std::int64_t>(count);
            EXPECT_EQ(next % std::int64_t(kBlock), 0);
        }
        EXPECT_EQ(file.writes.back(), std::make_pair(std::int64_t{4}, std::size_t{4}));
        EXPECT_LE(file.writes.size(), file.bytes().size() / kBlock + 3);
    }
}

// Reading goes to the file once what is gathered has reached it.
TEST(GatheredWrites, ReadsSeeWhatWasWrittenBefore) {
    TMemoryStream file;
    GatheredWrites gathered(file, 4096);
    gathered.writeBuffer(Bytes{1, 2, 3, 4, 5});
    EXPECT_EQ(gathered.position(), 5);
    EXPECT_EQ(gathered.size(), 5);
    gathered.seek(1);
    std::uint8_t back[3] = {};
    gathered.readBuffer(back, 3);
    EXPECT_EQ(Bytes(back, back + 3), (Bytes{2, 3, 4}));

    // A write after the read goes on from where the read ended.
    EXPECT_EQ(gathered.position(), 4);
    gathered.writeBuffer(Bytes{9, 9});
    gathered.flush();
    EXPECT_EQ(file.bytes(), (Bytes{1, 2, 3, 4, 9, 9}));
}

using test::FullStream;

// A block the file stores short raises "Stream write error", when it is passed on: at a block boundary or at
// the flush; the blocks before it are in the file.
TEST(GatheredWrites, BlockStoredShortRaisesStreamWriteError) {
    FullStream file(5000);
    GatheredWrites gathered(file, 4096);
    EXPECT_THAT([&] { gathered.writeBuffer(Bytes(10000, 7)); },
                ThrowsMessage<EWriteError>(StrEq(msg::WriteError)));
    ASSERT_GE(file.bytes().size(), 4096u);
    EXPECT_EQ(Bytes(file.bytes().begin(), file.bytes().begin() + 4096), Bytes(4096, 7));

    FullStream small(10);
    GatheredWrites pending(small, 4096);
    pending.writeBuffer(Bytes(100, 7));
    EXPECT_THAT([&] { pending.flush(); }, ThrowsMessage<EWriteError>(StrEq(msg::WriteError)));
}

}  // namespace
}  // namespace tarnvell
