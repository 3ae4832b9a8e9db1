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

// The bridge file text that World::saveBridge writes for world.
std::string formatBridge(const World& world);
