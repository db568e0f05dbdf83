#pragma once

// The program's own libjpeg managers: the error manager shared by every compressor and decompressor,
// the source manager that serves JPEG data held in memory or read from a file, the destination manager that
// collects the compressed output in memory, and the scan limit that stops endless progressive files.
//
// libjpeg is C: an exception must not unwind through its frames. error_exit therefore records the message
// code and leaves with longjmp to a setjmp that the caller placed in a small frame holding no object with a
// destructor; that frame destroys the libjpeg object, and ordinary C++ code then throws EJPEG.

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h uses FILE and size_t without including their headers
#include <string>
#include <vector>

#include <jpeglib.h>

namespace tarnvell {
class TStream;
}  // namespace tarnvell

namespace tarnvell::jpeg {

// Both managers move data through a buffer of this many bytes.
inline constexpr std::size_t kBufferSize = 4096;

// A progressive file may hold a scan per coefficient band and bit; past this many scans it is taken as an
// attempt to make decoding run without end (libjpeg-turbo's own tools use the same bound).
inline constexpr int kMaxScans = 500;

// Message codes of our own, above libjpeg's. libjpeg leaves codes from 1000 up to applications
// ("add-on" messages); ours are reported in the same "JPEG error #%d" form as libjpeg's.
inline constexpr int kErrTooManyScans = 1000;  // more than kMaxScans scans

struct ErrorManager : jpeg_error_mgr {
    std::jmp_buf jump;
    int code;  // the msg_code of the error that ended the operation
    // The first warnings noted (as many as a ConversionLog lists): libjpeg may say one again in the same
    // operation (the end of the data met at each further read, the same damage in another scan or restart
    // interval), and a text the log lists is said once; one past the list is counted each time it comes.
    std::vector<std::string> warned;
};

// Fills every field: error_exit records msg_code and longjmps to `jump`; emit_message notes each warning's
// text in the thread's ConversionLog and lets decoding go on; output_message and format_message do nothing;
// reset_error_mgr clears num_warnings and msg_code; trace level 0; no message tables.
void initErrorManager(ErrorManager& err);

// Serves JPEG data held in memory or read from a stream, at most kBufferSize bytes at a time; empty data is
// JERR_INPUT_EMPTY; past the end, the warning JWRN_JPEG_EOF and an inserted EOI. A read of the stream that
// fails ends the operation with JERR_FILE_READ and sets `readFailed`: the decompressor raises it as the
// stream's "Stream read error", never as the end of the data.
struct SourceManager : jpeg_source_mgr {
    const std::uint8_t* data;  // the data in memory, or null when they come from `stream`
    std::size_t size;          // the bytes to serve
    TStream* stream;           // read on from its position
    std::size_t served;        // bytes handed to libjpeg so far
    bool readFailed;           // a read of `stream` failed ...
    int readError;             // ... with this cause (errno, 0 when unknown)
    JOCTET buffer[kBufferSize];
};

// The `size` bytes at `data`, which must outlive the decompressor.
void serveMemory(SourceManager& src, const std::uint8_t* data, std::size_t size);
// The bytes the stream holds from its position on, read as libjpeg asks for them, once: the stream must
// outlive the decompressor, and nothing else may move it meanwhile.
void serveStream(SourceManager& src, TStream& stream);
// Makes `src`, prepared by one of the two above, the decompressor's source manager.
void useSourceManager(j_decompress_ptr cinfo, SourceManager& src);

struct DestinationManager : jpeg_destination_mgr {
    std::vector<std::uint8_t>* out;
    JOCTET buffer[kBufferSize];
};

// Appends the compressed output to `out`; an append that fails is JERR_FILE_WRITE.
void useDestinationManager(j_compress_ptr cinfo, DestinationManager& dest, std::vector<std::uint8_t>& out);

struct ScanLimit : jpeg_progress_mgr {};

// Ends decompression with kErrTooManyScans once the input reaches scan kMaxScans + 1.
void useScanLimit(j_decompress_ptr cinfo, ScanLimit& limit);

}  // namespace tarnvell::jpeg
