// Vartok - Bridge Simulator: entry point.
#include <cstdlib>
#include <ctime>

#include "app/Application.h"
#include "app/CommandLine.h"
#include "effects/SceneLook.h"
#include "files/SafeWrite.h"
#include "mechanics/World.h"

int main(int argc, char** argv)
{
    const char* bridgeFile = nullptr;
    const char* trainFile = nullptr;
    int fullScreen = 0;
    parseCommandLine(argc, argv, bridgeFile, trainFile, fullScreen);
    // A save past the file size limit fails with its reason; the game plays on.
    failWritesPastTheSizeLimit();

    // The only seeding: every random draw of the effects comes from rand().
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    // Building the World builds its Train and smoke system, which loads the
    // smoke image: a missing one ends the process here, before any window.
    World* world = new World;
#ifdef __EMSCRIPTEN__
    // In a web page the game runs on after main's frame is gone.
    static Application application;
#else
    Application application;
#endif
    application.world = world;
    application.run(look::kWindowWidth, look::kWindowHeight, fullScreen, bridgeFile, trainFile);
    delete world;
    return 0;
}
