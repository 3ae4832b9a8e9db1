// The campaign's list, progress and current level.
#include "files/Campaign.h"

#include <dirent.h>

#include <algorithm>

namespace {

bool endsWith(const std::string& s, const char* tail)
{
    // The strict size comparison means a name that is nothing but the tail does not match.
    const std::string t(tail);
    return s.size() > t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

}  // namespace

std::string Campaign::open(const char* folder, const char* progressPath)
{
    levels.clear();
    current = -1;
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder)) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            // Skipping a leading dot drops "." and ".." along with hidden files.
            if (name[0] != '.' && endsWith(name, ".lvl"))
                names.push_back(name);
        }
        ::closedir(dir);
    }
    // readdir promises no order, so the sort decides the order of play. It compares characters,
    // not numbers: "10-x.lvl" comes before "2-x.lvl", while "02-x.lvl" comes before both.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        CampaignLevel l;
        l.path = std::string(folder) + "/" + name;
        l.key = levelKey(name);
        l.usable = loadLevel(l.path.c_str(), l.level, l.reason);
        // A level that failed to load stays in the list with its reason; playing() and nextLevel()
        // pass over it by its usable flag.
        levels.push_back(l);
    }

    progressFile = progressPath;
    progressWritable = true;
    const ProgressLoad load = loadProgress(progressPath, progress);
    if (load != ProgressDamaged)
        return std::string();
    progress.levels.clear();
    std::string keptAs;
    std::string reason;
    if (keepProgressAside(progressPath, keptAs, reason))
        return "The campaign progress in " + progressFile + " was damaged: kept as " + keptAs +
               "; starting with no progress";
    // finishRun still records stars in memory after this but skips the save, so the damaged file
    // is not overwritten.
    progressWritable = false;
    return "The campaign progress in " + progressFile + " is damaged and could not be moved aside (" +
           reason + "): starting with no progress, and none is saved";
}

int Campaign::finishRun(bool crossed, double massKg, std::string& saveError)
{
    saveError.clear();
    const Level* level = playing();
    if (!level)
        return 0;
    const int stars = levelStars(*level, crossed, massKg);
    // record() comes first in the condition so that progress in memory is updated even when
    // nothing may be written. It returns false for 0 stars or no improvement, which also skips the
    // save.
    if (progress.record(levels[current].key, stars, massKg) && progressWritable &&
        !saveProgress(progressFile.c_str(), progress, saveError)) {
        saveError = "Unable to save the campaign progress " + progressFile + ": " + saveError;
    }
    return stars;
}

int Campaign::nextLevel() const
{
    for (int k = current + 1; k < static_cast<int>(levels.size()); ++k)
        if (levels[k].usable)
            return k;
    return -1;
}

// The pointer leads into levels, so it must not be kept across another open(), which clears that
// list.
const Level* Campaign::playing() const
{
    if (current < 0 || current >= static_cast<int>(levels.size()) || !levels[current].usable)
        return nullptr;
    return &levels[current].level;
}
