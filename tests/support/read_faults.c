// A failing disk, for tests that run the real executables: loaded with LD_PRELOAD, it makes the reads of
// one file fail part way. Configured by the environment of the process it is loaded into:
//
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
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

typedef ssize_t (*ReadCall)(int, void*, size_t);
typedef ssize_t (*PreadCall)(int, void*, size_t, off_t);

static const char* faultPath;
static size_t faultPathLength;
static off_t faultAfter;
static int faultErrno = EIO;
static ReadCall realRead;
static PreadCall realPread;

__attribute__((constructor)) static void configure(void) {
    realRead = (ReadCall)dlsym(RTLD_NEXT, "read");
    realPread = (PreadCall)dlsym(RTLD_NEXT, "pread");
    faultPath = getenv("TARNVELL_READ_FAULT_PATH");
    if (faultPath != NULL && faultPath[0] == '\0') faultPath = NULL;
    if (faultPath != NULL) faultPathLength = strlen(faultPath);
    const char* after = getenv("TARNVELL_READ_FAULT_AFTER");
    if (after != NULL) faultAfter = (off_t)strtoll(after, NULL, 10);
    const char* error = getenv("TARNVELL_READ_FAULT_ERRNO");
    if (error != NULL) faultErrno = atoi(error);
}

// Whether `fd` is the file whose reads fail.
static int isFaulty(int fd) {
    if (faultPath == NULL) return 0;
    const int saved = errno;
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    errno = saved;
    if (length < 0 || (size_t)length < faultPathLength) return 0;
    return memcmp(path + length - (ssize_t)faultPathLength, faultPath, faultPathLength) == 0;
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
    if (!isFaulty(fd)) return realRead(fd, buffer, count);
    const off_t offset = lseek(fd, 0, SEEK_CUR);
    if (offset < 0) return realRead(fd, buffer, count);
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
    if (!isFaulty(fd)) {
        typedef ssize_t (*Call)(int, const struct iovec*, int);
        return ((Call)dlsym(RTLD_NEXT, "readv"))(fd, vectors, count);
    }
    return readVectors(fd, vectors, count, 0, 0);
}

ssize_t preadv(int fd, const struct iovec* vectors, int count, off_t offset) {
    if (!isFaulty(fd)) {
        typedef ssize_t (*Call)(int, const struct iovec*, int, off_t);
        return ((Call)dlsym(RTLD_NEXT, "preadv"))(fd, vectors, count, offset);
    }
    return readVectors(fd, vectors, count, offset, 1);
}

ssize_t preadv64(int fd, const struct iovec* vectors, int count, off_t offset) {
    return preadv(fd, vectors, count, offset);
}
