# The two commands of the README: `make run` and `make test`.
BUILD_DIR := build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test test-sanitize bench format clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake --preset default >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/app/zelk

# Every test runs once; a browser or display test that failed runs once more, and a pass on
# that run is printed as such (scripts/run-ctest).
test: build
	@scripts/run-ctest $(BUILD_DIR) $(JOBS)
	@if [ -f ui/package.json ]; then cd ui && npm test --silent; fi

# The core, engine, facility and shell tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer in their own folder; any sanitizer report fails the run.
test-sanitize: deps
	@scripts/test-sanitize $(JOBS)

bench: build
	@bench/run $(BUILD_DIR)

format:
	@git ls-files '*.cpp' '*.hpp' '*.mm' | xargs clang-format -i

clean:
	@rm -rf $(BUILD_DIR) build-sanitize
