#include "main/SourcePreviews.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMetaObject>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "convert/Preview.h"
#include "main/PreviewText.h"

namespace tarnvell {

namespace {

QImage imageOf(const Thumbnail& thumbnail) {
    QImage image(thumbnail.width, thumbnail.height, QImage::Format_ARGB32);
    for (int y = 0; y < thumbnail.height; ++y)
        std::memcpy(image.scanLine(y),
                    thumbnail.pixels.data() +
                        static_cast<std::size_t>(y) * static_cast<std::size_t>(thumbnail.width),
                    static_cast<std::size_t>(thumbnail.width) * sizeof(std::uint32_t));
    return image;
}

PreviewLook readLook(const PreviewKey& key, const std::string& decimalSeparator) {
    PreviewLook look;
    try {
        const SourcePreview preview = previewSource(key.type, key.source);
        look.thumbnail = imageOf(preview.thumbnail);
        look.text = QString::fromStdString(previewFactsText(preview, decimalSeparator));
    } catch (...) {
        look.failed = true;
        look.text = QString::fromStdString(previewFailureText(std::current_exception()));
    }
    return look;
}

}  // namespace

// What the GUI thread and the reading threads share. A reading thread holds it as long as it runs, which
// may be longer than the window: `owner`, read and cleared on the GUI thread only, is cleared when the
// window's object goes.
struct SourcePreviews::Shared : std::enable_shared_from_this<Shared> {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<PreviewKey> wanted;
    std::set<PreviewKey> reading;  // read now, or read and not yet taken by the GUI thread
    bool paused = false;
    bool stopping = false;
    std::uint64_t begun = 0;
    int threads = 0;                  // reading threads alive
    int idle = 0;                     // of them, those waiting for a key
    SourcePreviews* owner = nullptr;  // GUI thread only
    std::string decimalSeparator;

    // Under the lock.
    void addThread() {
        ++threads;
        std::thread([self = shared_from_this()] { self->run(); }).detach();
    }

    void run() {
        // Reading looks gives way to the GUI thread and to a conversion: this thread runs at the lowest
        // priority of a normal thread (Linux gives each thread a nice value of its own). Not SCHED_IDLE: on a
        // busy machine such a thread can wait long in the middle of posting its result, holding the lock of
        // the GUI thread's event queue.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
        std::unique_lock lock(mutex);
        for (;;) {
            ++idle;
            changed.wait(lock, [&] { return stopping || (!paused && !wanted.empty()); });
            --idle;
            if (stopping) break;
            const PreviewKey key = std::move(wanted.front());
            wanted.pop_front();
            reading.insert(key);
            ++begun;
            lock.unlock();
            PreviewLook look = readLook(key, decimalSeparator);
            lock.lock();
            if (stopping) break;  // the window went while this thread read
            lock.unlock();
            // Handed to the GUI thread through the application object, which outlives the window; whether the
            // window's object is still there is asked on the GUI thread, where it goes. This thread holds no
            // lock the GUI thread waits for while it posts.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self = shared_from_this(), key, look = std::move(look)]() mutable {
                    if (self->owner != nullptr) self->owner->take(key, std::move(look));
                },
                Qt::QueuedConnection);
            lock.lock();
            // Another thread took over while this one read (its read was slow): that one waits for keys,
            // this one ends.
            if (idle > 0) break;
        }
        --threads;
    }
};

SourcePreviews::SourcePreviews(QObject* parent) : QObject(parent), shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
    shared_->decimalSeparator = QLocale::system().decimalPoint().toStdString();
    giveUp_.setSingleShot(true);
    giveUp_.setInterval(kGiveUpAfter);
    connect(&giveUp_, &QTimer::timeout, this, &SourcePreviews::giveUp);
    std::lock_guard lock(shared_->mutex);
    shared_->addThread();
}

SourcePreviews::~SourcePreviews() {
    shared_->owner = nullptr;
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    shared_->changed.notify_all();
}

const PreviewLook* SourcePreviews::find(const PreviewKey& key) {
    const auto found = looks_.find(key);
    if (found == looks_.end()) return nullptr;
    found->second.lastShown = ++clock_;
    return &found->second.look;
}

void SourcePreviews::want(const std::vector<PreviewKey>& keys) {
    std::lock_guard lock(shared_->mutex);
    shared_->wanted.clear();
    for (const PreviewKey& key : keys) {
        live_.insert(key);
        const bool queued =
            std::find(shared_->wanted.begin(), shared_->wanted.end(), key) != shared_->wanted.end();
        if (!looks_.contains(key) && !shared_->reading.contains(key) && !queued)
            shared_->wanted.push_back(key);
    }
    shared_->changed.notify_all();
    watchTheWait();
}

void SourcePreviews::setPaused(bool paused) {
    std::lock_guard lock(shared_->mutex);
    shared_->paused = paused;
    shared_->changed.notify_all();
    watchTheWait();
}

void SourcePreviews::watchTheWait() {
    // Under the lock. A thread that is about to wait again is counted as busy: it takes the key before the
    // wait is over, and nothing is started.
    const bool waiting = !shared_->paused && !shared_->wanted.empty() && shared_->idle == 0;
    if (waiting && !giveUp_.isActive()) giveUp_.start();
}

void SourcePreviews::giveUp() {
    std::lock_guard lock(shared_->mutex);
    // Still no thread free for what is wanted: the busy ones are left to their reads. With kMaxThreads
    // hung, the looks wait for one of them to return.
    if (!shared_->paused && !shared_->wanted.empty() && shared_->idle == 0 && shared_->threads < kMaxThreads)
        shared_->addThread();
}

void SourcePreviews::keepOnly(const std::set<PreviewKey>& live) {
    live_ = live;
    std::erase_if(looks_, [&](const auto& kept) { return !live.contains(kept.first); });
    std::lock_guard lock(shared_->mutex);
    std::erase_if(shared_->wanted, [&](const PreviewKey& key) { return !live.contains(key); });
}

std::uint64_t SourcePreviews::readingsBegun() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->begun;
}

void SourcePreviews::take(const PreviewKey& key, PreviewLook look) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->reading.erase(key);
    }
    if (!live_.contains(key)) return;  // its rows went while it was read
    looks_[key] = {std::move(look), ++clock_};
    if (looks_.size() > kCapacity)
        looks_.erase(std::min_element(looks_.begin(), looks_.end(), [](const auto& a, const auto& b) {
            return a.second.lastShown < b.second.lastShown;
        }));
    if (arrived) arrived(key);
}

}  // namespace tarnvell
