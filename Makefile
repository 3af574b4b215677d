# The two commands of the README: `make run` and `make test`.
BUILD_DIR := build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test test-sanitize test-libcxx bench package format clean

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

# Every test runs once; a browser or display test that failed runs once more, and a pass on
# that run is printed as such (scripts/run-ctest).
test: build
	@scripts/run-ctest $(BUILD_DIR) $(JOBS)
	@if [ -f ui/package.json ]; then cd ui && npm test --silent; fi

# The core, engine, facility and shell tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer in their own folder; any sanitizer report fails the run.
test-sanitize: deps
	@scripts/test-sanitize $(JOBS)

# The portable code (core, engine, facilities, shell, app) and its tests built with clang 19
# against LLVM's libc++, in build-libcxx/: like Apple's C++ library, it has no floating-point
# from_chars and keeps std::jthread experimental. Without the desktop backends, cpp-httplib
# and the package, which are Linux's own.
test-libcxx: deps
	@cmake --preset libcxx >/dev/null
	@cmake --build build-libcxx -j $(JOBS)
	@scripts/run-ctest build-libcxx $(JOBS) -LE package

bench: build
	@bench/run $(BUILD_DIR)

# The Debian package, in $(BUILD_DIR)/: sudo apt install ./$(BUILD_DIR)/zelk_<version>_<arch>.deb
package: build
	@cd $(BUILD_DIR) && cpack -G DEB

format:
	@git ls-files '*.cpp' '*.hpp' '*.mm' | xargs clang-format -i

clean:
	@rm -rf $(BUILD_DIR) build-sanitize build-libcxx
