/*
 * Turns a run's world into text, one record a line, with a single formatter behind both entry
 * points. Records gather in a shared buffer: without a sink it grows into the whole text, with one
 * it is handed over and emptied chunk by chunk. A sink that fails clears the ok flag, which ends
 * the node and beam loops early and becomes the streaming call's result.
 */
#include "files/StateFile.h"

#include <cstdarg>
#include <cstdio>

#include "mechanics/World.h"

namespace {

// Appends printf's formatting of one record (every record fits the buffer:
// at most six numbers of 24 characters).
void appendRecord(std::string& out, const char* pattern, ...) __attribute__((format(printf, 2, 3)));
void appendRecord(std::string& out, const char* pattern, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, pattern);
    const int n = std::vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    // vsnprintf returns the length it needed, not what it stored, so the append is capped at 255
    // bytes; a negative result adds nothing.
    if (n > 0)
        out.append(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
}

}  // namespace

namespace {

// The text so far, handed to the sink whenever it holds a chunk.
struct StateOutput {
    std::string text;
    bool (*sink)(void* context, const char* data, std::size_t size);
    void* context;
    bool ok = true;

    void flush()
    {
        if (ok && !text.empty() && sink)
            ok = sink(context, text.data(), text.size());
        // Emptied after a failure too; ok then keeps the sink from being called again.
        if (sink)
            text.clear();
    }
    void maybeFlush()
    {
        if (sink && text.size() >= kStateChunkBytes)
            flush();
    }
};

void formatInto(StateOutput& o, const World& world, int64_t steps, bool trainPlaced)
{
    std::string& out = o.text;
    appendRecord(out, "steps %lld\n", static_cast<long long>(steps));

    appendRecord(out, "nodes %zu\n", world.nodes.size());
    for (const Node& n : world.nodes) {
        // 17 significant digits bring a double back exactly: 0.1 is written as
        // 0.10000000000000001.
        appendRecord(out, "%d %.17g %.17g %.17g %.17g %.17g\n", static_cast<int>(n.kind), n.pos.x,
                     n.pos.y, n.vel.x, n.vel.y, n.load);
        o.maybeFlush();
        if (!o.ok)
            return;
    }

    appendRecord(out, "beams %zu\n", world.beams.size());
    for (const Beam& b : world.beams) {
        appendRecord(out, "%d %d %d %.17g %.17g\n", static_cast<int>(b.a), static_cast<int>(b.b),
                     static_cast<int>(b.broken), b.restLength, b.length);
        o.maybeFlush();
        if (!o.ok)
            return;
    }

    const Train& t = world.train;
    // Without a placed train the record still appears, as "train 0", so the sequence of headings
    // stays the same.
    appendRecord(out, "train %zu\n", trainPlaced ? t.nodes.size() : static_cast<size_t>(0));
    if (trainPlaced) {
        for (const Node& n : t.nodes)
            appendRecord(out, "%.17g %.17g %.17g %.17g\n", n.pos.x, n.pos.y, n.vel.x, n.vel.y);
    }
    appendRecord(out, "braking %d\n", trainPlaced && t.braking ? 1 : 0);

    // Particles enter only as counts, smoke even when no train was placed.
    appendRecord(out, "debris %zu\n", world.debris.particles.size());
    appendRecord(out, "smoke %zu\n", t.smoke.particles.size());
    o.flush();
}

}  // namespace

std::string formatRunState(const World& world, int64_t steps, bool trainPlaced)
{
    StateOutput o;
    o.sink = nullptr;
    o.context = nullptr;
    formatInto(o, world, steps, trainPlaced);
    return o.text;
}

bool writeRunState(const World& world, int64_t steps, bool trainPlaced,
                   bool (*sink)(void* context, const char* data, std::size_t size), void* context)
{
    StateOutput o;
    o.sink = sink;
    o.context = context;
    // The spare 256 bytes hold the record that crosses the chunk size, since the check comes after
    // the append.
    o.text.reserve(kStateChunkBytes + 256);
    formatInto(o, world, steps, trainPlaced);
    return o.ok;
}
