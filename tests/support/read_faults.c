// A failing disk, and a read held at a point the test chooses, for tests that run the real executables
// (tarnvell-cli, or the window in a child process): loaded with LD_PRELOAD, it makes the reads of one file
// fail part way, or stop until the test lets them go on. Configured by the environment of the process it
// is loaded into.
//
// Failing reads:
//   TARNVELL_READ_FAULT_PATH   the file whose reads fail: every file whose path (as /proc/self/fd names it,
//                              links resolved) ends with this text. Unset: nothing fails.
//   TARNVELL_READ_FAULT_AFTER  how many bytes from the file's start read as they are (default 0).
//   TARNVELL_READ_FAULT_ERRNO  what a read from there on does: fail with this error number (default EIO,
//                              5), or with 0 return 0, as if the file ended there, though its size says
//                              it is longer (a file cut short while it is read).
//
// A read that starts before the fault point returns the bytes up to it; one that starts at or after it
// fails. Whether a read starts there is judged by the file offset it reads from, so reading a part of the
// file again fails again. Covered are read, pread, readv, preadv and their fortified and 64-bit forms: every
// way the program reads its sources.
//
// A held read, for a test that must act while a job is under way (a signal mid-batch, a kill), whatever
// the machine's speed:
//   TARNVELL_READ_HOLD_PATH     the file whose read is held, matched as TARNVELL_READ_FAULT_PATH is.
//   TARNVELL_READ_HOLD_AFTER    how many bytes from the file's start read as they are (default 0): the first
//                               read that starts at or after this point is held, once in the process.
//   TARNVELL_READ_HOLD_REACHED  a FIFO the held read writes one byte to as it stops: the test, reading it,
//                               knows that the job has read its source up to the point and is waiting there.
//   TARNVELL_READ_HOLD_RELEASE  a FIFO the held read then reads one byte from: it goes on (reading the file
//                               as it is) once the test writes a byte there or closes its end.
// Until then a read that starts before the point returns the bytes up to it, so that the point is met by a
// read of its own. The test keeps both FIFOs open for reading and writing (O_RDWR), so that neither open
// here waits, and opens them close-on-exec, so that the process under test holds no end of them.
// Where the point lies decides what the test finds: past a BMP's headers, at its pixels, a conversion to
// TIFF has made its temporary file, one to JPEG (which writes its target only at the end) has not.
//
// A held write, for a test that must act while the program writes a file of its own (a list being saved):
//   TARNVELL_WRITE_HOLD_PATH, _REACHED, _RELEASE  as for a held read: the first write(2) to a file whose
//                              path ends with this text is held, once in the process, before it writes.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

typedef ssize_t (*ReadCall)(int, void*, size_t);
typedef ssize_t (*PreadCall)(int, void*, size_t, off_t);

static const char* faultPath;
static off_t faultAfter;
static int faultErrno = EIO;
static const char* holdPath;
static off_t holdAfter;
static const char* holdReached;
static const char* holdRelease;
static int holdDone;  // the hold has begun (set once, atomically)
static const char* writeHoldPath;
static const char* writeHoldReached;
static const char* writeHoldRelease;
static int writeHoldDone;
typedef ssize_t (*WriteCall)(int, const void*, size_t);
static WriteCall realWrite;
static ReadCall realRead;
static PreadCall realPread;

// A variable of the environment, NULL when it is unset or empty.
static const char* setting(const char* name) {
    const char* value = getenv(name);
    return value != NULL && value[0] != '\0' ? value : NULL;
}

__attribute__((constructor)) static void configure(void) {
    realRead = (ReadCall)dlsym(RTLD_NEXT, "read");
    realPread = (PreadCall)dlsym(RTLD_NEXT, "pread");
    faultPath = setting("TARNVELL_READ_FAULT_PATH");
    const char* after = setting("TARNVELL_READ_FAULT_AFTER");
    if (after != NULL) faultAfter = (off_t)strtoll(after, NULL, 10);
    const char* error = setting("TARNVELL_READ_FAULT_ERRNO");
    if (error != NULL) faultErrno = atoi(error);
    holdPath = setting("TARNVELL_READ_HOLD_PATH");
    const char* holdPoint = setting("TARNVELL_READ_HOLD_AFTER");
    if (holdPoint != NULL) holdAfter = (off_t)strtoll(holdPoint, NULL, 10);
    holdReached = setting("TARNVELL_READ_HOLD_REACHED");
    holdRelease = setting("TARNVELL_READ_HOLD_RELEASE");
    if (holdReached == NULL || holdRelease == NULL) holdPath = NULL;
    realWrite = (WriteCall)dlsym(RTLD_NEXT, "write");
    writeHoldPath = setting("TARNVELL_WRITE_HOLD_PATH");
    writeHoldReached = setting("TARNVELL_WRITE_HOLD_REACHED");
    writeHoldRelease = setting("TARNVELL_WRITE_HOLD_RELEASE");
    if (writeHoldReached == NULL || writeHoldRelease == NULL) writeHoldPath = NULL;
}

// Whether `fd` is a file whose path ends with `suffix` (NULL: none is).
static int pathEndsWith(int fd, const char* suffix) {
    if (suffix == NULL) return 0;
    const int saved = errno;
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    errno = saved;
    const size_t suffixLength = strlen(suffix);
    if (length < 0 || (size_t)length < suffixLength) return 0;
    return memcmp(path + length - (ssize_t)suffixLength, suffix, suffixLength) == 0;
}

// Whether `fd` is the file whose reads fail.
static int isFaulty(int fd) {
    return pathEndsWith(fd, faultPath);
}

// Whether `fd` is the file whose read is to be held, and the hold has not been yet.
static int isToBeHeld(int fd) {
    return holdPath != NULL && !__atomic_load_n(&holdDone, __ATOMIC_SEQ_CST) && pathEndsWith(fd, holdPath);
}

// Says that the hold has come (on the FIFO `reachedPath`) and waits until the test lets the call go on (on
// `releasePath`).
static void holdOn(const char* reachedPath, const char* releasePath) {
    const int saved = errno;
    const int reached = open(reachedPath, O_WRONLY | O_CLOEXEC);
    if (reached >= 0) {
        while (realWrite(reached, "h", 1) < 0 && errno == EINTR) {
        }
        close(reached);
    }
    const int release = open(releasePath, O_RDONLY | O_CLOEXEC);
    if (release >= 0) {
        char byte;
        while (realRead(release, &byte, 1) < 0 && errno == EINTR) {
        }
        close(release);
    }
    errno = saved;
}

// How many of `count` bytes at `offset` of a file to be held may be read now: the bytes up to the hold
// point; at or after it the read is held, once, and then reads them all.
static size_t beforeHold(off_t offset, size_t count) {
    if (offset < holdAfter) {
        const off_t room = holdAfter - offset;
        return (off_t)count < room ? count : (size_t)room;
    }
    if (!__atomic_exchange_n(&holdDone, 1, __ATOMIC_SEQ_CST)) holdOn(holdReached, holdRelease);
    return count;
}

ssize_t write(int fd, const void* buffer, size_t count) {
    if (realWrite == NULL) realWrite = (WriteCall)dlsym(RTLD_NEXT, "write");  // before the constructor ran
    if (writeHoldPath != NULL && !__atomic_load_n(&writeHoldDone, __ATOMIC_SEQ_CST) &&
        pathEndsWith(fd, writeHoldPath) && !__atomic_exchange_n(&writeHoldDone, 1, __ATOMIC_SEQ_CST))
        holdOn(writeHoldReached, writeHoldRelease);
    return realWrite(fd, buffer, count);
}

// How many of `count` bytes at `offset` may be read; -1 (errno set) or 0 past the fault point.
static ssize_t allowed(off_t offset, size_t count, int* fault) {
    *fault = 0;
    if (offset < faultAfter) {
        const off_t room = faultAfter - offset;
        return (ssize_t)((off_t)count < room ? (off_t)count : room);
    }
    *fault = 1;
    if (faultErrno == 0) return 0;
    errno = faultErrno;
    return -1;
}

static ssize_t faultyPread(int fd, void* buffer, size_t count, off_t offset) {
    int fault = 0;
    const ssize_t room = allowed(offset, count, &fault);
    if (fault || count == 0) return room;
    return realPread(fd, buffer, (size_t)room, offset);
}

ssize_t read(int fd, void* buffer, size_t count) {
    const int held = isToBeHeld(fd);
    const int faulty = isFaulty(fd);
    if (!held && !faulty) return realRead(fd, buffer, count);
    const off_t offset = lseek(fd, 0, SEEK_CUR);
    if (offset < 0) return realRead(fd, buffer, count);
    if (held) count = beforeHold(offset, count);
    if (!faulty) return realRead(fd, buffer, count);
    int fault = 0;
    const ssize_t room = allowed(offset, count, &fault);
    if (fault || count == 0) return room;
    return realRead(fd, buffer, (size_t)room);
}

ssize_t __read_chk(int fd, void* buffer, size_t count, size_t bufferSize) {
    (void)bufferSize;
    return read(fd, buffer, count);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    if (isToBeHeld(fd)) count = beforeHold(offset, count);
    if (!isFaulty(fd)) return realPread(fd, buffer, count, offset);
    return faultyPread(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
    return pread(fd, buffer, count, offset);
}

ssize_t __pread_chk(int fd, void* buffer, size_t count, off_t offset, size_t bufferSize) {
    (void)bufferSize;
    return pread(fd, buffer, count, offset);
}

ssize_t __pread64_chk(int fd, void* buffer, size_t count, off_t offset, size_t bufferSize) {
    (void)bufferSize;
    return pread(fd, buffer, count, offset);
}

// The vectors are filled one after the other, as far as the reads go.
static ssize_t readVectors(int fd, const struct iovec* vectors, int count, off_t offset, int positioned) {
    ssize_t total = 0;
    for (int i = 0; i < count; ++i) {
        const ssize_t n = positioned ? pread(fd, vectors[i].iov_base, vectors[i].iov_len, offset + total)
                                     : read(fd, vectors[i].iov_base, vectors[i].iov_len);
        if (n < 0) return total > 0 ? total : -1;
        total += n;
        if ((size_t)n < vectors[i].iov_len) break;
    }
    return total;
}

ssize_t readv(int fd, const struct iovec* vectors, int count) {
    if (!isFaulty(fd) && !isToBeHeld(fd)) {
        typedef ssize_t (*Call)(int, const struct iovec*, int);
        return ((Call)dlsym(RTLD_NEXT, "readv"))(fd, vectors, count);
    }
    return readVectors(fd, vectors, count, 0, 0);
}

ssize_t preadv(int fd, const struct iovec* vectors, int count, off_t offset) {
    if (!isFaulty(fd) && !isToBeHeld(fd)) {
        typedef ssize_t (*Call)(int, const struct iovec*, int, off_t);
        return ((Call)dlsym(RTLD_NEXT, "preadv"))(fd, vectors, count, offset);
    }
    return readVectors(fd, vectors, count, offset, 1);
}

ssize_t preadv64(int fd, const struct iovec* vectors, int count, off_t offset) {
    return preadv(fd, vectors, count, offset);
}
