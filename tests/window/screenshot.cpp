// Remakes screenshots of the game: starts it under a private Xvfb in a
// temporary copy of data/, replays a short script of input and saves PNGs.
//
//   vartok_screenshot [-g game] [-d sourceDir] [-f scriptFile] [-e commands] [-o] [-- gameArgs...]
//
// -o prints what the game wrote to standard output after the script; what it
// wrote to standard error is always printed.
//
// Commands, separated by newlines or ';' ('#' starts a comment):
//   move x y              pointer to window pixel (x, y)
//   drag x1 y1 x2 y2      left-button drag
//   click [x y]           left click (at the pointer when no position is given)
//   rclick [x y]          right click
//   press n / release n   mouse button n down / up
//   key k / ctrlkey k     a key by X keysym name (s, t, 1, Escape), alone or with Ctrl
//   keydown k / keyup k   a key held down / let go (Shift_L, Control_L, a key during a drag)
//   wait ms               sleep
//   copy from to          copy a file into the game's working directory
//   link target name      make name in the game's working directory a symbolic link to target
//   folder name           make a folder in the game's working directory
//   shot file.png         save the window
// After the script the game is asked to quit with Escape. For example:
//   vartok_screenshot -e 'move 400 300; drag 200 350 300 300; wait 100; shot edit.png'
// Relative paths (shot, copy's source) are taken from the current directory,
// copy's target from the game's working directory.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "window/GameHarness.h"

using harness::GameProcess;

namespace {

const int kQuitTimeoutMs = 10000;

struct Player {
    GameProcess* game;
    int pointerX = 0;  // last pointer position, window pixels
    int pointerY = 0;

    bool moveTo(int x, int y) {
        pointerX = x;
        pointerY = y;
        return game->movePointer(x, y);
    }
    bool clickAt(const std::vector<std::string>& words, int button);
    bool run(const std::string& line);
};

void usage() {
    fprintf(stderr,
            "usage: vartok_screenshot [-g game] [-d sourceDir] [-f scriptFile] [-e commands] [-o] "
            "[-- gameArgs...]\n");
}

std::vector<std::string> splitWords(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
}

int number(const std::string& text) { return atoi(text.c_str()); }

bool Player::clickAt(const std::vector<std::string>& words, int button) {
    if (words.size() == 3 && !moveTo(number(words[1]), number(words[2]))) return false;
    return game->click(pointerX, pointerY, button);
}

bool Player::run(const std::string& line) {
    std::vector<std::string> w = splitWords(line.substr(0, line.find('#')));
    if (w.empty()) return true;
    const std::string& op = w[0];
    size_t n = w.size();
    if (op == "move" && n == 3) return moveTo(number(w[1]), number(w[2]));
    if (op == "drag" && n == 5) {
        pointerX = number(w[3]);
        pointerY = number(w[4]);
        return game->drag(number(w[1]), number(w[2]), pointerX, pointerY);
    }
    if (op == "click" && (n == 1 || n == 3)) return clickAt(w, 1);
    if (op == "rclick" && (n == 1 || n == 3)) return clickAt(w, 3);
    if (op == "press" && n == 2) return game->pressButton(number(w[1]));
    if (op == "release" && n == 2) return game->releaseButton(number(w[1]));
    if ((op == "key" || op == "ctrlkey" || op == "keydown" || op == "keyup") && n == 2) {
        KeySym sym = XStringToKeysym(w[1].c_str());
        if (sym == NoSymbol) {
            fprintf(stderr, "unknown key name '%s'\n", w[1].c_str());
            return false;
        }
        if (op == "keydown") return game->keyDown(sym);
        if (op == "keyup") return game->keyUp(sym);
        return op == "key" ? game->key(sym) : game->keyWithCtrl(sym);
    }
    if (op == "wait" && n == 2) {
        harness::sleepMs(number(w[1]));
        return true;
    }
    if (op == "copy" && n == 3) {
        std::ifstream in(w[1], std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return in && game->writeFile(w[2], content.str());
    }
    if (op == "link" && n == 3) {
        if (symlink(w[1].c_str(), game->path(w[2]).c_str()) == 0) return true;
        game->error = std::string("symlink: ") + strerror(errno);
        return false;
    }
    if (op == "folder" && n == 2) {
        if (mkdir(game->path(w[1]).c_str(), 0755) == 0) return true;
        game->error = std::string("mkdir: ") + strerror(errno);
        return false;
    }
    if (op == "shot" && n == 2) {
        bool saved = game->saveScreenshot(w[1]);
        if (saved) printf("saved %s\n", w[1].c_str());
        return saved;
    }
    fprintf(stderr, "bad command '%s'\n", line.c_str());
    return false;
}

// Splits a script into commands at newlines and semicolons; a '#' comment
// runs to the end of its line, semicolons included.
std::vector<std::string> commands(const std::string& script) {
    std::vector<std::string> list;
    std::string current;
    bool inComment = false;
    for (char c : script) {
        if (c == '\n' || (c == ';' && !inComment)) {
            list.push_back(current);
            current.clear();
            inComment = false;
        } else {
            inComment = inComment || c == '#';
            current += c;
        }
    }
    list.push_back(current);
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    std::string script;
    std::vector<std::string> gameArgs;
    bool printOut = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--") {
            gameArgs.assign(argv + i + 1, argv + argc);
            break;
        } else if (arg == "-g" && hasValue) {
            harness::config().gamePath = argv[++i];
        } else if (arg == "-d" && hasValue) {
            harness::config().sourceDir = argv[++i];
        } else if (arg == "-e" && hasValue) {
            script += std::string(argv[++i]) + "\n";
        } else if (arg == "-o") {
            printOut = true;
        } else if (arg == "-f" && hasValue) {
            std::ifstream in(argv[++i]);
            if (!in) {
                fprintf(stderr, "cannot read %s\n", argv[i]);
                return 1;
            }
            std::ostringstream text;
            text << in.rdbuf();
            script += text.str() + "\n";
        } else {
            usage();
            return 1;
        }
    }

    GameProcess game;
    if (!game.ready() || !game.startWindowed(gameArgs)) {
        fprintf(stderr, "the game did not start: %s\n", game.report().c_str());
        return 1;
    }
    Player player = {&game};
    bool ok = true;
    for (const std::string& line : commands(script)) {
        if (!player.run(line)) {
            fprintf(stderr, "failed: %s%s%s\n", line.c_str(), game.error.empty() ? "" : ": ",
                    game.error.c_str());
            ok = false;
            break;
        }
    }
    if (game.running()) {
        game.key(XK_Escape);
        game.waitForExit(kQuitTimeoutMs);
    }
    if (printOut) fputs(game.out().c_str(), stdout);
    fputs(game.err().c_str(), stderr);
    return ok ? 0 : 1;
}
