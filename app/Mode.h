// The game's run modes.
#pragma once

// Compared by order: up to Edit is the editing family, from Simulate on the
// simulation family.
enum Mode : int {
    Idle = 0,      // no pointer motion seen yet; drawn like Edit
    Edit = 1,
    Simulate = 2,
    TrainRun = 3,
};
