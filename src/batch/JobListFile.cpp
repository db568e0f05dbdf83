/*
 * Keeps a list of jobs as text, one JSON object a line, and reads it back. Writing goes from
 * jobListLine through jobListText to saveJobListFile, which fills a temporary file and renames it
 * over the old one. Reading feeds blocks of bytes to JobListReader, which gathers a line, has
 * LineParser split it into fields and jobFrom check them, and hands out the jobs in finish().
 * Parser and checks throw plain reasons, to which the reader adds the line number as a
 * JobListError. Names that are not UTF-8 survive the round trip as lone surrogate escapes.
 */
#include "batch/JobListFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <new>
#include <optional>
#include <random>

#include "batch/ReadableNames.h"
#include "imaging/io/Errors.h"

namespace tarnvell::batch {

namespace {

std::string escaped(unsigned code) {
    char text[8];
    std::snprintf(text, sizeof text, "\\u%04x", code);
    return text;
}

// Puts six bits in each trailing byte and the rest in the lead byte: 0x20AC becomes E2 82 AC.
// Surrogates are not refused here, so unicodeEscape sorts them out before it calls.
void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// A value of a job's line: the fields of a job are strings and whole numbers; anything else is kept only
// as "something else", for a field the job does not know.
struct Value {
    // Objects, arrays, true, false and null stay Other: their syntax is checked, but their content
    // is dropped.
    enum class Kind { String, Integer, Other } kind = Kind::Other;
    std::string text;         // a string's bytes
    long long integer = 0;    // a whole number
    bool integerFits = true;  // false when the number is no whole number in the range of long long
};

// Reads one line as a JSON object. Each fault throws its reason.
class LineParser {
public:
    // Keeps a reference only, so the line must outlive the parser.
    explicit LineParser(const std::string& line) : line_(line) {}

    // Reads the whole line or throws; a caller never gets part of the fields. Unknown names are
    // kept in the map, and jobFrom simply never looks them up.
    std::map<std::string, Value> object() {
        skipSpace();
        if (!take('{')) fail("not a JSON object");
        std::map<std::string, Value> fields;
        skipSpace();
        if (!take('}')) {
            for (;;) {
                skipSpace();
                if (peek() != '"') fail("a field name is missing");
                std::string name = string();
                skipSpace();
                if (!take(':')) fail("':' is missing after a field name");
                Value value = anyValue(0);
                // emplace leaves the first value in place and reports false for a repeated name,
                // so a repeat is an error instead of one value silently winning. `name` is copied
                // into the map and is still usable in the message.
                if (!fields.emplace(name, std::move(value)).second)
                    fail("field \"" + name + "\" is given twice");
                skipSpace();
                if (take(',')) continue;
                if (take('}')) break;
                fail("',' or '}' is missing");
            }
        }
        skipSpace();
        if (at_ != line_.size()) fail("text follows the object");
        return fields;
    }

private:
    // Bounds the recursion of anyValue, so that a line full of brackets cannot exhaust the stack.
    // A field's own value is at depth 0, so a number inside 64 nested arrays is still read and one
    // inside 65 is not.
    static constexpr int kMaxDepth = 64;

    [[noreturn]] static void fail(const std::string& reason) { throw std::runtime_error(reason); }

    // Gives NUL at the end of the line, which matches none of the characters the grammar looks
    // for, so callers can test the next character without a bounds check.
    char peek() const { return at_ < line_.size() ? line_[at_] : '\0'; }
    bool take(char c) {
        if (peek() != c || at_ == line_.size()) return false;
        ++at_;
        return true;
    }
    // A carriage return counts as space, which lets lists with CRLF line ends through. A line feed
    // need not be listed, since JobListReader::add cuts the lines at it.
    void skipSpace() {
        while (at_ < line_.size() && (line_[at_] == ' ' || line_[at_] == '\t' || line_[at_] == '\r'))
            ++at_;
    }

    // Reads the value at the current place and leaves at_ just behind it. Only strings and numbers
    // bring back content; nested objects and arrays are walked so that the parser finds where they
    // end.
    Value anyValue(int depth) {
        if (depth > kMaxDepth) fail("values nested too deeply");
        skipSpace();
        Value value;
        const char c = peek();
        if (c == '"') {
            value.kind = Value::Kind::String;
            value.text = string();
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            number(value);
        } else if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++at_;
            skipSpace();
            // An empty container is settled before the loop. Inside it a value must follow each
            // comma, so "[1,]" fails.
            if (take(close)) return value;
            for (;;) {
                skipSpace();
                if (c == '{') {
                    if (peek() != '"') fail("a field name is missing");
                    // The nested name is checked and thrown away, so a name given twice is noticed
                    // only in the outer object.
                    string();
                    skipSpace();
                    if (!take(':')) fail("':' is missing after a field name");
                }
                anyValue(depth + 1);
                skipSpace();
                if (take(',')) continue;
                if (take(close)) break;
                fail(std::string("',' or '") + close + "' is missing");
            }
        } else if (!word("true") && !word("false") && !word("null")) {
            fail("not a JSON value");
        }
        return value;
    }

    // Moves on only when the whole word matches. It does not look at what follows: in "truex" the
    // "x" is left for the caller, which then misses its comma or bracket.
    bool word(const char* w) {
        const std::size_t length = std::strlen(w);
        if (line_.compare(at_, length, w) != 0) return false;
        at_ += length;
        return true;
    }

    // Accepts JSON's number grammar only. After a leading 0 no further digit is taken, so "007"
    // stops behind the first 0 and the caller fails on the next one.
    void number(Value& value) {
        const std::size_t start = at_;
        take('-');
        if (take('0')) {
        } else if (peek() >= '1' && peek() <= '9') {
            while (peek() >= '0' && peek() <= '9')
                ++at_;
        } else {
            fail("not a JSON value");
        }
        bool whole = true;
        if (take('.')) {
            whole = false;
            if (!(peek() >= '0' && peek() <= '9')) fail("not a JSON number");
            while (peek() >= '0' && peek() <= '9')
                ++at_;
        }
        if (peek() == 'e' || peek() == 'E') {
            whole = false;
            ++at_;
            if (!take('+')) take('-');
            if (!(peek() >= '0' && peek() <= '9')) fail("not a JSON number");
            while (peek() >= '0' && peek() <= '9')
                ++at_;
        }
        // Fractions and exponents get this kind too, but with integerFits false: 1.0 and 1e2 are
        // valid JSON, yet jobFrom refuses them as a quality.
        value.kind = Value::Kind::Integer;
        // The count includes a minus sign. Longer numbers are marked as not fitting without being
        // converted, so stoll cannot throw out_of_range.
        value.integerFits = whole && at_ - start <= 18;  // 18 digits always fit in long long
        if (value.integerFits) value.integer = std::stoll(line_.substr(start, at_ - start));
    }

    // Reads exactly four digits of either case and leaves at_ behind them; "00e9" gives 0xE9. At
    // the end of the line peek() gives NUL, which fails as a digit.
    unsigned hex4() {
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = peek();
            unsigned digit = 0;
            if (c >= '0' && c <= '9')
                digit = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<unsigned>(c - 'A' + 10);
            else
                fail("a \\u escape needs four hex digits");
            code = code * 16 + digit;
            ++at_;
        }
        return code;
    }

    // A string's bytes: UTF-8 as it stands, escapes decoded, "\udcXX" alone the byte XX.
    std::string string() {
        ++at_;  // the opening quote
        std::string bytes;
        for (;;) {
            if (at_ == line_.size()) fail("a string is not closed");
            const auto c = static_cast<unsigned char>(line_[at_]);
            if (c == '"') {
                ++at_;
                return bytes;
            }
            // JSON wants these escaped. 0x7F is not among them and is accepted as it stands.
            if (c < 0x20) fail("a control character stands unescaped in a string");
            if (c >= 0x80) {
                // A whole sequence is copied at once; a length of 0 means that no valid one starts
                // here.
                const std::size_t length = utf8Length(line_, at_);
                if (length == 0) fail("the line is not UTF-8");
                bytes.append(line_, at_, length);
                at_ += length;
                continue;
            }
            ++at_;
            if (c != '\\') {
                bytes += static_cast<char>(c);
                continue;
            }
            // If the line ends after the backslash, this is NUL, which the default case refuses
            // before at_ is used again.
            const char e = peek();
            ++at_;
            switch (e) {
            case '"':
            case '\\':
            case '/':
                bytes += e;
                break;
            case 'b':
                bytes += '\b';
                break;
            case 'f':
                bytes += '\f';
                break;
            case 'n':
                bytes += '\n';
                break;
            case 'r':
                bytes += '\r';
                break;
            case 't':
                bytes += '\t';
                break;
            case 'u':
                unicodeEscape(bytes);
                break;
            default:
                fail("an unknown escape in a string");
            }
        }
    }

    // Expects at_ behind the "u". A surrogate pair is tried first, then a lone raw byte, then an
    // ordinary code point.
    void unicodeEscape(std::string& bytes) {
        const unsigned code = hex4();
        if (code >= 0xD800 && code <= 0xDBFF && line_.compare(at_, 2, "\\u") == 0) {
            const std::size_t back = at_;
            at_ += 2;
            const unsigned low = hex4();
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(bytes, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
                return;
            }
            at_ = back;
        }
        if (code >= 0xDC80 && code <= 0xDCFF) {
            bytes += static_cast<char>(code - 0xDC00);  // a byte that is not part of UTF-8
            return;
        }
        if (code >= 0xD800 && code <= 0xDFFF) fail("a surrogate escape stands alone");
        appendUtf8(bytes, code);
    }

    const std::string& line_;
    std::size_t at_ = 0;
};

// A subfolder as the window keeps one: names, each ending in "/", none of them "." or "..".
bool isSubfolder(const std::string& text) {
    // No subfolder at all is valid: the file lies directly in the folder that arrived.
    if (text.empty()) return true;
    if (text.back() != '/') return false;
    std::size_t start = 0;
    while (start < text.size()) {
        // Always finds a slash, because the text is known to end in one. "a/b/" gives "a" and "b";
        // "/a/" and "a//b/" give an empty name and are refused, so an absolute path cannot pass.
        const std::size_t slash = text.find('/', start);
        const std::string name = text.substr(start, slash - start);
        if (name.empty() || name == "." || name == "..") return false;
        start = slash + 1;
    }
    return true;
}

// Checks a line's fields and makes them a job. Each fault throws its reason.
ListedJob jobFrom(const std::map<std::string, Value>& fields) {
    // The pointer leads into `fields` and is null only for an optional field that is absent.
    const auto field = [&](const char* name, bool required) -> const Value* {
        const auto found = fields.find(name);
        if (found == fields.end()) {
            if (required) throw std::runtime_error(std::string("no field \"") + name + "\"");
            return nullptr;
        }
        return &found->second;
    };
    // An absent optional field comes back as "", the same as one given empty.
    const auto text = [&](const char* name, bool required, bool mayBeEmpty) -> std::string {
        const Value* value = field(name, required);
        if (value == nullptr) return {};
        if (value->kind != Value::Kind::String)
            throw std::runtime_error(std::string("\"") + name + "\" is not a string");
        if (value->text.find('\0') != std::string::npos)
            throw std::runtime_error(std::string("\"") + name + "\" holds a NUL character");
        if (!mayBeEmpty && value->text.empty())
            throw std::runtime_error(std::string("\"") + name + "\" is empty");
        return value->text;
    };

    ListedJob job;
    job.source = text("source", true, false);
    job.targetFolder = text("target_folder", true, false);
    job.subfolder = text("subfolder", false, true);
    if (!isSubfolder(job.subfolder))
        throw std::runtime_error("\"subfolder\" is not names each ending in \"/\"");
    job.targetName = text("target_name", true, false);
    // May be empty here so that an empty type is reported as unknown, with its text, like any
    // other wrong one.
    const std::string typeText = text("type", true, true);
    const std::optional<ConversionType> type = conversionTypeFromTextOrAlias(typeText);
    if (!type) throw std::runtime_error("unknown type \"" + typeText + "\"");
    job.type = *type;

    // Needs the type settled first, since that decides whether quality is required. For a type
    // that takes none the field is ignored whatever it holds, and job.quality keeps its default.
    const Value* quality = field("quality", conversionTypeInfo(job.type).takesQuality);
    if (quality != nullptr && conversionTypeInfo(job.type).takesQuality) {
        if (quality->kind != Value::Kind::Integer || !quality->integerFits || quality->integer < 1 ||
            quality->integer > 100)
            throw std::runtime_error("\"quality\" is not a whole number from 1 to 100");
        job.quality = static_cast<int>(quality->integer);
    }

    // A missing or empty status means pending, so a list written by hand can leave it out.
    const std::string status = text("status", false, true);
    if (status == kListConverted)
        job.converted = true;
    else if (!status.empty() && status != kListPending)
        throw std::runtime_error("unknown status \"" + status + "\"");
    // A converted job has no failure, so the field is not even checked then.
    if (!job.converted) job.failure = text("failure", false, true);
    return job;
}

// The umask, read without changing it (umask(2) would, for a moment, for every thread).
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    return 022;
}

// A bare name gives ".", and "/list" gives "/" instead of an empty string.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

[[noreturn]] void cannotWrite(const std::string& path, int error) {
    throw JobListError(0, "cannot write " + path + ": " + systemErrorText(error));
}

}  // namespace

// A line of 0 or less leaves out the "line N: " prefix; reason_ keeps the bare reason either way.
JobListError::JobListError(int line, const std::string& reason)
    : std::runtime_error(line > 0 ? "line " + std::to_string(line) + ": " + reason : reason), line_(line),
      reason_(reason) {}

// Produces pure JSON from arbitrary bytes: valid UTF-8 is copied unchanged, and each byte outside
// it is escaped on its own.
std::string jsonByteString(const std::string& text) {
    std::string json = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) {
            if (const std::size_t length = utf8Length(text, at)) {
                json.append(text, at, length);
                at += length;
            } else {
                // Such a byte is at least 0x80, so the codes run from DC80 to DCFF, the range
                // unicodeEscape turns back into bytes.
                json += escaped(0xDC00u + c);
                ++at;
            }
            continue;
        }
        switch (c) {
        case '"':
            json += "\\\"";
            break;
        case '\\':
            json += "\\\\";
            break;
        case '\n':
            json += "\\n";
            break;
        case '\r':
            json += "\\r";
            break;
        case '\t':
            json += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F)
                json += escaped(c);
            else
                json += static_cast<char>(c);
        }
        ++at;
    }
    return json + "\"";
}

// Writes what jobFrom accepts. The subfolder is left out when empty, the failure when empty or
// when the job is converted; quality is written even for types that take none, since reading
// ignores it there.
std::string jobListLine(const ListedJob& job) {
    std::string line = "{\"source\":" + jsonByteString(job.source) +
                       ",\"target_folder\":" + jsonByteString(job.targetFolder);
    if (!job.subfolder.empty()) line += ",\"subfolder\":" + jsonByteString(job.subfolder);
    line += ",\"target_name\":" + jsonByteString(job.targetName) +
            ",\"type\":" + jsonByteString(conversionTypeInfo(job.type).text) +
            ",\"quality\":" + std::to_string(job.quality) +
            ",\"status\":" + jsonByteString(job.converted ? kListConverted : kListPending);
    if (!job.converted && !job.failure.empty()) line += ",\"failure\":" + jsonByteString(job.failure);
    return line + "}";
}

std::string jobListText(const std::vector<ListedJob>& jobs) {
    std::string text;
    for (const ListedJob& job : jobs)
        text += jobListLine(job) + "\n";
    return text;
}

// Takes blocks cut anywhere: line_ holds the unfinished line between calls, and number_ counts the
// lines already taken, so the one being gathered is number_ + 1.
void JobListReader::add(const char* data, std::size_t size) {
    try {
        for (std::size_t at = 0; at < size;) {
            const char* end = static_cast<const char*>(std::memchr(data + at, '\n', size - at));
            const std::size_t part = (end != nullptr ? static_cast<std::size_t>(end - data) : size) - at;
            // Tested before the append, so an endless line is refused without being stored. The
            // line break is not counted.
            if (line_.size() + part > kMaxListLine)
                throw JobListError(number_ + 1, "longer than " + std::to_string(kMaxListLine) + " bytes");
            line_.append(data + at, part);
            at += part;
            if (end == nullptr) break;
            // An empty line is parsed as well and fails as "not a JSON object"; only the line
            // break that ends the last line leaves nothing behind.
            takeLine();
            ++at;
        }
    } catch (const std::bad_alloc&) {
        throw JobListError(number_ + 1, "memory cannot hold it");
    }
}

void JobListReader::takeLine() {
    ++number_;
    // A byte-order mark is no part of the first line's JSON.
    const std::size_t start = number_ == 1 && line_.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    try {
        // The text passed in is a temporary, which lives until the end of this statement and so
        // outlasts the parser that refers to it.
        jobs_.push_back(jobFrom(LineParser(start == 0 ? line_ : line_.substr(start)).object()));
    } catch (const std::bad_alloc&) {
        throw JobListError(number_, "memory cannot hold it");
    } catch (const std::runtime_error& e) {
        throw JobListError(number_, e.what());
    }
    line_.clear();
}

std::vector<ListedJob> JobListReader::finish() {
    // A last line without a line break is a line all the same.
    if (!line_.empty()) takeLine();
    if (jobs_.empty()) throw JobListError(1, "the list holds no job");
    // Empties the reader, so finish() is called once, after the last add().
    return std::move(jobs_);
}

std::vector<ListedJob> parseJobList(const std::string& text) {
    JobListReader reader;
    reader.add(text.data(), text.size());
    return reader.finish();
}

// Reads in blocks, so only the current line and the finished jobs are held in memory, not the
// whole text.
std::vector<ListedJob> readJobListFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw JobListError(0, "cannot read " + path + ": " + systemErrorText(errno));
    JobListReader reader;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because close may change errno.
            const int error = errno;
            ::close(fd);
            throw JobListError(0, "cannot read " + path + ": " + systemErrorText(error));
        }
        if (n == 0) break;
        try {
            reader.add(buffer, static_cast<std::size_t>(n));
        } catch (...) {
            ::close(fd);
            throw;
        }
    }
    ::close(fd);
    return reader.finish();
}

// Returns false when asked to stop, with the old list untouched; failures throw. Once the rename
// has been made, a stop is no longer looked at.
bool saveJobListFile(const std::string& path, const std::vector<ListedJob>& jobs,
                     const std::function<bool()>& stopAsked) {
    // Built before anything is created, so running out of memory here leaves no temporary file.
    const std::string text = jobListText(jobs);
    if (stopAsked && stopAsked()) return false;
    struct stat existing;
    // An existing list keeps its permission bits. A new one gets the usual ones: with a umask of
    // 022, 0666 becomes 0644.
    const mode_t mode =
        ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : (0666 & ~currentUmask());

    // A new name in the same folder, so that the rename replaces the file in one step.
    const std::string folder = folderOf(path);
    std::random_device random;
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
        temporary = folder + "/.tarnvell-list-" + suffix + ".tmp";
        // O_EXCL refuses a name that is already there, so no other file is overwritten. A clash
        // draws a new name, up to 101 tries in all; any other error ends the loop at once.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && (errno != EEXIST || attempt == 100)) cannotWrite(path, errno);
    }
    int error = 0;
    // The mode is set here because open has the umask applied to it and fchmod does not; that is
    // why currentUmask was taken off by hand.
    if (::fchmod(fd, mode) != 0) error = errno;
    for (std::size_t written = 0; error == 0 && written < text.size();) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as a full disk; otherwise the loop could go on forever.
        if (n <= 0) error = n < 0 ? errno : ENOSPC;
        if (n > 0) written += static_cast<std::size_t>(n);
    }
    // The data must be on disk before the rename, or a crash could leave the list's name on an
    // incomplete file.
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    // Closed on failure too, and the first error is the one reported.
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && stopAsked && stopAsked()) {
        ::unlink(temporary.c_str());
        return false;
    }
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        cannotWrite(path, error);
    }
    return true;
}

}  // namespace tarnvell::batch
