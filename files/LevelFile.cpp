// Level files: a few "key value" lines naming a valley, a train and a budget,
// read whole or refused with the reason; and the star rule.
#include "files/LevelFile.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "files/BridgeFile.h"
#include "files/RegularFile.h"

namespace {

const int64_t kMaxTonnes = 1000000;       // a budget beyond this is surely a typing error
const size_t kMaxPathBytes = 254;         // as a train file's picture names

// One row per accepted key. The seen flag serves twice: parseLevel refuses a key that is already
// seen, and after the last line refuses a file with any key still unseen.
struct LevelKey {
    const char* name;
    bool seen;
};

std::string lineReason(int line, const std::string& what)
{
    char number[32];
    std::snprintf(number, sizeof number, "line %d: ", line);
    return number + what;
}

// Counting '\r' as blank lets files with CRLF line ends parse like the others.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Whether every byte is printable: no control characters (UTF-8 passes).
bool printable(const std::string& s)
{
    // The loop variable is unsigned because, where char is signed, the bytes of UTF-8 text would
    // be negative and fail the test against 0x20.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

// "60", "38.5", "38.125": whole tonnes with at most three decimals, as kg.
bool parseTonnes(const std::string& text, int64_t& kg)
{
    size_t i = 0;
    int64_t whole = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        whole = whole * 10 + (text[i] - '0');
        // Testing after each digit keeps whole from overflowing however long the number is: it
        // never passes 10 * kMaxTonnes + 9 before the refusal.
        if (whole > kMaxTonnes)
            return false;
        ++i;
    }
    if (i == 0)
        return false;
    int64_t fraction = 0;
    int decimals = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        // The loop stops after three decimals, so in "1.2345" the 5th character on is left over
        // and the length test below refuses the text instead of rounding it.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && decimals < 3) {
            fraction = fraction * 10 + (text[i] - '0');
            ++decimals;
            ++i;
        }
        if (decimals == 0)
            return false;
    }
    if (i != text.size())
        return false;
    // Pads the decimals to thousandths, since a tonne is 1000 kg. "38.5" arrives with fraction 5
    // and one decimal, becomes 500, and gives 38 * 1000 + 500 = 38500; "38.125" needs no padding.
    for (int d = decimals; d < 3; ++d)
        fraction *= 10;
    kg = whole * 1000 + fraction;
    return true;
}

}  // namespace

// The reverse of parseTonnes for amounts that are not negative: 38500 gives "38" and ".500",
// trimmed to "38.5". The zero padding matters for small remainders: 38050 gives ".050" and so
// "38.05", not "38.5".
std::string formatTonnes(int64_t kg)
{
    char text[48];
    std::snprintf(text, sizeof text, "%" PRId64, kg / 1000);
    std::string out = text;
    int64_t fraction = kg % 1000;
    if (fraction != 0) {
        std::snprintf(text, sizeof text, ".%03" PRId64, fraction);
        std::string decimals = text;
        // This ends before it reaches the point, because a fraction other than zero has at least
        // one digit that is not '0'.
        while (decimals.back() == '0')
            decimals.pop_back();
        out += decimals;
    }
    return out;
}

bool parseLevel(const char* text, size_t size, Level& level, std::string& reason)
{
    LevelKey keys[] = {{"name", false},   {"valley", false},    {"train", false},
                       {"budget", false}, {"two-stars", false}, {"three-stars", false}};
    // Values gather in a local Level that is copied out only at the end, so a refusal leaves the
    // caller's level untouched.
    Level read;
    const char* end = text + size;
    const char* s = text;
    int line = 0;
    while (s < end) {
        ++line;
        // The search is bounded by the bytes left, so the text needs no terminating zero, and a
        // last line without '\n' runs to the end.
        const char* lineEnd = static_cast<const char*>(std::memchr(s, '\n', end - s));
        if (!lineEnd)
            lineEnd = end;
        const char* a = s;
        const char* b = lineEnd;
        // s moves on before the line is examined, so the continue for blank lines and comments
        // cannot loop on the same line.
        s = lineEnd < end ? lineEnd + 1 : end;
        while (a < b && isBlank(*a))
            ++a;
        while (b > a && isBlank(b[-1]))
            --b;
        // '#' starts a comment only as the first character after the blanks; further along it is
        // part of the value.
        if (a == b || *a == '#')
            continue;
        const char* keyEnd = a;
        while (keyEnd < b && !isBlank(*keyEnd))
            ++keyEnd;
        const std::string key(a, keyEnd);
        const char* v = keyEnd;
        while (v < b && isBlank(*v))
            ++v;
        // Only the outer blanks are gone. Those inside stay, so "name Across the Brook" yields the
        // value "Across the Brook".
        const std::string value(v, b);

        LevelKey* known = nullptr;
        for (LevelKey& k : keys)
            if (key == k.name)
                known = &k;
        if (!known) {
            // An unknown key can hold any bytes, so one with control characters is shown as "?".
            // The later messages can quote the key as it is, since it then equals a name in the
            // table.
            reason = lineReason(line, "unknown key '" + (printable(key) ? key : std::string("?")) + "'");
            return false;
        }
        if (known->seen) {
            reason = lineReason(line, "'" + key + "' given twice");
            return false;
        }
        known->seen = true;
        if (value.empty()) {
            reason = lineReason(line, "'" + key + "' has no value");
            return false;
        }
        if (!printable(value) || value.find('\0') != std::string::npos) {
            reason = lineReason(line, "'" + key + "' holds a control character");
            return false;
        }
        if (key == "name") {
            if (value.size() > kMaxLevelNameBytes) {
                reason = lineReason(line, "the name is longer than 40 characters");
                return false;
            }
            read.name = value;
        } else if (key == "valley" || key == "train") {
            if (value.size() > kMaxPathBytes) {
                reason = lineReason(line, "the " + key + " file name is longer than 254 characters");
                return false;
            }
            (key == "valley" ? read.valleyFile : read.trainFile) = value;
        } else {
            int64_t kg = 0;
            // parseTonnes accepts "0" and "0.000", so zero is refused here; a minus sign already
            // fails there for want of a leading digit.
            if (!parseTonnes(value, kg) || kg <= 0) {
                reason = lineReason(line, "'" + key + "' needs tonnes above 0 with at most three "
                                          "decimals, got '" + value + "'");
                return false;
            }
            (key == "budget" ? read.budgetKg : key == "two-stars" ? read.twoStarsKg
                                                                   : read.threeStarsKg) = kg;
        }
    }
    for (const LevelKey& k : keys) {
        if (!k.seen) {
            reason = std::string("no '") + k.name + "' line";
            return false;
        }
    }
    // Together with the test for amounts above 0, this gives 0 < three-stars <= two-stars <=
    // budget. Equal thresholds are allowed; when two-stars equals three-stars, levelStars goes
    // straight from 3 stars to 1.
    if (read.twoStarsKg > read.budgetKg || read.threeStarsKg > read.twoStarsKg) {
        reason = "the thresholds must keep three-stars <= two-stars <= budget";
        return false;
    }
    level = read;
    return true;
}

bool loadLevel(const char* path, Level& level, std::string& reason)
{
    std::string text;
    FileRefusal why = FileAccepted;
    if (!readRegularFile(path, kMaxLevelFileBytes, text, &why)) {
        reason = why == FileTooLarge ? "it holds more than 64 KiB"
                 : why == FileNotRegular ? "it is not a regular file"
                                         : "it cannot be read";
        return false;
    }
    Level read;
    // This must come before the valley is read: parseLevel replaces the whole of read, including
    // its terrain and joints, and parseBridge then appends to those empty lists.
    if (!parseLevel(text.data(), text.size(), read, reason))
        return false;

    std::string valley;
    std::vector<Beam> beams;
    if (!readRegularFile(read.valleyFile.c_str(), kMaxTextFileBytes, valley) ||
        !parseBridge(valley.data(), valley.size(), read.terrain, read.joints, beams)) {
        reason = "the valley '" + read.valleyFile + "' is missing or not a bridge file";
        return false;
    }
    int anchors = 0;
    for (const Node& n : read.joints) {
        // bridgeFitsLevel sets aside the free joints of the bridge but not those of the level, so
        // a free joint in the valley would make a level that no bridge fits.
        if (n.kind == Free) {
            reason = "the valley '" + read.valleyFile + "' holds free joints";
            return false;
        }
        anchors += n.kind == DeckAnchor ? 1 : 0;
    }
    if (!beams.empty()) {
        reason = "the valley '" + read.valleyFile + "' holds beams";
        return false;
    }
    if (read.terrain.empty() || anchors != 2) {
        reason = "the valley '" + read.valleyFile + "' needs terrain and two deck anchors";
        return false;
    }
    std::string train;
    // The train's bytes are read only to show that the file can be read; they are not parsed here
    // and are dropped on return.
    if (!readRegularFile(read.trainFile.c_str(), kMaxTextFileBytes, train)) {
        reason = "the train '" + read.trainFile + "' is missing or cannot be read";
        return false;
    }
    level = read;
    return true;
}

// Both lists are compared position by position, so the same points in another order count as a
// difference. reason is set only on a refusal.
bool bridgeFitsLevel(const Level& level, const std::vector<Node>& terrain,
                     const std::vector<Node>& joints, std::string& reason)
{
    if (terrain.size() != level.terrain.size()) {
        reason = "its terrain differs from the level's";
        return false;
    }
    for (size_t i = 0; i < terrain.size(); ++i) {
        if (!(terrain[i].restPos == level.terrain[i].restPos)) {
            reason = "its terrain differs from the level's";
            return false;
        }
    }
    // The fixed joints, in order, with the player's free joints set aside.
    size_t k = 0;
    // k counts the level's joints matched so far and advances only on fixed ones. For a level with
    // a support and an anchor, a bridge holding support, free joint, anchor takes k through 1, 1,
    // 2 and fits.
    for (const Node& n : joints) {
        if (n.kind == Free)
            continue;
        // The range test comes first because it guards the indexing; it also catches a bridge with
        // more fixed joints than the level.
        if (k >= level.joints.size() || n.kind != level.joints[k].kind ||
            !(n.restPos == level.joints[k].restPos)) {
            reason = "its supports or deck anchors differ from the level's";
            return false;
        }
        ++k;
    }
    // Catches the opposite case: everything matched, but the bridge ran out of fixed joints early.
    if (k != level.joints.size()) {
        reason = "its supports or deck anchors differ from the level's";
        return false;
    }
    return true;
}

bool overBudget(const Level& level, double massKg)
{
    // Written as a negated <= so that a NaN mass counts as over budget. A mass equal to the budget
    // is within it.
    return !(massKg <= static_cast<double>(level.budgetKg));
}

// The tightest threshold is tested first. With budget 60000, two-stars 45000 and three-stars
// 38500, a mass of 40000 misses the first, meets the second and earns 2; 50000 earns 1 and 60001
// none.
int levelStars(const Level& level, bool crossed, double massKg)
{
    if (!crossed || overBudget(level, massKg))
        return 0;
    if (massKg <= static_cast<double>(level.threeStarsKg))
        return 3;
    if (massKg <= static_cast<double>(level.twoStarsKg))
        return 2;
    return 1;
}
