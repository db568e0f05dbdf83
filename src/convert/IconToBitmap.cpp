#include "convert/IconToBitmap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "imaging/bitmap/Bitmap.h"
#include "imaging/graphics/Icon.h"
#include "imaging/graphics/Picture.h"
#include "imaging/io/Streams.h"

namespace tarnvell {
namespace {

// The source file, opened once. When asked to, it keeps every byte read from it: a part read again comes from
// memory, a part never read comes from the file. What the file gave at an offset it gives again: the end of
// the data where it ended, the same failure where a read failed (nothing past a failure is kept).
class KeptReads : public TStream {
public:
    KeptReads(const std::string& path, bool keeps)
        : file_(path, TFileStream::Mode::OpenRead), keeps_(keeps) {}

    std::size_t read(void* buffer, std::size_t count) override {
        auto* into = static_cast<std::uint8_t*>(buffer);
        std::size_t done = 0;
        while (done < count) {
            const std::int64_t at = position_;
            const std::size_t wanted = count - done;
            // The kept part that holds `at`, or the first one after it.
            const auto next = std::find_if(kept_.begin(), kept_.end(),
                                           [&](const Range& range) { return range.second > at; });
            if (next != kept_.end() && next->first <= at) {
                const std::size_t n = std::min(wanted, static_cast<std::size_t>(next->second - at));
                std::memcpy(into + done, bytes_.data() + at, n);
                done += n;
                position_ += static_cast<std::int64_t>(n);
                continue;
            }
            std::size_t n = wanted;
            if (next != kept_.end()) n = std::min(n, static_cast<std::size_t>(next->first - at));
            if (at != filePosition_) file_.seek(at);
            filePosition_ = at;
            const std::size_t got = file_.read(into + done, n);
            filePosition_ += static_cast<std::int64_t>(got);
            if (keeps_) keep(at, into + done, got);
            done += got;
            position_ += static_cast<std::int64_t>(got);
            if (got < n) break;  // the end of the data
        }
        return done;
    }
    std::size_t write(const void*, std::size_t) override { return 0; }
    std::int64_t position() const override { return position_; }
    void seek(std::int64_t offset) override {
        if (offset < 0) file_.seek(offset);  // raises as the file does
        position_ = offset;
    }
    std::int64_t size() const override { return file_.size(); }
    void willRead(std::int64_t offset, std::int64_t count) override { file_.willRead(offset, count); }

private:
    using Range = std::pair<std::int64_t, std::int64_t>;  // [first, second)

    // Keeps the bytes read at `at`, joining the part with its neighbours.
    void keep(std::int64_t at, const std::uint8_t* bytes, std::size_t count) {
        if (count == 0) return;
        const std::int64_t end = at + static_cast<std::int64_t>(count);
        if (bytes_.size() < static_cast<std::size_t>(end)) bytes_.resize(static_cast<std::size_t>(end));
        std::memcpy(bytes_.data() + at, bytes, count);
        Range joined{at, end};
        std::vector<Range> parts;
        for (const Range& range : kept_) {
            if (range.second < joined.first || range.first > joined.second) {
                parts.push_back(range);
            } else {
                joined = {std::min(joined.first, range.first), std::max(joined.second, range.second)};
            }
        }
        parts.insert(std::upper_bound(parts.begin(), parts.end(), joined), joined);
        kept_ = std::move(parts);
    }

    TFileStream file_;
    bool keeps_;
    std::int64_t position_ = 0;
    std::int64_t filePosition_ = 0;  // where the file's own offset stands
    std::vector<std::uint8_t> bytes_;
    std::vector<Range> kept_;  // the parts of bytes_ read from the file, in order, apart from one another
};

}  // namespace

void IcoToBmpFile(const std::string& source, const TargetFile& target) {
    // All live until the conversion ends, whether it completes or raises.
    TBitmap bitmap;
    TPicture picture;
    std::optional<KeptReads> file;
    // The load by extension is the check: an unknown extension (before the file is opened) or a file its
    // own kind refuses stops here, before the file is read as an icon and before anything is written.
    // An icon by its extension is read once, by that load; a file of another kind is read again as an icon,
    // so its bytes are kept.
    const bool readsAgain = !TPicture::LoadsAsIcon(source);
    picture.LoadFromFile(source, [&]() -> TStream& { return file.emplace(source, readsAgain); });
    auto* icon = dynamic_cast<TIcon*>(picture.Graphic());
    TIcon read;
    if (icon == nullptr) {
        // Another kind: the same bytes, from the start, read as an icon.
        file->seek(0);
        read.LoadFromStream(*file);
        icon = &read;
    }
    file.reset();  // the source is closed before the target is made
    // The icon is not decoded yet, so it reports the large-icon size: a white device-dependent bitmap.
    bitmap.SetHeight(icon->Height());
    bitmap.SetWidth(icon->Width());
    icon->Draw(bitmap, 0, 0);
    // The target is created only here.
    target.write([&](TStream& out) { bitmap.SaveToStream(out); });
}

}  // namespace tarnvell
