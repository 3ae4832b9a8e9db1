// The state of a run as text, one record a line, every number written so that
// it reads back exactly: what vartok-sim's --state writes, and what the game
// writes for the file its debugging variable names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct World;

// steps: the steps made since the simulation started. trainPlaced: a train
// was placed in this run, so its nodes and its braking are part of the state.
std::string formatRunState(const World& world, int64_t steps, bool trainPlaced);

// The same text handed out in pieces of about kStateChunkBytes, in order, to
// sink (which returns false when it could not take one), so that a big
// bridge's state need not be held whole. False as soon as sink fails.
const std::size_t kStateChunkBytes = 1u << 20;
bool writeRunState(const World& world, int64_t steps, bool trainPlaced,
                   bool (*sink)(void* context, const char* data, std::size_t size), void* context);
