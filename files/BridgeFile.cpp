// Bridge files: three counted sections of whitespace-separated numbers,
// terrain points "x y", joints "x y kind" and beams "a b".
//
// The reader takes a file whole or not at all: it parses everything into new
// arrays and replaces the World's only when every field was a valid number and
// every beam refers to a joint of the same file. The writer never leaves a
// half-written bridge behind: it replaces the target in one step (SafeWrite).
#include "files/BridgeFile.h"

#include "files/RegularFile.h"
#include "files/SafeWrite.h"
#include "mechanics/World.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#if defined(__APPLE__)
#include <xlocale.h>
#endif

namespace {

const size_t kNumberBuffer = 512;         // chars; %.0f of the largest double has 309 digits
const size_t kExactDigits = 15;           // decimal digits every double holds exactly
const double kExactWhole = 9007199254740992.0;  // 2^53: whole doubles below it print as int64

// ---- Reading -------------------------------------------------------------

bool isSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Skips the digits at s; returns how many there were.
size_t skipDigits(const char*& s, const char* end)
{
    const char* start = s;
    while (s < end && isDigit(*s))
        ++s;
    return static_cast<size_t>(s - start);
}

void skipSign(const char*& s, const char* end)
{
    if (s < end && (*s == '+' || *s == '-'))
        ++s;
}

// The decimal digits of [s, end) as a number in value; false on any other
// character, or as soon as the number is greater than limit.
bool decimalValue(const char* s, const char* end, int64_t limit, int64_t& value)
{
    int64_t number = 0;
    for (; s < end; ++s) {
        if (!isDigit(*s))
            return false;
        number = number * 10 + (*s - '0');
        if (number > limit)
            return false;
    }
    value = number;
    return true;
}

// The decimal digits of [s, last) as a number in value when there are 1 to
// kExactDigits of them and nothing else; false otherwise. The common field
// of a bridge file, read in one pass without a bound to check.
bool shortDecimal(const char* s, const char* last, int64_t& value)
{
    const size_t length = static_cast<size_t>(last - s);
    if (length == 0 || length > kExactDigits)
        return false;
    int64_t number = 0;
    for (; s < last; ++s) {
        const unsigned digit = static_cast<unsigned char>(*s) - static_cast<unsigned>('0');
        if (digit > 9)
            return false;
        number = number * 10 + digit;
    }
    value = number;
    return true;
}

// Strings to doubles with a '.' decimal point whatever the process locale.
double parseDoubleInCLocale(const char* text, char** stop)
{
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    if (cLocale == static_cast<locale_t>(0))
        return std::strtod(text, stop);
    return strtod_l(text, stop, cLocale);
}

// A file read in pieces into a buffer of its own: what the reader below has
// not taken yet of the last piece stays at the front, the next piece goes
// after it. The buffer grows only for a field longer than itself.
struct BridgeStream {
    int fd = -1;
    size_t maxBytes = 0;   // more bytes than this in the file refuse it
    size_t sizeHint = 0;   // the file's size when it was opened
    std::string buffer;
    size_t total = 0;      // bytes read so far
    bool ended = false;    // the file's end was reached, or reading stopped
    bool failed = false;   // a read failed or the file holds more than maxBytes

    // Reads the next piece into buffer[kept, size()); false when none came.
    bool readPiece(size_t kept)
    {
        for (;;) {
            const ssize_t got = ::read(fd, &buffer[kept], buffer.size() - kept);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                failed = failed || got < 0;
                ended = true;
                return false;
            }
            total += static_cast<size_t>(got);
            if (total > maxBytes) {
                failed = true;
                ended = true;
                return false;
            }
            lastRead = static_cast<size_t>(got);
            return true;
        }
    }

    // Reads the rest of the file, so that one that fails to read or holds
    // more than maxBytes is refused whatever the bridge in it.
    void drain()
    {
        while (!ended)
            readPiece(0);
    }

    size_t lastRead = 0;  // bytes the last readPiece that returned true read
};

// A cursor over the file's bytes that hands out whitespace-separated fields.
// Bytes that are not separators (NUL included) belong to a field, so any
// garbage makes its field fail to parse. Over a stream, the cursor reaching
// the end of what was read reads the next piece.
struct BridgeReader {
    const char* cursor;
    const char* end;
    std::string scratch;  // one coordinate field, zero-terminated for strtod
    BridgeStream* stream = nullptr;  // null: [cursor, end) is the whole text

    // Reads the next piece behind the bytes from keep on, which move to the
    // buffer's front (keep and cursor follow them); false when no more bytes
    // came.
    bool more(const char*& keep)
    {
        if (!stream || stream->ended)
            return false;
        std::string& buffer = stream->buffer;
        const size_t kept = static_cast<size_t>(end - keep);
        const size_t cursorAt = static_cast<size_t>(cursor - keep);
        if (kept > 0 && keep != buffer.data())
            std::memmove(&buffer[0], keep, kept);
        if (kept == buffer.size())
            buffer.resize(2 * buffer.size());  // a field longer than the buffer
        const bool read = stream->readPiece(kept);
        keep = buffer.data();
        cursor = keep + cursorAt;
        end = keep + kept + (read ? stream->lastRead : 0);
        return read;
    }

    // The next field as [first, last); false when only separators remain.
    bool nextField(const char*& first, const char*& last)
    {
        // Most fields lie wholly inside what was read: found without a look
        // at the stream.
        const char* c = cursor;
        while (c < end && isSeparator(*c))
            ++c;
        const char* const start = c;
        while (c < end && !isSeparator(*c))
            ++c;
        if (c < end) {
            cursor = c;
            first = start;
            last = c;
            return true;
        }
        return nextFieldAcrossPieces(first, last);
    }

    // nextField where the field, or the separators before it, may go on in
    // the next piece.
    bool nextFieldAcrossPieces(const char*& first, const char*& last)
    {
        for (;;) {
            while (cursor < end && isSeparator(*cursor))
                ++cursor;
            if (cursor < end)
                break;
            const char* keep = cursor;
            if (!more(keep))
                return false;
        }
        const char* start = cursor;
        for (;;) {
            while (cursor < end && !isSeparator(*cursor))
                ++cursor;
            if (cursor < end || !more(start))
                break;
        }
        first = start;
        last = cursor;
        return true;
    }

    // The bytes the file has after the cursor, as far as is known.
    size_t bytesLeft() const
    {
        const size_t here = static_cast<size_t>(end - cursor);
        if (!stream || stream->sizeHint <= stream->total)
            return here;
        return here + (stream->sizeHint - stream->total);
    }

    // A field of the text, [first, last), read as a number: digits is where
    // it goes on after its optional sign.
    struct Number {
        const char* first;
        const char* last;
        const char* digits;
        bool negative;
    };

    bool nextNumber(Number& n)
    {
        if (!nextField(n.first, n.last))
            return false;
        n.negative = *n.first == '-';
        n.digits = n.first;
        skipSign(n.digits, n.last);
        return true;
    }

    // The common field, read in one pass over what was read: separators, an
    // optional sign, 1 to maxDigits decimal digits, then a separator. On
    // anything else, false with the cursor where it was.
    bool quickField(int maxDigits, int64_t& number, bool& negative)
    {
        const char* c = cursor;
        while (c < end && isSeparator(*c))
            ++c;
        negative = false;
        if (c < end && (*c == '-' || *c == '+')) {
            negative = *c == '-';
            ++c;
        }
        const char* const digits = c;
        int64_t n = 0;
        for (; c < end && c - digits <= maxDigits; ++c) {
            const unsigned digit = static_cast<unsigned char>(*c) - static_cast<unsigned>('0');
            if (digit > 9)
                break;
            n = n * 10 + digit;
        }
        const long count = c - digits;
        if (count == 0 || count > maxDigits || c == end || !isSeparator(*c))
            return false;
        cursor = c;
        number = n;
        return true;
    }

    // A count, kind or index: decimal digits with an optional sign, in int32 range.
    bool readInt(int32_t& value)
    {
        // Up to 9 digits never pass the int32 range.
        int64_t small = 0;
        bool minus = false;
        if (quickField(9, small, minus)) {
            value = static_cast<int32_t>(minus ? -small : small);
            return true;
        }
        Number n;
        if (!nextNumber(n) || n.digits == n.last)
            return false;
        const int64_t limit = n.negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
        int64_t magnitude = 0;
        if (!decimalValue(n.digits, n.last, limit, magnitude))
            return false;
        value = static_cast<int32_t>(n.negative ? -magnitude : magnitude);
        return true;
    }

    // A coordinate: optional sign, digits with an optional fraction (at least
    // one digit in all), optional exponent; finite. The form is checked here
    // so strtod never sees hex, "nan" or "inf".
    bool readCoordinate(double& value)
    {
        // Whole numbers of up to 15 digits, the form the writer produces, are
        // exact in a double: converted directly, as strtod would.
        int64_t whole = 0;
        bool minus = false;
        if (quickField(static_cast<int>(kExactDigits), whole, minus)) {
            value = minus ? -static_cast<double>(whole) : static_cast<double>(whole);
            return true;
        }
        Number n;
        if (!nextNumber(n))
            return false;
        const char* s = n.digits;
        const char* const last = n.last;
        size_t digits = skipDigits(s, last);
        if (s < last && *s == '.') {
            ++s;
            digits += skipDigits(s, last);
        }
        if (digits == 0)
            return false;
        if (s < last && (*s == 'e' || *s == 'E')) {
            ++s;
            skipSign(s, last);
            if (skipDigits(s, last) == 0)
                return false;
        }
        if (s != last)
            return false;

        if (shortDecimal(n.digits, last, whole)) {
            value = n.negative ? -static_cast<double>(whole) : static_cast<double>(whole);
            return true;
        }
        scratch.assign(n.first, last);
        char* stop = nullptr;
        const double parsed = parseDoubleInCLocale(scratch.c_str(), &stop);
        if (stop != scratch.c_str() + scratch.size() || !std::isfinite(parsed))
            return false;
        value = parsed;
        return true;
    }

    bool readPoint(Vec2& point) { return readCoordinate(point.x) && readCoordinate(point.y); }

    // Room for count records of the given number of fields, but never for
    // more than the bytes left could hold: every field takes at least one
    // byte and a separator after it (the last one may end the file), so an
    // absurd count reserves no more than the file's own size allows. A file
    // whose counts are true thus fills its lists without regrowing them.
    template <typename Record>
    void reserveFor(std::vector<Record>& list, int32_t count, size_t fields) const
    {
        if (count <= 0)
            return;
        const size_t fit = (bytesLeft() + 1) / (2 * fields);
        list.reserve(list.size() + std::min(static_cast<size_t>(count), fit));
    }

    // The three sections. A count larger than the records present fails when
    // the fields run out. A negative count reads no records. What follows the
    // last record is not read.
    bool readBridge(std::vector<Node>& terrain, std::vector<Node>& nodes, std::vector<Beam>& beams)
    {
        int32_t count = 0;
        if (!readInt(count))
            return false;
        reserveFor(terrain, count, 2);
        for (int32_t i = 0; i < count; ++i) {
            Node point;
            if (!readPoint(point.restPos))
                return false;
            point.kind = Fixed;
            terrain.push_back(point);
        }

        if (!readInt(count))
            return false;
        reserveFor(nodes, count, 3);
        for (int32_t i = 0; i < count; ++i) {
            Node joint;
            if (!readPoint(joint.restPos) || !readInt(joint.kind))
                return false;
            nodes.push_back(joint);
        }

        if (!readInt(count))
            return false;
        const int64_t jointCount = static_cast<int64_t>(nodes.size());
        reserveFor(beams, count, 2);
        for (int32_t i = 0; i < count; ++i) {
            Beam beam;
            if (!readInt(beam.a) || !readInt(beam.b))
                return false;
            if (beam.a < 0 || beam.a >= jointCount || beam.b < 0 || beam.b >= jointCount)
                return false;
            beams.push_back(beam);
        }
        return true;
    }
};

// ---- Writing -------------------------------------------------------------

void appendInteger(std::string& out, long long value)
{
    char number[kNumberBuffer];
    const int n = std::snprintf(number, sizeof number, "%lld", value);
    if (n > 0 && static_cast<size_t>(n) < sizeof number)
        out.append(number, static_cast<size_t>(n));
}

// Truncated toward zero and written as a whole number; adding 0.0 turns -0
// into 0, and %.0f writes every digit of huge values without an int overflow.
void appendCoordinate(std::string& out, double value)
{
    const double whole = std::trunc(value) + 0.0;
    if (std::fabs(whole) < kExactWhole) {
        appendInteger(out, static_cast<long long>(whole));
        return;
    }
    char number[kNumberBuffer];
    const int n = std::snprintf(number, sizeof number, "%.0f", whole);
    if (n > 0 && static_cast<size_t>(n) < sizeof number)
        out.append(number, static_cast<size_t>(n));
}

// The line that says how many records of a section follow.
void appendCount(std::string& out, size_t count)
{
    appendInteger(out, static_cast<long long>(count));
    out += '\n';
}

// "x y" of a rest position.
void appendPoint(std::string& out, const Vec2& p)
{
    appendCoordinate(out, p.x);
    out += ' ';
    appendCoordinate(out, p.y);
}

}  // namespace

std::string formatBridge(const World& world)
{
    std::string out;
    appendCount(out, world.terrain.size());
    for (const Node& point : world.terrain) {
        appendPoint(out, point.restPos);
        out += '\n';
    }
    appendCount(out, world.nodes.size());
    for (const Node& joint : world.nodes) {
        appendPoint(out, joint.restPos);
        out += ' ';
        appendInteger(out, joint.kind);
        out += '\n';
    }
    appendCount(out, world.beams.size());
    for (const Beam& beam : world.beams) {
        appendInteger(out, beam.a);
        out += ' ';
        appendInteger(out, beam.b);
        out += '\n';
    }
    return out;
}

bool parseBridge(const char* text, size_t size, std::vector<Node>& terrain, std::vector<Node>& nodes,
                 std::vector<Beam>& beams)
{
    BridgeReader reader{text, text + size, std::string(), nullptr};
    return reader.readBridge(terrain, nodes, beams);
}

BridgeRead readBridgeFile(int fd, size_t maxBytes, size_t pieceBytes, std::vector<Node>& terrain,
                          std::vector<Node>& nodes, std::vector<Beam>& beams)
{
    BridgeStream stream;
    stream.fd = fd;
    stream.maxBytes = maxBytes;
    struct stat info;
    if (::fstat(fd, &info) == 0 && info.st_size > 0)
        stream.sizeHint = static_cast<size_t>(info.st_size);
    stream.buffer.resize(pieceBytes > 0 ? pieceBytes : 1);
    BridgeReader reader{stream.buffer.data(), stream.buffer.data(), std::string(), &stream};
    const bool parsed = reader.readBridge(terrain, nodes, beams);
    stream.drain();  // the bytes after the last record are read, not parsed
    if (stream.failed)
        return BridgeUnreadable;
    return parsed ? BridgeParsed : BridgeMalformed;
}

bool World::loadBridge(const char* path)
{
    std::string cannotOpen;
    return loadBridge(path, cannotOpen);
}

bool World::loadBridge(const char* path, std::string& cannotOpen)
{
    cannotOpen.clear();
    FileRefusal why = FileAccepted;
    const int fd = openRegularFile(path, kMaxTextFileBytes, &why);
    if (fd < 0) {
        // A missing file is no fault of the system's; anything else that
        // stops the open (EMFILE, EACCES, ELOOP...) has its own reason.
        if (why == FileCannotOpen && errno != ENOENT)
            cannotOpen = std::strerror(errno);
        return false;
    }

    // The text is parsed as it is read, a piece at a time, so that it is
    // never held whole beside the lists it becomes.
    std::vector<Node> newTerrain;
    std::vector<Node> newNodes;
    std::vector<Beam> newBeams;
    BridgeRead read = BridgeMalformed;
    // A bridge too large for the memory left is refused like a file the
    // system would not open; the bridge in the World stays.
    try {
        read = readBridgeFile(fd, kMaxTextFileBytes, kBridgePieceBytes, newTerrain, newNodes, newBeams);
    } catch (const std::bad_alloc&) {
        ::close(fd);
        cannotOpen = std::strerror(ENOMEM);
        return false;
    }
    ::close(fd);  // a read-only descriptor has nothing left to lose
    if (read != BridgeParsed)
        return false;

    // Joints, beams, terrain, in that order; deck path, debris and train stay.
    nodes = std::move(newNodes);
    beams = std::move(newBeams);
    terrain = std::move(newTerrain);
    return true;
}

bool World::saveBridge(const char* path) const
{
    std::string reason;
    return saveBridge(path, reason);
}

bool World::saveBridge(const char* path, std::string& reason) const
{
    // A slot that is a device or a FIFO is refused: writing one could block.
    return replaceFile(path, formatBridge(*this), RefuseNonRegular, reason);
}
