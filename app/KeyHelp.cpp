// The key help's texts.
#include "app/KeyHelp.h"

// Holds the key help as constant tables, each paired with a count taken from its array, so adding
// a row needs no other edit here. Web builds swap single rows at compile time, which leaves the
// counts the same on both platforms.
const char* const kBannerLines[] = {
    "Vartok - Bridge Simulator 0.1",
#ifdef __EMSCRIPTEN__
    // In a web page (its console): the keys the page uses instead.
    "press Shift+[1..4] to save brigde, [1..4] to load",
#else
    "press Ctrl+[1..4] to save brigde, [1..4] to load",
#endif
    "press c to clear bridge",
    "press s to start/stop simulation, press t to start/stop train",
#ifdef __EMSCRIPTEN__
    "press escape to return to the editor",
#else
    "press escape to quit",
#endif
};
// Computed here because the header declares the array without a bound, so sizeof cannot measure it
// elsewhere.
const size_t kBannerLineCount = sizeof kBannerLines / sizeof kBannerLines[0];

// Fields go by position: keys, does, readme. The third may differ from the first, as in the redo
// row, since it must match the README cell.
const KeyHelp kEditorKeys[] = {
    {"left drag", "add a beam", "left-button drag"},
    {"right click", "delete", "right click"},
    {"middle drag", "move a joint", "middle-button drag"},
    {"c", "clear", "c"},
    {"Ctrl+Z", "undo", "Ctrl+Z"},
    {"Ctrl+Y", "redo", "Ctrl+Y, Ctrl+Shift+Z"},
    {"s", "simulate", "s"},
    {"t", "send the train", "t"},
#ifdef __EMSCRIPTEN__
    // In a web page the browser may take Ctrl+1..4 for its tabs.
    {"Shift+1-4", "save", "Shift+1 .. Shift+4"},
#else
    {"Ctrl+1-4", "save", "Ctrl+1 .. Ctrl+4"},
#endif
    {"1-4", "load a slot", "1 .. 4"},
    {"v", "stress view", "v"},
    {"w", "next train", "w"},
    {"k", "one line of keys", "k"},
    {"h", "hide this", "h"},
#ifdef __EMSCRIPTEN__
    {"Esc", "back to the editor", "Escape"},
#else
    {"Esc", "quit", "Escape, or closing the window"},
#endif
};
const size_t kEditorKeyCount = sizeof kEditorKeys / sizeof kEditorKeys[0];

const KeyHelp kSandboxCampaignKeys[] = {
    {"l", "campaign levels", "l"},
};
const size_t kSandboxCampaignKeyCount = sizeof kSandboxCampaignKeys / sizeof kSandboxCampaignKeys[0];

const KeyHelp kLevelKeys[] = {
    {"l", "levels", "l"},
    {"n", "next level", "n"},
    {"x", "sandbox", "x"},
};
const size_t kLevelKeyCount = sizeof kLevelKeys / sizeof kLevelKeys[0];

std::string keyHelpText(const KeyHelp& key)
{
    // The std::string comes first because two char pointers cannot be added; the clear row gives
    // "c: clear". Neither field may be null.
    return std::string(key.keys) + ": " + key.does;
}
