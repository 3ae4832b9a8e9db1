# Vartok - Bridge Simulator: the two commands are `make run` and `make test`.
# Both install the Debian packages they need when missing, then build with
# CMake out of source in build/.

BUILD_DIR  ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
ARGS       ?=

PACKAGES = g++ cmake make pkg-config libsdl1.2-compat-dev libgl-dev \
           libgtest-dev libbenchmark-dev xvfb xauth libx11-dev libxtst-dev

.PHONY: all deps build run test bench clean install

all: build

# Installs whatever of PACKAGES is missing (apt-get update once, then install).
deps:
	@missing=""; \
	for p in $(PACKAGES); do \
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

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: deps $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The game reads data/ relative to the working directory: run it from here.
run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "No display: DISPLAY and WAYLAND_DISPLAY are unset, so the game window would be invisible."; \
	  echo "Run it from a desktop session, or under a virtual X server: xvfb-run make run"; \
	  exit 1; \
	fi
	./$(BUILD_DIR)/vartok $(ARGS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# Installs the game under PREFIX (the launcher on PREFIX/bin); DESTDIR stages
# the tree for a package: make install PREFIX=/usr DESTDIR=/tmp/stage
install: PREFIX ?= /usr/local
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# Benchmarks build in a Release tree of their own, beside the test build.
BENCH_DIR ?= build-bench
bench: deps
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DVARTOK_BENCH=ON -DVARTOK_TESTS=OFF
	cmake --build $(BENCH_DIR) -j $(JOBS)
	cmake --build $(BENCH_DIR) --target run_benchmarks

clean:
	rm -rf $(BUILD_DIR) $(BENCH_DIR)
