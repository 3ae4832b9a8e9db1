// Fuzz target of the campaign's text files: any bytes, read as a level file
// or as a progress file, either give what the readers promise or are
// refused. A level keeps its name within 40 printable bytes and its
// thresholds in order; progress reads back the same after it is written.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/LevelFile.h"
#include "files/Progress.h"

namespace {

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_level: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    Level level;
    std::string reason;
    if (parseLevel(text, size, level, reason)) {
        check(!level.name.empty() && level.name.size() <= kMaxLevelNameBytes, "name size");
        for (unsigned char c : level.name)
            check(c >= 0x20 && c != 0x7f, "control character in the name");
        check(!level.valleyFile.empty() && !level.trainFile.empty(), "file names");
        check(0 < level.threeStarsKg && level.threeStarsKg <= level.twoStarsKg &&
                  level.twoStarsKg <= level.budgetKg,
              "thresholds out of order");
        check(levelStars(level, true, static_cast<double>(level.threeStarsKg)) == 3, "three stars");
        check(levelStars(level, true, static_cast<double>(level.budgetKg) + 1.0) == 0, "over budget");
    } else {
        check(!reason.empty(), "a refusal without a reason");
    }

    Progress progress;
    if (parseProgress(std::string(text, size), progress)) {
        for (const LevelProgress& p : progress.levels) {
            check(p.stars >= 1 && p.stars <= 3, "stars");
            check(std::isfinite(p.bestKg) && p.bestKg > 0.0, "material");
        }
        const std::string written = formatProgress(progress);
        Progress again;
        check(parseProgress(written, again), "written progress does not read back");
        check(formatProgress(again) == written, "progress changes when read back");
    }
    return 0;
}
