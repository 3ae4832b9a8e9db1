// The campaign progress file: read whole or called damaged, written in one
// step, and a damaged one moved aside before anything new is written.
#include "files/Progress.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "files/RegularFile.h"
#include "files/SafeWrite.h"

namespace {

const char* const kHeader = "vartok progress 1";
const size_t kMaxProgressBytes = 1024u * 1024u;  // bytes; a few dozen lines are expected
const size_t kMaxKeyBytes = 200;
const int kMaxAsideNames = 1000;  // ".damaged" to ".damaged-1000"

bool isKeyChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

// Allowing no blanks or line breaks in a key is what lets the file separate its fields with single
// spaces and its records with '\n'.
bool validKey(const std::string& key)
{
    if (key.empty() || key.size() > kMaxKeyBytes)
        return false;
    for (char c : key)
        if (!isKeyChar(c))
            return false;
    return true;
}

// Strings to doubles with a '.' decimal point whatever the locale: the text
// is the C locale's own %.17g.
bool parseMass(const std::string& text, double& kg)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    in >> kg;
    // eof() demands that the number used up the whole text, so "12x" or "12 3" is refused instead
    // of being read as 12.
    return !in.fail() && in.eof() && std::isfinite(kg) && kg > 0.0;
}

bool exists(const std::string& path)
{
    struct stat st;
    // lstat looks at the link itself, so a symbolic link whose target is gone still counts as
    // existing.
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

// The pointer leads into levels and may dangle once record() appends a new entry.
const LevelProgress* Progress::find(const std::string& key) const
{
    for (const LevelProgress& p : levels)
        if (p.key == key)
            return &p;
    return nullptr;
}

bool Progress::record(const std::string& key, int stars, double massKg)
{
    // The key is checked here because parseProgress refuses a whole file over one bad key:
    // recording such a key would make the next save read back as damaged.
    if (stars < 1 || stars > 3 || !(std::isfinite(massKg) && massKg > 0.0) || !validKey(key))
        return false;
    for (LevelProgress& p : levels) {
        if (p.key != key)
            continue;
        bool changed = false;
        // Stars and mass improve separately, so the two may come from different runs. With 2 stars
        // and 44000 kg stored, a run with 2 stars and 43000 kg changes only the mass.
        if (stars > p.stars) {
            p.stars = stars;
            changed = true;
        }
        if (massKg < p.bestKg) {
            p.bestKg = massKg;
            changed = true;
        }
        return changed;
    }
    levels.push_back({key, stars, massKg});
    return true;
}

// "data/levels/01-brook.lvl" becomes "01-brook". Saved progress is matched by this key, so
// renaming a level file detaches it from its record. A dot in first place is kept, so ".lvl" does
// not become an empty key.
std::string levelKey(const std::string& levelPath)
{
    const size_t slash = levelPath.rfind('/');
    std::string name = slash == std::string::npos ? levelPath : levelPath.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

bool parseProgress(const std::string& text, Progress& progress)
{
    Progress read;
    std::istringstream in(text);
    std::string line;
    // An empty file fails here too, and so counts as damaged, not as a fresh start.
    if (!std::getline(in, line) || line != kHeader)
        return false;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        const size_t a = line.find(' ');
        // When there is no first space, npos is carried into b, so the one test below covers both
        // missing separators.
        const size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
        if (b == std::string::npos)
            return false;
        // For "01-brook 2 44000.5", a is 8 and b is 10: the key is the first 8 characters, the
        // stars are the one at 9, and the mass is all that follows 10.
        const std::string key = line.substr(0, a);
        const std::string stars = line.substr(a + 1, b - a - 1);
        double kg = 0.0;
        // A key that appears twice is refused as damage; record() keeps one entry for each key.
        if (!validKey(key) || stars.size() != 1 || stars[0] < '1' || stars[0] > '3' ||
            !parseMass(line.substr(b + 1), kg) || read.find(key))
            return false;
        read.levels.push_back({key, stars[0] - '0', kg});
    }
    // formatProgress ends every line with '\n', so a missing last one shows a truncated file.
    // Without this test a mass of 44000 cut to 44 would pass as a far better result.
    if (!text.empty() && text.back() != '\n')
        return false;  // cut short
    progress = read;
    return true;
}

std::string formatProgress(const Progress& progress)
{
    std::string out = std::string(kHeader) + "\n";
    for (const LevelProgress& p : progress.levels) {
        std::ostringstream line;
        line.imbue(std::locale::classic());
        // 17 significant digits are enough for a double to be read back as exactly the same value.
        line.precision(17);
        line << p.key << ' ' << p.stars << ' ' << p.bestKg << '\n';
        out += line.str();
    }
    return out;
}

ProgressLoad loadProgress(const char* path, Progress& progress)
{
    progress.levels.clear();
    std::string text;
    FileRefusal why = FileAccepted;
    if (!readRegularFile(path, kMaxProgressBytes, text, &why)) {
        // errno is tested before exists() runs, since its lstat can change errno. A dangling link
        // gives ENOENT on opening yet still exists, so it is reported as damaged, not missing.
        if (why == FileCannotOpen && errno == ENOENT && !exists(path))
            return ProgressMissing;
        return ProgressDamaged;
    }
    return parseProgress(text, progress) ? ProgressRead : ProgressDamaged;
}

bool keepProgressAside(const char* path, std::string& keptAs, std::string& reason)
{
    for (int n = 1; n <= kMaxAsideNames; ++n) {
        std::string aside = std::string(path) + ".damaged";
        if (n > 1)
            aside += "-" + std::to_string(n);
        // rename would silently replace a file of that name, so taken names are skipped:
        // ".damaged" first, then ".damaged-2" and up.
        if (exists(aside))
            continue;
        if (std::rename(path, aside.c_str()) != 0) {
            reason = std::strerror(errno);
            return false;
        }
        keptAs = aside;
        return true;
    }
    reason = "too many damaged progress files kept already";
    return false;
}

bool saveProgress(const char* path, const Progress& progress, std::string& reason)
{
    return replaceFile(path, formatProgress(progress), RefuseNonRegular, reason);
}
