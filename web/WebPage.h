// The game in a web page (the web build only): the files the player keeps,
// in the browser's IndexedDB, and the main loop handed to the browser.
#pragma once

struct Application;

// Links the kept files of data/ (the slots, the kept bridge, the progress)
// into the IndexedDB folder that the page mounted and filled before main,
// runs the start-up, then hands the passes to the browser, one a frame.
// Never returns to its caller (the page then runs the game): what main made
// for the game must outlive main's frame. After each pass the page's
// window.vartok holds the game's figures, and a kept file that changed is
// written back to IndexedDB.
void runInPage(Application& app, int width, int height, int fullScreen, const char* bridgeFile,
               const char* trainFile);

// The page's Escape: back to the editor from a simulation, a train run or the
// level list (the page has no quitting).
void backToEditor(Application& app);
