// Fuzz target of the bridge reader: any bytes either parse into a bridge whose
// beams all refer to its own joints and whose coordinates are finite, or are
// refused. A parsed bridge must come back from its saved text as the saver
// truncates it: the same counts, kinds and indices, whole coordinates. The
// bytes are also put on disk in a form the last byte chooses (a file, a link,
// a FIFO, a folder, a file past the size cap) and loaded from there: a
// regular file loads exactly as the bytes parse, anything else is refused
// and leaves the World as it was. Read in small pieces, the bytes give what
// they parse to whole.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "FuzzFiles.h"
#include "files/BridgeFile.h"
#include "mechanics/World.h"

namespace {

// Ends the run with a message libFuzzer shows beside the crashing input.
void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_bridge: %s\n", what);
        std::abort();
    }
}

bool sameAsSaved(const Node& loaded, const Node& original)
{
    return loaded.kind == original.kind && loaded.restPos.x == std::trunc(original.restPos.x) &&
           loaded.restPos.y == std::trunc(original.restPos.y);
}

// One World for the whole run: building one loads the smoke image from data/.
World& scratchWorld()
{
    static World* world = new World;
    return *world;
}

bool sameNode(const Node& a, const Node& b)
{
    return a.kind == b.kind && std::memcmp(&a.restPos, &b.restPos, sizeof a.restPos) == 0;
}

// loadBridge on the bytes in the given form against what parseBridge made of them.
void checkLoadFromDisk(const uint8_t* data, size_t size, fuzz_files::Form form, bool parsed,
                       const std::vector<Node>& terrain, const std::vector<Node>& nodes,
                       const std::vector<Beam>& beams)
{
    const std::string path = fuzz_files::place(data, size, form);
    World& w = scratchWorld();
    const Node marker(Vec2(-1.5, 2.5));
    w.terrain.clear();
    w.nodes = {marker};
    w.beams.clear();
    const bool loaded = w.loadBridge(path.c_str());
    check(loaded == (parsed && fuzz_files::readable(form)), "loading from disk disagrees with the parser");
    if (!loaded) {
        check(w.terrain.empty() && w.nodes.size() == 1 && sameNode(w.nodes[0], marker) && w.beams.empty(),
              "a refused file changed the World");
        return;
    }
    check(w.terrain.size() == terrain.size() && w.nodes.size() == nodes.size() && w.beams.size() == beams.size(),
          "loaded other counts than parsed");
    for (size_t i = 0; i < terrain.size(); ++i)
        check(sameNode(w.terrain[i], terrain[i]), "loaded terrain differs from the parsed");
    for (size_t i = 0; i < nodes.size(); ++i)
        check(sameNode(w.nodes[i], nodes[i]), "loaded joint differs from the parsed");
    for (size_t i = 0; i < beams.size(); ++i)
        check(w.beams[i].a == beams[i].a && w.beams[i].b == beams[i].b, "loaded beam differs from the parsed");
}

// readBridgeFile on the bytes in pieces of a size the first byte chooses,
// against what parseBridge made of them whole.
void checkReadInPieces(const uint8_t* data, size_t size, bool parsed, const std::vector<Node>& terrain,
                       const std::vector<Node>& nodes, const std::vector<Beam>& beams)
{
    const int fd = memfd_create("fuzz_bridge", MFD_CLOEXEC);
    check(fd >= 0, "cannot make a file in memory");
    check(size == 0 || write(fd, data, size) == static_cast<ssize_t>(size), "cannot write the file in memory");
    check(lseek(fd, 0, SEEK_SET) == 0, "cannot rewind the file in memory");
    std::vector<Node> terrain2;
    std::vector<Node> nodes2;
    std::vector<Beam> beams2;
    const size_t piece = 1 + (size > 0 ? data[0] % 13 : 0);
    const BridgeRead read = readBridgeFile(fd, size, piece, terrain2, nodes2, beams2);
    close(fd);
    check(read == (parsed ? BridgeParsed : BridgeMalformed), "reading in pieces disagrees with the parser");
    check(terrain2.size() == terrain.size() && nodes2.size() == nodes.size() && beams2.size() == beams.size(),
          "reading in pieces gave other counts");
    for (size_t i = 0; i < terrain.size(); ++i)
        check(sameNode(terrain2[i], terrain[i]), "terrain read in pieces differs");
    for (size_t i = 0; i < nodes.size(); ++i)
        check(sameNode(nodes2[i], nodes[i]), "joint read in pieces differs");
    for (size_t i = 0; i < beams.size(); ++i)
        check(beams2[i].a == beams[i].a && beams2[i].b == beams[i].b, "beam read in pieces differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<Node> terrain;
    std::vector<Node> nodes;
    std::vector<Beam> beams;
    const bool parsed = parseBridge(reinterpret_cast<const char*>(data), size, terrain, nodes, beams);
    const fuzz_files::Form form =
        static_cast<fuzz_files::Form>(size > 0 ? data[size - 1] % fuzz_files::kForms : 0);
    checkLoadFromDisk(data, size, form, parsed, terrain, nodes, beams);
    checkReadInPieces(data, size, parsed, terrain, nodes, beams);
    if (!parsed)
        return 0;

    for (const Node& n : terrain)
        check(std::isfinite(n.restPos.x) && std::isfinite(n.restPos.y) && n.kind == Fixed,
              "terrain point not finite or not fixed");
    for (const Node& n : nodes)
        check(std::isfinite(n.restPos.x) && std::isfinite(n.restPos.y), "joint not finite");
    const int64_t jointCount = static_cast<int64_t>(nodes.size());
    for (const Beam& b : beams)
        check(b.a >= 0 && b.a < jointCount && b.b >= 0 && b.b < jointCount, "beam index outside the joints");

    World& w = scratchWorld();
    w.terrain = terrain;
    w.nodes = nodes;
    w.beams = beams;
    const std::string text = formatBridge(w);

    std::vector<Node> terrain2;
    std::vector<Node> nodes2;
    std::vector<Beam> beams2;
    check(parseBridge(text.data(), text.size(), terrain2, nodes2, beams2), "saved text does not parse");
    check(terrain2.size() == terrain.size() && nodes2.size() == nodes.size() && beams2.size() == beams.size(),
          "saved text has other counts");
    for (size_t i = 0; i < terrain.size(); ++i)
        check(sameAsSaved(terrain2[i], terrain[i]), "terrain point changed by a save");
    for (size_t i = 0; i < nodes.size(); ++i)
        check(sameAsSaved(nodes2[i], nodes[i]), "joint changed by a save");
    for (size_t i = 0; i < beams.size(); ++i)
        check(beams2[i].a == beams[i].a && beams2[i].b == beams[i].b, "beam changed by a save");

    // The saved text is a fixed point: saving the reloaded bridge gives it again.
    w.terrain = terrain2;
    w.nodes = nodes2;
    w.beams = beams2;
    check(formatBridge(w) == text, "second save differs from the first");
    return 0;
}
