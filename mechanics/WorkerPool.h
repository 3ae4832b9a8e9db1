// A few threads kept for the simulation step, started when first needed.
#pragma once

// Calls task(context, part) once for every part in [0, parts), on up to
// threads threads (the calling one among them), and returns when all have
// returned. The threads take the parts one by one as they get to them, so a
// thread that the machine's other work holds up takes fewer. Which thread
// runs which part is not fixed: a task's result must not depend on it. Calls
// from several threads at once run one after the other.
void runParts(int threads, int parts, void (*task)(void* context, int part), void* context);

// The processors this process may run on (its affinity mask), at least 1.
int availableProcessors();
