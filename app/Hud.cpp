// The heads-up display's lines for each mode, made from the run's facts.
#include "app/Hud.h"

#include <cmath>
#include <cstdio>

#include "app/KeyHelp.h"
#include "app/Mode.h"
#include "mechanics/Limits.h"

// Turns one HudFacts snapshot into the display's tinted lines, and words the short notices.
// hudLines picks a builder by mode, editingLines up to Edit and simulationLines beyond it, and the
// builder appends to the HudLines it is handed, so the order of the pushes is the order on the
// screen. Both builders start with levelLines when a level is being played and share the small
// formatters. No state is kept between calls, so equal facts give equal lines.
const char* const kAnchorLabel = "deck anchor";

namespace {

// The pattern must take exactly one double; it arrives at run time, so a mismatch may not show
// when compiling. A result longer than 63 characters is cut, not overrun.
std::string format(const char* pattern, double a)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, a);
    return text;
}

// Whole percent, rounded down, so a beam is never shown at 100 % before it
// breaks.
std::string percent(double fraction)
{
    // Written as a negation so that NaN, which fails every comparison, also gives "0 %".
    if (!(fraction > 0.0))
        return "0 %";
    // 0.996 becomes 99.6 and is floored to 99; "%.0f" alone would round it to 100.
    return format("%.0f %%", std::floor(fraction * 100.0));
}

// The pattern carries both the precision and the unit: the run's clock shows one decimal, the
// moment of a failure two. A time that is not finite is shown as 0.
std::string seconds(double s, const char* pattern)
{
    return format(pattern, std::isfinite(s) ? s : 0.0);
}

// "U units, T t": the beams' total length and their mass in tonnes.
std::string materialAmount(const HudFacts& f)
{
    const double units = std::isfinite(f.materialUnits) ? f.materialUnits : 0.0;
    const double tonnes = units * kBeamMassPerLength / 1000.0;
    char text[96];
    std::snprintf(text, sizeof text, "%.1f units, %.1f t", units, tonnes);
    return text;
}

std::string beamName(int beam)
{
    return "beam " + std::to_string(beam);
}

// Needs failureBeam to be 0 or more, which both callers check first; otherwise the text would name
// "beam -1".
std::string firstFailure(const HudFacts& f)
{
    return beamName(f.failureBeam) + " at " + seconds(f.failureSeconds, "%.2f s") + ", " +
           (f.failureStretched ? "stretched" : "compressed");
}

// The mass that materialAmount prints in tonnes, here in kilograms and unrounded, for the
// comparison with the budget.
double massKg(const HudFacts& f)
{
    const double units = std::isfinite(f.materialUnits) ? f.materialUnits : 0.0;
    return units * kBeamMassPerLength;
}

bool overBudget(const HudFacts& f)
{
    // Exactly on budget is still within it. The comparison uses unrounded kilograms, so a budget
    // of 83400 and a mass of 83440 both read "83.4" and the line still says over budget.
    return !(massKg(f) <= static_cast<double>(f.level.budgetKg));
}

// The level's name, and its budget against the material, in the warning
// colour when over.
void levelLines(const HudFacts& f, HudLines& out)
{
    const LevelHud& l = f.level;
    out.status.push_back({"Level " + std::to_string(l.number) + ": " + l.name, HudGood});
    const bool over = overBudget(f);
    out.status.push_back({"Budget " + tonnesText(static_cast<double>(l.budgetKg)) + " t   Material " +
                              tonnesText(massKg(f)) + " t" + (over ? "   over budget" : ""),
                          over ? HudBad : HudPlain});
}

// The drawing takes only the first eight status lines, so the order of the pushes here is also
// their priority.
void editingLines(const HudFacts& f, HudLines& out)
{
    if (f.level.inLevel)
        levelLines(f, out);
    out.status.push_back({"Join the two deck anchors with a roadway, then test it with t", HudPlain});
    out.status.push_back({"The roadway runs level at the left deck anchor's height", HudPlain});
    out.status.push_back({"Beams " + std::to_string(f.beams) + "   Joints " + std::to_string(f.joints) +
                              "   Material " + materialAmount(f),
                          HudPlain});
    // Without two deck anchors there is nothing to join, so no roadway line is shown. Otherwise
    // exactly one of three appears: joined, begun from the left, or none.
    if (f.anchors) {
        if (f.roadwayJoined)
            out.status.push_back({"Roadway: joins the deck anchors", HudGood});
        else if (f.roadwayBeams > 0)
            out.status.push_back({"Roadway: " + std::to_string(f.roadwayBeams) +
                                      (f.roadwayBeams == 1 ? " beam" : " beams") +
                                      " from the left deck anchor, not yet to the right one",
                                  HudBad});
        else
            out.status.push_back({"Roadway: none yet from the left deck anchor", HudBad});
    }
    // A drag of length 0 still counts as one; -1 and NaN show nothing. The tint compares the raw
    // length, so an infinite drag prints 0.0 but is tinted bad. The 9 in the text is a literal and
    // has to follow kMaxBeamLength.
    if (f.dragLength >= 0.0)
        out.status.push_back({format("Drag: %.1f units of at most 9", std::isfinite(f.dragLength) ? f.dragLength : 0.0),
                              f.dragLength > kMaxBeamLength ? HudBad : HudPlain});
    if (f.stressShown)
        out.status.push_back({"Stress: each beam in the colour of its peak in the last test (v hides it)", HudState});
    if (f.recoveryOffered)
        out.status.push_back({"A bridge was kept when the game last ended: b brings it back", HudState});
    if (!f.trainName.empty() && !f.level.inLevel)
        out.status.push_back({"Train: " + f.trainName + "   w: next train", HudPlain});
    if (f.keysShort) {
        out.keys.push_back({"k: show the keys   h: hide this", HudKey});
    } else {
        // Two keys share a row; with an odd count the last stands alone, as five keys make rows of
        // 2, 2 and 1. The check on i + 1 keeps the read inside the table.
        for (size_t i = 0; i < kEditorKeyCount; i += 2) {
            std::string line = keyHelpText(kEditorKeys[i]);
            if (i + 1 < kEditorKeyCount)
                line += "   " + keyHelpText(kEditorKeys[i + 1]);
            out.keys.push_back({line, HudKey});
        }
        // The campaign's keys on a line of their own: in a level, or to open it.
        const KeyHelp* campaign = f.level.inLevel ? kLevelKeys : kSandboxCampaignKeys;
        // Has to be chosen by the same condition as the table above, or the loop could run past
        // the shorter one's end.
        const size_t campaignCount = f.level.inLevel ? kLevelKeyCount : kSandboxCampaignKeyCount;
        std::string line;
        for (size_t i = 0; i < campaignCount; ++i)
            line += (i ? "   " : "") + keyHelpText(campaign[i]);
        out.keys.push_back({line, HudKey});
    }
    // The list, when open, takes the centred panel; the labels would cross it.
    out.anchorLabels = !f.level.listOpen;
    // Only a request: in the editor the drawing also asks the stress view whether it has a failure
    // to ring.
    out.failureRing = f.stressShown;
    if (f.level.listOpen)
        out.verdict = f.level.list;
}

// "***", "**-", "*--": stars earned and still to earn.
std::string starMarks(int stars)
{
    // Two stars give "**-". The text stays three marks long whatever the count.
    std::string marks;
    for (int k = 1; k <= 3; ++k)
        marks += k <= stars ? '*' : '-';
    return marks;
}

// The verdict's line on the stars of a crossing in a level.
HudLine starsLine(const HudFacts& f)
{
    const LevelHud& l = f.level;
    if (l.stars > 0)
        return {"Stars: " + starMarks(l.stars) + "  (" + std::to_string(l.stars) + " of 3; two at " +
                    tonnesText(static_cast<double>(l.twoStarsKg)) + " t, three at " +
                    tonnesText(static_cast<double>(l.threeStarsKg)) + " t)",
                HudGood};
    // Reached with no star earned: a broken beam is named as the cause first, and a clean crossing
    // can then only have missed its star through the budget.
    if (!l.crossed)
        return {"No star: a beam broke", HudBad};
    return {"Over budget: no star (budget " + tonnesText(static_cast<double>(l.budgetKg)) + " t)", HudBad};
}

void simulationLines(const HudFacts& f, HudLines& out)
{
    if (f.level.inLevel)
        levelLines(f, out);
    const bool train = f.mode == TrainRun;
    // A wreck at rest outranks braking, so a train with both flags set reads "Train wrecked".
    std::string title = train ? (f.trainAtRest ? "Train wrecked" : f.trainBraking ? "Train braking" : "Train running")
                              : "Simulating";
    out.status.push_back({std::string(f.replay ? "Replay: " : "") + title + "   " +
                              seconds(f.simulatedSeconds, "%.1f s") + "   seed " +
                              std::to_string(f.seed),
                          HudPlain});
    // Both flags share one line: "Paused", "Slow motion: a quarter of real time", or "Paused, slow
    // motion" when both hold.
    if (f.paused || f.slowMotion) {
        std::string state = f.paused ? "Paused" : "";
        if (f.slowMotion)
            state += f.paused ? ", slow motion" : "Slow motion: a quarter of real time";
        out.status.push_back({state, HudState});
    }
    if (f.nearestBeam >= 0)
        out.status.push_back({"Nearest to breaking: " + percent(f.nearestOfLimit) +
                                  " of its limit (" + beamName(f.nearestBeam) + ")",
                              HudPlain});
    else
        out.status.push_back({"Nearest to breaking: no beam left", HudPlain});
    out.status.push_back({"Broken beams: " + std::to_string(f.brokenBeams),
                          f.brokenBeams > 0 ? HudBad : HudPlain});
    // With a train sent, the verdict panel tells the first failure.
    if (f.failureBeam >= 0 && !f.trainSent)
        out.status.push_back({"First failure: " + firstFailure(f), HudBad});

    // The first choice is made a std::string because two character pointers cannot be added; the
    // key lines below do the same.
    out.keys.push_back({std::string(f.paused ? "space: resume   .: one step" : "space: pause") +
                            (f.slowMotion ? "   m: real time" : "   m: slow motion"),
                        HudKey});
    out.keys.push_back({std::string(train ? "s or t: stop the train" : "s: editor   t: send the train") +
                            "   r: replay   h: hide",
                        HudKey});

    // With a verdict, how to repeat the run without a window.
    if (!f.repeatCommand.empty() && f.trainSent && (f.failureBeam >= 0 || f.trainFinished || f.trainPastDeck))
        out.status.push_back({"The same run: " + f.repeatCommand, HudPlain});

    out.failureRing = f.failureBeam >= 0;
    const char* back = train ? "Press s to stop the train, s again to return to the editor"
                             : "Press s to return to the editor";
    // Failure is tested before crossing, so a train that gets over after a beam broke still ends
    // in "The bridge failed".
    if (f.trainSent && f.failureBeam >= 0) {
        out.verdict = {
            {"The bridge failed", HudBad},
            {"First failure: " + firstFailure(f) + " (ringed)", HudPlain},
        };
        out.verdict.push_back({std::string(back) + ", r to replay", HudKey});
    } else if (f.trainFinished || (f.trainSent && f.trainPastDeck)) {
        std::string peak = "Peak strain: " + percent(f.peakOfLimit) + " of the limit";
        if (f.peakBeam >= 0)
            peak += " (" + beamName(f.peakBeam) + ")";
        out.verdict = {
            {"The train crossed!", HudGood},
            {peak, HudPlain},
            {"Material: " + std::to_string(f.beams) + " beams, " + materialAmount(f), HudPlain},
        };
        out.verdict.push_back({std::string(back) + ", t to send the train again, r to replay", HudKey});
        // stars is -1 until a crossing in this level has been rated, and starsLine expects 0 or
        // more.
        if (f.level.inLevel && f.level.stars >= 0) {
            // Goes in second place, above the peak strain. The title has to stay first: the
            // drawing gives the first line the title font and takes the panel's border colour from
            // it.
            out.verdict.insert(out.verdict.begin() + 1, starsLine(f));
            out.verdict.push_back({"n: next level   l: levels", HudKey});
        }
    }
}

// Lower case, for use inside a sentence; notices that begin with the slot write "Slot" themselves.
std::string slotName(int slot)
{
    return "slot " + std::to_string(slot);
}

}  // namespace

HudLines hudLines(const HudFacts& facts)
{
    HudLines out;
    // Relies on the order of the Mode values: a mode added after Edit gets the simulation's lines.
    // drawHud splits the modes by the same comparison.
    if (facts.mode <= Edit)
        editingLines(facts, out);
    else
        simulationLines(facts, out);
    return out;
}

float noticeAlpha(uint32_t ageMs, bool error)
{
    const uint32_t showMs = error ? kErrorShowMs : kNoticeShowMs;
    const uint32_t fadeMs = error ? kErrorFadeMs : kNoticeFadeMs;
    // Returning here first also keeps the unsigned subtraction below from wrapping round.
    if (ageMs <= showMs)
        return 1.0f;
    if (ageMs >= showMs + fadeMs)
        return 0.0f;
    // A plain notice aged 1750 ms is 250 into its 500 ms fade, giving 0.5; an error aged 4250 ms
    // is 250 into 1000, giving 0.75.
    return 1.0f - static_cast<float>(ageMs - showMs) / static_cast<float>(fadeMs);
}

std::string tooLongNotice(double length)
{
    return format("Too long: %.1f units, a beam is at most 9", std::isfinite(length) ? length : 0.0);
}

const char* const kMoveOntoJointNotice = "Not moved: another joint stands there";
const char* const kMoveTooLongNotice = "Not moved: a beam would be longer than 9 units";
const char* const kNothingToUndoNotice = "Nothing to undo";
const char* const kNothingToRedoNotice = "Nothing to redo";

std::string prunedNotice(int count)
{
    return std::to_string(count) + (count == 1 ? " beam" : " beams") +
           " fell away: not connected to a support or anchor";
}

std::string savedNotice(int slot)
{
    return "Saved to " + slotName(slot);
}

// An empty reason leaves out the colon too, so the text ends at "failed".
std::string saveFailedNotice(int slot, const std::string& reason)
{
    std::string text = "Save to " + slotName(slot) + " failed";
    if (!reason.empty())
        text += ": " + reason;
    return text;
}

std::string loadedNotice(int slot)
{
    return "Loaded " + slotName(slot);
}

std::string emptySlotNotice(int slot)
{
    return "Slot " + std::to_string(slot) + " is empty";
}

// Gives the number alone; callers add the " t". 83449 kg reads "83.4", and a mass that is not
// finite reads "0.0".
std::string tonnesText(double kg)
{
    return format("%.1f", std::isfinite(kg) ? kg / 1000.0 : 0.0);
}

const char* const kNoRoadwayNotice = "No roadway joins the deck anchors: the train cannot start";
const char* const kRecoveredNotice = "The kept bridge is back";
const char* const kNoRecoveryNotice = "The kept bridge could not be read";

std::string trainChosenNotice(const std::string& name)
{
    return "Train: " + name;
}

std::string damagedSlotNotice(int slot)
{
    return "Slot " + std::to_string(slot) + " is damaged: nothing loaded";
}

// why must not be null, as it is appended in both cases. With "Loaded slot 2" and "out of memory"
// the result is "Loaded slot 2: it cannot be undone, out of memory".
std::string lostChangeNotice(const std::string& said, const char* why)
{
    if (said.empty())
        return std::string("This change cannot be undone: ") + why;
    return said + ": it cannot be undone, " + why;
}

const char* const kCannotUndoNotice = "The last change cannot be undone";
const char* const kOutOfMemoryNotice = "Out of memory: the last action stopped part way";

// Expects a reason that is not empty: unlike saveFailedNotice, it writes the colon regardless.
std::string unreadableSlotNotice(int slot, const std::string& reason)
{
    return "Load from slot " + std::to_string(slot) + " failed: " + reason;
}
