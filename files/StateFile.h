// The state of a run as text, one record a line, every number written so that
// it reads back exactly: what vartok-sim's --state writes, and what the game
// writes for the file its debugging variable names.
#pragma once

#include <cstdint>
#include <string>

struct World;

// steps: the steps made since the simulation started. trainPlaced: a train
// was placed in this run, so its nodes and its braking are part of the state.
std::string formatRunState(const World& world, int64_t steps, bool trainPlaced);
