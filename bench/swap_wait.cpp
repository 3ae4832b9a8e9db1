// Preloaded into the frame benchmark to stand for a display at 60 Hz with
// vertical sync: every buffer swap returns at the next 1/60 s tick of the
// monotonic clock, as a swap that waits for the refresh would.
#include <dlfcn.h>
#include <time.h>

namespace {

const long long kRefreshNs = 1000000000LL / 60;

}  // namespace

extern "C" void SDL_GL_SwapBuffers(void)
{
    using Swap = void (*)(void);
    static const Swap real = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "SDL_GL_SwapBuffers"));
    if (real)
        real();
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ns = now.tv_sec * 1000000000LL + now.tv_nsec;
    const long long next = (ns / kRefreshNs + 1) * kRefreshNs;
    timespec until;
    until.tv_sec = static_cast<time_t>(next / 1000000000LL);
    until.tv_nsec = static_cast<long>(next % 1000000000LL);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
    }
}
