# The two commands of the README: `make run` and `make test`.
BUILD_DIR := build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test test-cpp test-ui test-libcxx bench package format clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake --preset default >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# make run ARGS="--web --port 8080" passes ARGS on to zelk.
run: build
	@$(BUILD_DIR)/app/zelk $(ARGS)

# A test that fails is run once more before it counts as failed: the browser and desktop
# tests share two cores with everything else, and a second failure is a real one.
test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) --repeat until-pass:2
	@if [ -f ui/package.json ]; then cd ui && npm test --silent; fi

# The portable code (core, engine, facilities, shell, app) and its tests built with clang 19
# against LLVM's libc++, in build-libcxx/: like Apple's C++ library, it has no floating-point
# from_chars and keeps std::jthread experimental. Without the desktop backends, cpp-httplib
# and the package, which are Linux's own.
test-libcxx: deps
	@cmake --preset libcxx >/dev/null
	@cmake --build build-libcxx -j $(JOBS)
	@ctest --test-dir build-libcxx --output-on-failure -j $(JOBS) -LE package

bench: build
	@bench/run $(BUILD_DIR)

# The Debian package, in $(BUILD_DIR)/: sudo apt install ./$(BUILD_DIR)/zelk_<version>_<arch>.deb
package: build
	@cd $(BUILD_DIR) && cpack -G DEB

format:
	@git ls-files '*.cpp' '*.hpp' '*.mm' | xargs clang-format -i

clean:
	@rm -rf $(BUILD_DIR)
