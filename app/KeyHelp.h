// The key help, defined once: the lines the game prints at start-up, and each
// key the display names with what it does there and the row of README's key
// table that tells it in full (a test holds the three together).
#pragma once

#include <cstddef>
#include <string>

// The start-up banner on standard output, a line each.
extern const char* const kBannerLines[];
extern const size_t kBannerLineCount;

// One key the display names.
struct KeyHelp {
    const char* keys;    // as the display names them: "left drag", "Ctrl+Z"
    const char* does;    // what the display says it does
    const char* readme;  // the first cell of its row in README's key table
};

// The editor's keys, shown two to a line.
extern const KeyHelp kEditorKeys[];
extern const size_t kEditorKeyCount;

// "keys: does", as the display shows one key.
std::string keyHelpText(const KeyHelp& key);

// The campaign's keys: in the sandbox the one that opens it, in a level
// those that go on and leave.
extern const KeyHelp kSandboxCampaignKeys[];
extern const size_t kSandboxCampaignKeyCount;
extern const KeyHelp kLevelKeys[];
extern const size_t kLevelKeyCount;
