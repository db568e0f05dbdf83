#pragma once

// What tarnvell-cli puts in place before anything else, so that an unattended run ends the way it says it
// does: no file takes the place of a closed standard stream, and no stop signal or file-size limit ends the
// process before it has said what became of its jobs.
namespace tarnvell::cli {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file the program opens later
// gets one of their numbers (a --report file that would also take the error messages, for one).
void openStandardDescriptors();

// SIGINT, SIGTERM and SIGHUP, held from the start of the program: blocked in every thread it starts, so that
// one that comes before the batch waits for the program to look at it instead of ending the process at
// once; the batch takes them through a descriptor of its own. A signal that the program was started with
// ignored (SIGHUP under nohup) stays ignored. SIGXFSZ is ignored: a write past the file-size limit fails
// with EFBIG, one job's failure, instead of killing the process.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Readable while a stop signal is pending, for a wait that a signal must end; -1 when there is none.
    int fd() const { return fd_; }
    // The number of a stop signal that is pending, or 0. It stays pending, for the batch to take.
    int pending() const;

private:
    int fd_ = -1;
};

}  // namespace tarnvell::cli
