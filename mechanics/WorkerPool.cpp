// The worker threads behind runParts: one job at a time; the caller and the
// workers take its parts one by one from a shared counter, so a worker that
// wakes late leaves its parts to those already running. Every hand-over goes
// through the one mutex, so what a part wrote is seen by the caller once
// runParts returns.
#include "mechanics/WorkerPool.h"

#include <sched.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Pool {
    std::mutex mutex;
    std::condition_variable start;     // a new job, or quitting
    std::condition_variable finished;  // the last part of the job returned
    std::vector<std::thread> workers;
    pid_t owner = 0;                   // the process the workers run in
    uint64_t job = 0;                  // counts jobs started
    bool quitting = false;
    void (*task)(void*, int) = nullptr;
    void* context = nullptr;
    int parts = 0;
    int nextPart = 0;
    int unfinished = 0;

    ~Pool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            quitting = true;
        }
        start.notify_all();
        for (std::thread& worker : workers)
            worker.join();
    }

    // Runs parts of the current job until none is left; the lock is held on
    // entry and on return, not while a part runs.
    void runAvailable(std::unique_lock<std::mutex>& lock)
    {
        while (nextPart < parts) {
            const int part = nextPart++;
            lock.unlock();
            task(context, part);
            lock.lock();
            if (--unfinished == 0)
                finished.notify_all();
        }
    }

    void work()
    {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            start.wait(lock, [&] { return quitting || job != seen; });
            if (quitting)
                return;
            seen = job;
            runAvailable(lock);
        }
    }
};

Pool& pool()
{
    static Pool instance;
    return instance;
}

std::mutex oneJobAtATime;

}  // namespace

void runParts(int threads, int parts, void (*task)(void* context, int part), void* context)
{
    Pool& p = pool();
    std::lock_guard<std::mutex> call(oneJobAtATime);
    std::unique_lock<std::mutex> lock(p.mutex);
    // A child made by fork has none of its parent's threads: it runs the
    // parts itself.
    if (threads <= 1 || parts <= 1 || (p.owner != 0 && p.owner != ::getpid())) {
        lock.unlock();
        for (int part = 0; part < parts; ++part)
            task(context, part);
        return;
    }
    p.owner = ::getpid();
    while (static_cast<int>(p.workers.size()) < threads - 1)
        p.workers.emplace_back([&p] { p.work(); });
    p.task = task;
    p.context = context;
    p.parts = parts;
    p.nextPart = 0;
    p.unfinished = parts;
    ++p.job;
    p.start.notify_all();
    p.runAvailable(lock);
    p.finished.wait(lock, [&] { return p.unfinished == 0; });
    p.task = nullptr;
    p.context = nullptr;
    p.parts = 0;
}

int availableProcessors()
{
#ifdef __EMSCRIPTEN__
    return 1;   // the web build runs without threads
#else
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? static_cast<int>(hardware) : 1;
#endif
}
