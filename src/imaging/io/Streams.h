#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imaging/io/Paths.h"

// Byte streams: files on disk and buffers in memory, with the checked reads and writes the readers
// and writers rely on. Every file is closed by the destructor on every path.
namespace tarnvell {

class TStream {
public:
    virtual ~TStream() = default;

    // Reads up to count bytes; returns how many were read (fewer only at the end of the data). A read that
    // the system fails (EIO from a failing disk, ...) raises "Stream read error" with its cause: a failed
    // read never passes for the end of the data.
    virtual std::size_t read(void* buffer, std::size_t count) = 0;
    // Writes up to count bytes; returns how many were stored.
    virtual std::size_t write(const void* buffer, std::size_t count) = 0;
    virtual std::int64_t position() const = 0;
    virtual void seek(std::int64_t offset) = 0;  // absolute, from the start
    virtual std::int64_t size() const = 0;
    // A hint that the `count` bytes from `offset` on are about to be read, so that a file can have them
    // fetched from its disk in the background; it changes nothing that is read. Memory has nothing to fetch.
    virtual void willRead(std::int64_t /*offset*/, std::int64_t /*count*/) {}

    // The system's error number for the last write that stored fewer bytes than asked, 0 when unknown.
    virtual int writeFailure() const { return 0; }

    // Reads exactly count bytes or raises "Stream read error" (a file that ends first, or a failed read).
    void readBuffer(void* buffer, std::size_t count);
    // Writes exactly count bytes or raises "Stream write error" (with writeFailure() as its cause).
    void writeBuffer(const void* buffer, std::size_t count);
    void writeBuffer(const std::vector<std::uint8_t>& bytes) { writeBuffer(bytes.data(), bytes.size()); }
    std::int64_t remaining() const { return size() - position(); }
};

class TFileStream : public TStream {
public:
    enum class Mode { OpenRead, Create };

    // OpenRead opens read-only (EFOpenError on failure); Create creates or truncates the file for
    // reading and writing (EFCreateError on failure). A file opened to be read counts the bytes read from
    // it in the thread's ConversionLog when it is closed.
    TFileStream(const std::string& path, Mode mode);
    // Takes over a file that the caller has opened for reading and writing.
    explicit TFileStream(int openFile) : fd_(openFile) {}
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    std::size_t read(void* buffer, std::size_t count) override;
    std::size_t write(const void* buffer, std::size_t count) override;
    std::int64_t position() const override;
    void seek(std::int64_t offset) override;
    std::int64_t size() const override;
    void willRead(std::int64_t offset, std::int64_t count) override;
    int writeFailure() const override { return writeFailure_; }

    // Closes the file, checked: a file system that reports at close that it could not store the data (NFS
    // on a full quota, for one) raises "Stream write error" like a short write. The destructor closes a
    // stream that was not closed, unchecked, as a failure is already on its way then.
    void close();

private:
    void countReading(std::size_t count);

    int fd_ = -1;
    int writeFailure_ = 0;
    bool counted_ = false;         // a source: its bytes read go to the ConversionLog
    std::uint64_t bytesRead_ = 0;  // how far into the file reading went (a pipe: how much it gave)
};

// The system call that TFileStream::close makes. Tests put another in its place to make closing fail as a
// network file system can; it returns the previous one.
using CloseCall = int (*)(int fd);
CloseCall replaceCloseCall(CloseCall call);

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    std::size_t read(void* buffer, std::size_t count) override;
    std::size_t write(const void* buffer, std::size_t count) override;
    std::int64_t position() const override { return position_; }
    void seek(std::int64_t offset) override;
    std::int64_t size() const override { return static_cast<std::int64_t>(bytes_.size()); }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::int64_t position_ = 0;
};

// The file a conversion writes its result into. A conversion creates it only once it has read and checked
// its source, writes through the stream it is given, and has it closed, checked, when the writing is done;
// nothing opens it again by name. A path alone names a file that is created (or emptied) at that path; a
// caller that prepares the file itself (the batch's temporary files) passes how to create it, and how to
// tell which file is now where the result will go, which its path may no longer name.
class TargetFile {
public:
    using Create = std::function<std::unique_ptr<TFileStream>()>;
    // The identity of the file that the result will replace, a final link followed; none when there is none.
    using Identify = std::function<std::optional<FileIdentity>()>;

    // Implicit: wherever a target is asked for, a path names the file created at that path.
    TargetFile(std::string path) : path_(std::move(path)) {}
    TargetFile(const char* path) : path_(path) {}
    TargetFile(std::string path, Create create, Identify identify)
        : path_(std::move(path)), create_(std::move(create)), identify_(std::move(identify)) {}

    // The name the user knows the target by, for messages.
    const std::string& path() const { return path_; }
    // The file that the result will replace, as it is now (see Identify); without an Identify, the file
    // its path leads to.
    std::optional<FileIdentity> identity() const { return identify_ ? identify_() : fileIdentity(path_); }

    // Creates the file, lets `writeTo` write it from its start, and closes it (see TFileStream::close).
    void write(const std::function<void(TStream&)>& writeTo) const;

private:
    std::string path_;
    Create create_;      // empty: TFileStream(path_, Create)
    Identify identify_;  // empty: fileIdentity(path_)
};

// The whole content of a file, read with one open and closed again (EFOpenError, EReadError).
std::vector<std::uint8_t> readWholeFile(const std::string& path);

}  // namespace tarnvell
