// The bridge file's text without the file around it: the parser that
// World::loadBridge runs over the bytes it read, and the text that
// World::saveBridge writes. Exposed for the fuzz targets and the tests.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "mechanics/Structure.h"

struct World;

// Parses size bytes of bridge text (not zero-terminated, NUL bytes allowed)
// into the three lists, appending. False when a field is not a valid number,
// the records run out before a count is reached, or a beam refers to a joint
// outside the file's joint list; the lists then hold what was read so far.
bool parseBridge(const char* text, size_t size, std::vector<Node>& terrain, std::vector<Node>& nodes,
                 std::vector<Beam>& beams);

// How reading a bridge from a file went.
enum BridgeRead {
    BridgeParsed = 0,     // the text is a bridge
    BridgeMalformed,      // as parseBridge's false
    BridgeUnreadable,     // a read failed, or the file held more than maxBytes
};

// The pieces World::loadBridge reads a file in, bytes.
const size_t kBridgePieceBytes = 256u * 1024u;

// Reads the bridge text of the open file fd (from where it stands to its end)
// in pieces of pieceBytes, parsing as it goes, into the three lists as
// parseBridge does on the whole text. The file is read to its end even when
// the bridge ends before, so that one past maxBytes or one whose read fails is
// refused as BridgeUnreadable whatever the bridge in it.
BridgeRead readBridgeFile(int fd, size_t maxBytes, size_t pieceBytes, std::vector<Node>& terrain,
                          std::vector<Node>& nodes, std::vector<Beam>& beams);

// The bridge file text that World::saveBridge writes for world.
std::string formatBridge(const World& world);
