#include "convert/JpegManagers.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include <jerror.h>

#include "imaging/io/ConversionLog.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Streams.h"

namespace tarnvell::jpeg {

// ---- Error manager ----

namespace {

void errorExit(j_common_ptr cinfo) {
    auto* err = static_cast<ErrorManager*>(cinfo->err);
    err->code = err->msg_code;
    std::longjmp(err->jump, 1);
}

// A warning (level -1) is libjpeg going on past damaged data: corrupt entropy-coded data, an end of data
// before the image's end. Decoding goes on; the conversion's log notes libjpeg's own text for it. Trace
// messages (level 0 and up) are not kept. Nothing may leave here by an exception, into libjpeg's frames.
void emitMessage(j_common_ptr cinfo, int level) noexcept {
    if (level >= 0) return;
    try {
        // libjpeg's standard message table formats the message; ours has none attached.
        jpeg_error_mgr standard{};
        jpeg_std_error(&standard);
        standard.msg_code = cinfo->err->msg_code;
        standard.msg_parm = cinfo->err->msg_parm;
        jpeg_common_struct owner{};
        owner.err = &standard;
        char text[JMSG_LENGTH_MAX] = {};
        standard.format_message(&owner, text);
        std::vector<std::string>& warned = static_cast<ErrorManager*>(cinfo->err)->warned;
        if (std::find(warned.begin(), warned.end(), text) != warned.end()) return;
        if (warned.size() < ConversionLog::kMaxWarnings) warned.emplace_back(text);
        ConversionLog::warn(text);
    } catch (...) {
        // No memory for the note: the warning goes unsaid, as it always did.
    }
}

void outputMessage(j_common_ptr) {}

void formatMessage(j_common_ptr, char* buffer) {
    buffer[0] = '\0';
}

void resetErrorManager(j_common_ptr cinfo) {
    cinfo->err->num_warnings = 0;
    cinfo->err->msg_code = 0;
}

}  // namespace

void initErrorManager(ErrorManager& err) {
    err.error_exit = errorExit;
    err.emit_message = emitMessage;
    err.output_message = outputMessage;
    err.format_message = formatMessage;
    err.reset_error_mgr = resetErrorManager;
    err.msg_code = 0;
    std::memset(&err.msg_parm, 0, sizeof err.msg_parm);
    err.trace_level = 0;
    err.num_warnings = 0;
    err.jpeg_message_table = nullptr;
    err.last_jpeg_message = 0;
    err.addon_message_table = nullptr;
    err.first_addon_message = 0;
    err.last_addon_message = 0;
    err.code = 0;
    err.warned.clear();
}

// ---- Source manager ----

namespace {

SourceManager& sourceOf(j_decompress_ptr cinfo) {
    return *static_cast<SourceManager*>(cinfo->src);
}

void initSource(j_decompress_ptr cinfo) {
    SourceManager& src = sourceOf(cinfo);
    src.served = 0;
    src.next_input_byte = nullptr;
    src.bytes_in_buffer = 0;
}

// Reads the next bytes of the stream into the buffer; a failed read is noted in `src` (no exception may
// leave into libjpeg's frames).
bool readStream(SourceManager& src, std::size_t count, std::size_t& got) noexcept {
    try {
        got = src.stream->read(src.buffer, count);
        return true;
    } catch (const EStreamError& e) {
        src.readError = e.errorNumber();
    } catch (...) {
        src.readError = 0;
    }
    src.readFailed = true;
    return false;
}

// The next bytes of the data, at most kBufferSize, into the buffer; 0 at the end. A stream whose read fails
// ends the operation.
std::size_t nextBytes(j_decompress_ptr cinfo, SourceManager& src) {
    const std::size_t count = std::min(kBufferSize, src.size - src.served);
    if (count == 0) return 0;
    if (src.stream != nullptr) {
        std::size_t got = 0;
        if (!readStream(src, count, got)) ERREXIT(cinfo, JERR_FILE_READ);
        return got;
    }
    std::memcpy(src.buffer, src.data + src.served, count);
    return count;
}

boolean fillInputBuffer(j_decompress_ptr cinfo) {
    SourceManager& src = sourceOf(cinfo);
    const std::size_t count = nextBytes(cinfo, src);
    if (count == 0) {
        if (src.served == 0) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        // The data ended early: hand libjpeg an EOI so it finishes what it has; the rest decodes as gray.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src.buffer[0] = 0xFF;
        src.buffer[1] = JPEG_EOI;
        src.next_input_byte = src.buffer;
        src.bytes_in_buffer = 2;
        return TRUE;
    }
    src.served += count;
    src.next_input_byte = src.buffer;
    src.bytes_in_buffer = count;
    return TRUE;
}

void skipInputData(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    SourceManager& src = sourceOf(cinfo);
    auto remaining = static_cast<std::size_t>(count);
    while (remaining > src.bytes_in_buffer) {
        remaining -= src.bytes_in_buffer;
        fillInputBuffer(cinfo);  // never suspends
    }
    src.next_input_byte += remaining;
    src.bytes_in_buffer -= remaining;
}

void termSource(j_decompress_ptr) {}

}  // namespace

void serveMemory(SourceManager& src, const std::uint8_t* data, std::size_t size) {
    src.data = data;
    src.size = size;
    src.stream = nullptr;
    src.readFailed = false;
    src.readError = 0;
}

void serveStream(SourceManager& src, TStream& stream) {
    src.data = nullptr;
    // What the stream holds when the decompressor is made: a pipe or a device holds nothing, so it ends at
    // once rather than waiting for a writer.
    src.size = static_cast<std::size_t>(std::max<std::int64_t>(stream.remaining(), 0));
    src.stream = &stream;
    src.readFailed = false;
    src.readError = 0;
}

void useSourceManager(j_decompress_ptr cinfo, SourceManager& src) {
    src.init_source = initSource;
    src.fill_input_buffer = fillInputBuffer;
    src.skip_input_data = skipInputData;
    src.resync_to_restart = jpeg_resync_to_restart;
    src.term_source = termSource;
    src.next_input_byte = nullptr;
    src.bytes_in_buffer = 0;
    src.served = 0;
    cinfo->src = &src;
}

// ---- Destination manager ----

namespace {

DestinationManager& destinationOf(j_compress_ptr cinfo) {
    return *static_cast<DestinationManager*>(cinfo->dest);
}

// Appends without letting an exception reach libjpeg's frames; false when the bytes could not be stored.
bool append(std::vector<std::uint8_t>& out, const JOCTET* bytes, std::size_t count) noexcept {
    try {
        out.insert(out.end(), bytes, bytes + count);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

void initDestination(j_compress_ptr cinfo) {
    DestinationManager& dest = destinationOf(cinfo);
    dest.next_output_byte = dest.buffer;
    dest.free_in_buffer = kBufferSize;
}

boolean emptyOutputBuffer(j_compress_ptr cinfo) {
    DestinationManager& dest = destinationOf(cinfo);
    // libjpeg calls this with the buffer full, whatever free_in_buffer says.
    if (!append(*dest.out, dest.buffer, kBufferSize)) ERREXIT(cinfo, JERR_FILE_WRITE);
    dest.next_output_byte = dest.buffer;
    dest.free_in_buffer = kBufferSize;
    return TRUE;
}

void termDestination(j_compress_ptr cinfo) {
    DestinationManager& dest = destinationOf(cinfo);
    const std::size_t count = kBufferSize - dest.free_in_buffer;
    if (!append(*dest.out, dest.buffer, count)) ERREXIT(cinfo, JERR_FILE_WRITE);
}

}  // namespace

void useDestinationManager(j_compress_ptr cinfo, DestinationManager& dest, std::vector<std::uint8_t>& out) {
    dest.init_destination = initDestination;
    dest.empty_output_buffer = emptyOutputBuffer;
    dest.term_destination = termDestination;
    dest.next_output_byte = dest.buffer;
    dest.free_in_buffer = kBufferSize;
    dest.out = &out;
    cinfo->dest = &dest;
}

// ---- Scan limit ----

namespace {

void checkScanCount(j_common_ptr cinfo) {
    // Called by the decompressor between steps of its input; input_scan_number counts the SOS markers read.
    const auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (dinfo->input_scan_number > kMaxScans) ERREXIT(cinfo, kErrTooManyScans);
}

}  // namespace

void useScanLimit(j_decompress_ptr cinfo, ScanLimit& limit) {
    limit.progress_monitor = checkScanCount;
    limit.pass_counter = 0;
    limit.pass_limit = 0;
    limit.completed_passes = 0;
    limit.total_passes = 0;
    cinfo->progress = &limit;
}

}  // namespace tarnvell::jpeg
