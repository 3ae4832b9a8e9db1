// The worker threads behind runParts: one job at a time; the caller and the
// workers take its parts one by one from a shared atomic counter, so a worker
// that wakes late leaves its parts to those already running. A step hands
// out a job every few milliseconds or less, so between jobs a worker first
// waits a little while by spinning (a sleeping thread takes tens of
// microseconds to wake), and only then sleeps on the condition variable; the
// caller, too, spins until the last part has returned. Taking a part and
// finishing one are single atomic operations, not a lock: with a lock, the
// threads queue on it and the kernel puts them to sleep. What a part wrote is
// seen by the caller once runParts returns (the count of unfinished parts is
// released by each part and acquired by the caller).
#include "mechanics/WorkerPool.h"

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// How long a worker spins for the next job before it sleeps.
const std::chrono::microseconds kSpinBeforeSleep(500);

inline void relax()
{
#if defined(__SSE2__)
    _mm_pause();
#endif
}

struct Pool {
    std::mutex mutex;
    std::condition_variable start;     // a new job, or quitting
    std::vector<std::thread> workers;
    pid_t owner = 0;                   // the process the workers run in
    std::atomic<uint64_t> job{0};      // counts jobs started; changed under mutex
    bool quitting = false;             // under mutex
    int sleepers = 0;                  // workers waiting on start; under mutex
    // The current job, written under mutex while no worker is inside a job.
    void (*task)(void*, int) = nullptr;
    void* context = nullptr;
    int parts = 0;
    std::atomic<int> nextPart{0};
    std::atomic<int> unfinished{0};
    // Workers between joining a job (under mutex) and leaving it: the next
    // job is set up only when none is left, so that none takes its parts
    // with the last job's task.
    std::atomic<int> inside{0};

    ~Pool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            quitting = true;
            job.fetch_add(1);
        }
        start.notify_all();
        for (std::thread& worker : workers)
            worker.join();
    }

    // Runs parts of the job until none is left.
    void runAvailable(void (*jobTask)(void*, int), void* jobContext, int jobParts)
    {
        for (;;) {
            const int part = nextPart.fetch_add(1, std::memory_order_relaxed);
            if (part >= jobParts)
                return;
            jobTask(jobContext, part);
            unfinished.fetch_sub(1, std::memory_order_acq_rel);
        }
    }

    void work()
    {
        uint64_t seen = job.load(std::memory_order_acquire);
        for (;;) {
            const auto until = std::chrono::steady_clock::now() + kSpinBeforeSleep;
            // (Yielding now and then, so that on a machine with fewer
            // processors than threads the spinning does not hold up a part.)
            for (int spins = 0; job.load(std::memory_order_acquire) == seen; ++spins) {
                relax();
                if ((spins & 63) == 63) {
                    if (std::chrono::steady_clock::now() > until)
                        break;
                    std::this_thread::yield();
                }
            }
            std::unique_lock<std::mutex> lock(mutex);
            if (job.load(std::memory_order_relaxed) == seen) {
                ++sleepers;
                start.wait(lock, [&] { return job.load(std::memory_order_relaxed) != seen; });
                --sleepers;
            }
            if (quitting)
                return;
            seen = job.load(std::memory_order_relaxed);
            if (nextPart.load(std::memory_order_relaxed) >= parts)
                continue;  // nothing left of this job
            inside.fetch_add(1, std::memory_order_relaxed);
            void (*const jobTask)(void*, int) = task;
            void* const jobContext = context;
            const int jobParts = parts;
            lock.unlock();
            runAvailable(jobTask, jobContext, jobParts);
            inside.fetch_sub(1, std::memory_order_release);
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
    // Workers still leaving the last job (they find no part left).
    while (p.inside.load(std::memory_order_acquire) != 0)
        relax();
    p.task = task;
    p.context = context;
    p.parts = parts;
    p.nextPart.store(0, std::memory_order_relaxed);
    p.unfinished.store(parts, std::memory_order_relaxed);
    p.job.fetch_add(1, std::memory_order_release);
    if (p.sleepers > 0)
        p.start.notify_all();
    lock.unlock();
    p.runAvailable(task, context, parts);
    for (int spins = 0; p.unfinished.load(std::memory_order_acquire) != 0; ++spins) {
        relax();
        if ((spins & 63) == 63)
            std::this_thread::yield();
    }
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
