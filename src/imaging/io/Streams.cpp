#include "imaging/io/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "imaging/io/ConversionLog.h"
#include "imaging/io/Errors.h"

namespace tarnvell {
// ---- TStream ----

void TStream::readBuffer(void* buffer, std::size_t count) {
    if (count != 0 && read(buffer, count) != count) throw EReadError();
}

void TStream::writeBuffer(const void* buffer, std::size_t count) {
    if (count != 0 && write(buffer, count) != count) throw EWriteError(writeFailure());
}

// ---- TFileStream ----

TFileStream::TFileStream(const std::string& path, Mode mode) {
    if (mode == Mode::OpenRead) {
        // Non-blocking so that opening a FIFO without a writer cannot hang; reads block again below.
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0) throw EFOpenError(path, errno);
        struct stat info {};
        if (::fstat(fd_, &info) != 0 || S_ISDIR(info.st_mode)) {
            const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
            ::close(fd_);
            throw EFOpenError(path, error);
        }
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        counted_ = true;
    } else {
        // Emptied by hand, not with O_TRUNC: ext4 takes any truncation to zero, even of a file that is
        // empty already, as a file's contents being replaced and writes the new ones out when the file is
        // closed (auto_da_alloc). A caller that writes into an empty file it has just created, as the batch's
        // temporary files are, needs no such write-out.
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) throw EFCreateError(path, errno);
        struct stat info {};
        if (::fstat(fd_, &info) != 0 ||
            (S_ISREG(info.st_mode) && info.st_size > 0 && ::ftruncate(fd_, 0) != 0)) {
            const int error = errno;
            ::close(fd_);
            throw EFCreateError(path, error);
        }
    }
}

namespace {
std::atomic<CloseCall> closeCall{&::close};
}

CloseCall replaceCloseCall(CloseCall call) {
    return closeCall.exchange(call);
}

TFileStream::~TFileStream() {
    if (counted_) ConversionLog::countRead(bytesRead_);
    if (fd_ >= 0) ::close(fd_);
}

void TFileStream::close() {
    if (fd_ < 0) return;
    const int fd = std::exchange(fd_, -1);
    // Linux releases the descriptor even when close fails, so it is never closed a second time. Whether the
    // data was stored is unknown after any failure, EINTR included.
    if (closeCall.load()(fd) != 0) throw EWriteError(errno);
}

std::size_t TFileStream::read(void* buffer, std::size_t count) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd_, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The bytes are not there to be had, and zeros in their place would pass for the picture.
            const int error = errno;
            if (counted_) countReading(done);
            throw EReadError(error);
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    if (counted_) countReading(done);
    return done;
}

// Bytes read twice (a header read again with the whole file) count once: what counts is how far into the
// file reading went.
void TFileStream::countReading(std::size_t count) {
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0)
        bytesRead_ += count;  // a pipe: every byte it gives is new
    else
        bytesRead_ = std::max(bytesRead_, static_cast<std::uint64_t>(at));
}

std::size_t TFileStream::write(const void* buffer, std::size_t count) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) writeFailure_ = errno;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::int64_t TFileStream::position() const {
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    return at < 0 ? 0 : at;
}

void TFileStream::seek(std::int64_t offset) {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) throw EReadError(errno);
}

std::int64_t TFileStream::size() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return 0;
    return info.st_size;
}

void TFileStream::willRead(std::int64_t offset, std::int64_t count) {
    if (fd_ < 0 || count <= 0) return;
    ::posix_fadvise(fd_, static_cast<off_t>(offset), static_cast<off_t>(count), POSIX_FADV_WILLNEED);
}

// ---- TMemoryStream ----

std::size_t TMemoryStream::read(void* buffer, std::size_t count) {
    const std::int64_t available = std::max<std::int64_t>(0, size() - position_);
    const std::size_t n = std::min(count, static_cast<std::size_t>(available));
    if (n != 0) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += static_cast<std::int64_t>(n);
    return n;
}

std::size_t TMemoryStream::write(const void* buffer, std::size_t count) {
    if (count == 0) return 0;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    const std::size_t end = static_cast<std::size_t>(position_) + count;
    if (static_cast<std::size_t>(position_) == bytes_.size()) {
        bytes_.insert(bytes_.end(), bytes, bytes + count);  // appending: copied once, never zero-filled first
    } else {
        if (end > bytes_.size()) bytes_.resize(end);
        std::memcpy(bytes_.data() + position_, bytes, count);
    }
    position_ = static_cast<std::int64_t>(end);
    return count;
}

void TMemoryStream::seek(std::int64_t offset) {
    if (offset < 0) throw EReadError();
    position_ = offset;
}

// ---- TargetFile ----

void TargetFile::write(const std::function<void(TStream&)>& writeTo) const {
    const std::unique_ptr<TFileStream> file =
        create_ ? create_() : std::make_unique<TFileStream>(path_, TFileStream::Mode::Create);
    writeTo(*file);
    file->close();
}

// ---- Whole files ----

std::vector<std::uint8_t> readWholeFile(const std::string& path) {
    TFileStream stream(path, TFileStream::Mode::OpenRead);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::int64_t>(0, stream.size())));
    bytes.resize(stream.read(bytes.data(), bytes.size()));
    return bytes;
}

}  // namespace tarnvell
