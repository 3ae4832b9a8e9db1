# Vartok - Bridge Simulator: the two commands are `make run` and `make test`.
# Both install the Debian packages they need when missing, then build with
# CMake out of source: make run the game alone in build-game/, make test
# everything in build/.

BUILD_DIR  ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
ARGS       ?=

# The SDL 1.2 library: SDL=compat (sdl12-compat over SDL2) or SDL=classic
# (the classic SDL 1.2). Both are tested. Installing one removes the other;
# without SDL= the one installed stays (compat when there is none). Both give
# libSDL-1.2.so.0, so a build tree needs no new configuration after a switch.
SDL ?= $(shell dpkg-query -W -f='$${Status}' libsdl1.2-dev 2>/dev/null | grep -q 'install ok installed' && echo classic || echo compat)
SDL_PACKAGE_compat  = libsdl1.2-compat-dev
SDL_PACKAGE_classic = libsdl1.2-dev
SDL_PACKAGE = $(SDL_PACKAGE_$(SDL))
ifeq ($(SDL_PACKAGE),)
$(error SDL must be compat or classic, not '$(SDL)')
endif

# The packages, one a line, for a minimal Debian 12. GAME_PACKAGES build and
# run the game and vartok-sim: make deps, make build, make run and make
# install need no more. TEST_PACKAGES are what the tests, the sanitizer and
# fuzz trees and the tools add: make check and make test install both sets.
GAME_PACKAGES = \
  g++ \
  cmake \
  make \
  pkg-config \
  $(SDL_PACKAGE) \
  libgl-dev \
  libsdl-ttf2.0-dev \
  libfontconfig-dev \
  fonts-dejavu-core \
  nlohmann-json3-dev

TEST_PACKAGES = \
  libegl-dev \
  libegl1 \
  libegl-mesa0 \
  libgtest-dev \
  libbenchmark-dev \
  xvfb \
  xauth \
  libx11-dev \
  libxtst-dev \
  clang \
  libclang-rt-14-dev \
  libexpat1-dev \
  locales \
  libpng-dev \
  libstb-dev \
  appstream

PACKAGES = $(GAME_PACKAGES) $(TEST_PACKAGES)

# The web build's packages, a set of their own (make deps-web): neither make
# deps nor make test installs them.
WEB_PACKAGES = \
  emscripten \
  nodejs \
  chromium \
  libstb-dev \
  fonts-dejavu-core

.PHONY: deps-web web-sim web serve-web test-web bench-web all list-game-packages list-test-packages deps test-deps build full-build run test check bench clean install package asan-build fuzz-build fuzz

all: build

# Installs whatever of the packages in $(1) is missing (apt-get update once,
# then install); not as root, it prints the command and stops.
define install_missing
	@missing=""; \
	for p in $(1); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed$$' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" -ne 0 ]; then \
	    echo "Vartok needs these Debian packages:$$missing"; \
	    echo "Install them with:"; \
	    echo "  sudo apt-get update && sudo apt-get install -y$$missing"; \
	    echo "then run make again."; \
	    exit 1; \
	  fi; \
	  echo "Installing:$$missing"; \
	  export DEBIAN_FRONTEND=noninteractive; \
	  apt-get update && apt-get install -y --no-install-recommends $$missing || exit 1; \
	fi
endef

# The two sets, one package a line (tools/fresh-check.sh reads them).
list-game-packages:
	@for p in $(GAME_PACKAGES); do echo $$p; done

list-test-packages:
	@for p in $(TEST_PACKAGES); do echo $$p; done

# The game's packages only; test-deps adds the tests' packages.
deps:
	$(call install_missing,$(GAME_PACKAGES))

test-deps:
	$(call install_missing,$(PACKAGES))

deps-web:
	$(call install_missing,$(WEB_PACKAGES) nlohmann-json3-dev cmake make)

# The model and vartok-sim built to WebAssembly in $(WEB_SIM_DIR); run it
# under node: node $(WEB_SIM_DIR)/vartok-sim.js <options of vartok-sim>.
WEB_SIM_DIR ?= build-web-sim
EMSCRIPTEN_ENV = EMSDK_PYTHON=/usr/bin/python3 NODE_PATH=/usr/share/nodejs
web-sim: deps-web
	$(EMSCRIPTEN_ENV) emcmake cmake -S . -B $(WEB_SIM_DIR) -DCMAKE_BUILD_TYPE=Release
	$(EMSCRIPTEN_ENV) cmake --build $(WEB_SIM_DIR) --target vartok-sim -j $(JOBS)

# The game in a web page, built in $(WEB_DIR): the site is $(WEB_DIR)/site
# (index.html, vartok.js, vartok.wasm, vartok.data), for any static web
# server. make serve-web serves it on http://localhost:$(PORT)/.
WEB_DIR ?= build-web
PORT ?= 8000
web: deps-web
	$(EMSCRIPTEN_ENV) emcmake cmake -S . -B $(WEB_DIR) -DCMAKE_BUILD_TYPE=Release
	$(EMSCRIPTEN_ENV) cmake --build $(WEB_DIR) --target vartok -j $(JOBS)

serve-web: web
	@echo "Vartok in a browser: http://localhost:$(PORT)/ (Ctrl+C stops the server)"
	python3 -m http.server $(PORT) --bind 127.0.0.1 --directory $(WEB_DIR)/site

# The web build against the desktop's: vartok-sim native and in WebAssembly
# (tests/web/compare_sim.sh), then the page in headless Chromium against the
# desktop game under Xvfb and vartok-sim (tests/web/browser_test.py; its
# frames and their differences are kept in $(WEB_DIR)/browser-test). Needs the
# tests' packages for the desktop side and the web build's.
test-web: deps-web test-deps $(BUILD_DIR)/CMakeCache.txt
	$(MAKE) --no-print-directory web web-sim
	cmake --build $(BUILD_DIR) --target vartok vartok-sim vartok_screenshot -j $(JOBS)
	sh tests/web/compare_sim.sh $(BUILD_DIR)/vartok-sim $(WEB_SIM_DIR)/vartok-sim.js
	python3 tests/web/browser_test.py --self-test
	python3 tests/web/browser_test.py --site $(WEB_DIR)/site --build $(BUILD_DIR) --out $(WEB_DIR)/browser-test
	python3 tests/web/page_keeps_test.py --site $(WEB_DIR)/site

# The page's passes per second with generated bridges of 2,000 and 50,000
# beams, in the editor and in the simulation (a figure, not a test).
bench-web: deps-web
	$(MAKE) --no-print-directory web
	python3 tests/web/browser_test.py --rate --site $(WEB_DIR)/site

# The game's tree: configured without the tests, it builds the game and
# vartok-sim only. make run, make install and make package use it.
GAME_DIR ?= build-game

$(GAME_DIR)/CMakeCache.txt:
	cmake -S . -B $(GAME_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DVARTOK_TESTS=OFF

build: deps $(GAME_DIR)/CMakeCache.txt
	cmake --build $(GAME_DIR) -j $(JOBS)

# The full tree: the game, vartok-sim and every test (make check, make test).
$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

full-build: test-deps $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The game reads data/ relative to the working directory: run it from here.
run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "No display: DISPLAY and WAYLAND_DISPLAY are unset, so the game window would be invisible."; \
	  echo "Run it from a desktop session, or under a virtual X server: xvfb-run make run"; \
	  exit 1; \
	fi
	./$(GAME_DIR)/vartok $(ARGS)

# The everyday loop: the unit and vartok-sim tests of the plain tree only
# (no window, install, sanitizer or fuzz runs). make test is the full gate.
check: full-build
	cd $(BUILD_DIR) && ctest -L '^(unit|sim)$$' --output-on-failure -j $(JOBS)

# The plain tree first, then the unit tests under AddressSanitizer and
# UndefinedBehaviorSanitizer (any report fails), then every fuzz target over
# its seed corpus for a few seconds (VARTOK_FUZZ_TEST_SECONDS in that tree).
# The last lines say whether any test of the three runs was skipped.
test: full-build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory asan-build
	cd $(ASAN_DIR) && $(SANITIZER_ENV) ctest -L unit --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory fuzz-build
	cd $(FUZZ_DIR) && ctest -L fuzz --output-on-failure -j $(JOBS)
	@skipped=$$(for tree in $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR); do \
	  awk -v tree=$$tree '/: Skipped$$/ { getline why } \
	    /^\[  SKIPPED \] .* \([0-9]+ ms\)$$/ { sub(/ \([0-9]+ ms\)$$/, ""); print "  " tree ": " substr($$0, 14) ": " why; why = "" }' \
	    $$tree/Testing/Temporary/LastTest.log; \
	done); \
	if [ -n "$$skipped" ]; then \
	  echo "All tests passed, but these were skipped:"; \
	  echo "$$skipped"; \
	else \
	  echo "All tests passed in $(BUILD_DIR), $(ASAN_DIR) and $(FUZZ_DIR); none was skipped."; \
	fi

# The sanitizer tree: the unit tests only (no window tests), built with g++.
ASAN_DIR ?= build-asan
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
                UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
                LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp

$(ASAN_DIR)/CMakeCache.txt:
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DVARTOK_SANITIZE=ON -DVARTOK_WINDOW_TESTS=OFF

asan-build: test-deps $(ASAN_DIR)/CMakeCache.txt
	$(SANITIZER_ENV) cmake --build $(ASAN_DIR) --target vartok_unit_tests -j $(JOBS)

# The fuzz tree (clang, libFuzzer). make fuzz runs every target side by side
# for FUZZ_SECONDS, keeps the inputs it found in $(FUZZ_DIR)/tests/fuzz/grown
# and prints any new crashing input.
FUZZ_DIR     ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= bridge train masked_image level

$(FUZZ_DIR)/CMakeCache.txt:
	cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DVARTOK_FUZZ=ON -DVARTOK_WINDOW_TESTS=OFF

fuzz-build: test-deps $(FUZZ_DIR)/CMakeCache.txt
	cmake --build $(FUZZ_DIR) --target fuzzers -j $(JOBS)

fuzz: fuzz-build
	sh tests/fuzz/run_fuzz.sh --keep $(FUZZ_SECONDS) $(FUZZ_DIR) $(FUZZ_TARGETS)

# Installs the game under PREFIX (the launcher on PREFIX/bin); DESTDIR stages
# the tree for a package: make install PREFIX=/usr DESTDIR=/tmp/stage
install: PREFIX ?= /usr/local
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(GAME_DIR) --prefix "$(PREFIX)"

# The Debian package of the game's tree: $(GAME_DIR)/vartok_<version>_<arch>.deb
# (install it with: sudo apt-get install ./$(GAME_DIR)/vartok_*.deb).
package: build
	cd $(GAME_DIR) && cpack -G DEB

# Benchmarks build in a Release tree of their own, beside the test build.
BENCH_DIR ?= build-bench
bench: test-deps
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DVARTOK_BENCH=ON -DVARTOK_TESTS=OFF
	cmake --build $(BENCH_DIR) -j $(JOBS)
	cmake --build $(BENCH_DIR) --target run_benchmarks

clean:
	rm -rf $(WEB_DIR) $(WEB_SIM_DIR) $(GAME_DIR) $(BUILD_DIR) $(BENCH_DIR) $(ASAN_DIR) $(FUZZ_DIR)
