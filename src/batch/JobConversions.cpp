#include "batch/JobConversions.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "imaging/dib/DibTypes.h"
#include "imaging/io/Errors.h"

namespace tarnvell::batch {

namespace {

// The most a source that is not a regular file is read for: more than the largest picture a conversion
// takes.
constexpr std::uint64_t kMaxStreamedSource = kMaxPixelBytes + (std::uint64_t{1} << 20);

// A source that is a pipe (a FIFO, `/dev/stdin` fed by one, a process substitution) copied whole into a
// hidden regular file of the type's own extension, since the readers seek and size their sources and a
// pipe can be read only once. The type decides what it is read as, not a name it does not have. Removed
// when the conversion is done.
class StreamedSource {
public:
    StreamedSource(const std::string& source, ConversionType type) {
        const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (in < 0) throw EFOpenError(source, errno);
        // A FIFO without a writer has nothing to give, as an empty file; one with a writer is waited for.
        ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
        const char* folder = ::getenv("TMPDIR");
        path_ = std::string(folder != nullptr && *folder == '/' ? folder : "/tmp") +
                "/.tarnvell-source-XXXXXX" + conversionTypeInfo(type).sourceExtensions[0];
        const int suffix = static_cast<int>(std::string(conversionTypeInfo(type).sourceExtensions[0]).size());
        const int out = ::mkostemps(path_.data(), suffix, O_CLOEXEC);
        if (out < 0) {
            const int error = errno;
            ::close(in);
            throw EFCreateError(path_, error);
        }
        int error = 0;
        std::uint64_t total = 0;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) error = errno;
            if (n <= 0) break;
            total += static_cast<std::uint64_t>(n);
            if (total > kMaxStreamedSource) {
                error = EFBIG;
                break;
            }
            for (ssize_t done = 0; done < n && error == 0;) {
                const ssize_t m = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
                if (m < 0 && errno == EINTR) continue;
                if (m <= 0) error = m < 0 ? errno : ENOSPC;
                if (m > 0) done += m;
            }
            if (error != 0) break;
        }
        ::close(in);
        if (::close(out) != 0 && error == 0) error = errno;
        if (error != 0) {
            ::unlink(path_.c_str());
            throw EReadError(error);
        }
    }
    ~StreamedSource() { ::unlink(path_.c_str()); }
    StreamedSource(const StreamedSource&) = delete;
    StreamedSource& operator=(const StreamedSource&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

bool isPipe(const std::string& source) {
    struct stat info {};
    return ::stat(source.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

}  // namespace

ConvertJob converterFor(const std::vector<BatchJob>& jobs, const std::vector<JobConversion>& conversions) {
    return [&jobs, &conversions](std::size_t k, const TargetFile& target) {
        const ConversionType type = conversions[k].type;
        if (!isPipe(jobs[k].source)) {
            runConversion(type, jobs[k].source, target, conversions[k].options);
            return;
        }
        const StreamedSource streamed(jobs[k].source, type);
        runConversion(type, streamed.path(), target, conversions[k].options);
    };
}

}  // namespace tarnvell::batch
