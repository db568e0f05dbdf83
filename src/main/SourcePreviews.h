#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "convert/Conversions.h"

namespace tarnvell {

// What a row's look depends on: its source and the type that says how the source is read. Rows with the same
// key show the same look; a key stays as long as a row holds it, whatever rows come, go or move.
struct PreviewKey {
    std::string source;
    ConversionType type = ConversionType::BmpToTiff;
    auto operator<=>(const PreviewKey&) const = default;
};

// A source's look: its thumbnail and facts, or the run's message for a source that cannot be read.
struct PreviewLook {
    bool failed = false;
    QImage thumbnail;  // null when failed
    QString text;      // the facts, or the message
};

// The looks of the rows' sources, read on a thread of their own and kept for the window. The GUI thread
// never waits for a reading: it asks, and hears on `arrived` (on the GUI thread) when a look is in. Only
// the looks asked for last are read (older requests are dropped), none while the window runs a conversion,
// at most kCapacity are kept (the least recently shown go first), and those of keys no row holds any more
// are dropped. A read that hangs (a share whose server stopped) holds its thread, not the looks after it:
// when a look has waited kGiveUpAfter for a thread that is still reading, another thread takes it, up to
// kMaxThreads; the one that hung ends once its read returns, its look shown if its row still wants it.
class SourcePreviews : public QObject {
public:
    static constexpr std::size_t kCapacity = 256;  // about 25 MB of thumbnails of 160 x 160 at most
    static constexpr int kMaxThreads = 8;          // reading threads, hung ones included
    static constexpr std::chrono::milliseconds kGiveUpAfter{3000};

    explicit SourcePreviews(QObject* parent = nullptr);
    // Leaves a reading under way to end on its own (a source held by a slow disk must not hold up closing);
    // its result is dropped.
    ~SourcePreviews() override;

    // The look kept for the key, or null. Marks it as shown.
    const PreviewLook* find(const PreviewKey& key);
    // Reads the looks of these keys that are not kept, the first first, and no other: what was asked for
    // before and is not among them is no longer wanted.
    void want(const std::vector<PreviewKey>& keys);
    // While paused (a conversion runs) nothing new is read; what is wanted waits.
    void setPaused(bool paused);
    // Drops the looks and requests of keys not among these (the rows' keys now).
    void keepOnly(const std::set<PreviewKey>& live);

    std::size_t kept() const { return looks_.size(); }
    // Readings begun since the window opened, for the tests.
    std::uint64_t readingsBegun() const;
    // How long a wanted look waits for a busy thread before another takes it (kGiveUpAfter; the tests,
    // which hold a read for as long as they need, give up at once).
    void setGiveUpAfter(std::chrono::milliseconds wait) { giveUp_.setInterval(wait); }

    std::function<void(const PreviewKey&)> arrived;

private:
    struct Shared;
    struct Kept {
        PreviewLook look;
        std::uint64_t lastShown = 0;
    };
    void take(const PreviewKey& key, PreviewLook look);
    // Watches a look that waits while every thread reads; when the wait is over, starts another thread.
    void watchTheWait();
    void giveUp();

    std::shared_ptr<Shared> shared_;
    QTimer giveUp_;
    std::map<PreviewKey, Kept> looks_;
    std::set<PreviewKey> live_;  // the keys rows hold, as last heard
    std::uint64_t clock_ = 0;
};

}  // namespace tarnvell
