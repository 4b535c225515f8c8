# Two entry points: `make run` and `make test`. Both install what is missing first.
BUILD      ?= build
FUZZ_BUILD ?= build-fuzz
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
# Test programs run at once by the sanitizer builds, which are slow and large.
SANITIZE_JOBS ?= 4
JOBS       ?= $(shell nproc)
# Seconds each fuzz target runs during `make test`.
FUZZ_SECONDS ?= 20

export QT_QPA_PLATFORM ?= offscreen

.PHONY: all setup configure build run test unit-test fuzz bench clean format sanitize sanitize-address sanitize-thread

all: build

setup:
	@bash scripts/setup

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVANI_WERROR=ON >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@QT_QPA_PLATFORM= $(BUILD)/src/tovani

# Fuzz targets first (their own clang build with sanitizers), then every other test.
test: build fuzz
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

fuzz: setup
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DTOVANI_FUZZ=ON \
	  -DTOVANI_UI=OFF -DTOVANI_WERROR=OFF -DTOVANI_FUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@ctest --test-dir $(FUZZ_BUILD) --output-on-failure -j $(JOBS)

# Every test under the sanitizers, in clang builds of their own (not part of
# `make test`): AddressSanitizer with UndefinedBehaviorSanitizer, then
# ThreadSanitizer. Library leaks and races that are not the project's are
# suppressed in tests/leak_suppressions and tests/thread_suppressions.
sanitize: sanitize-address sanitize-thread

sanitize-address: setup
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DTOVANI_SANITIZE=ON -DTOVANI_BENCH=OFF >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(SANITIZE_JOBS)

sanitize-thread: setup
	@cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DTOVANI_SANITIZE=thread -DTOVANI_BENCH=OFF >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS)
	@ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(SANITIZE_JOBS)

bench: build
	@for b in $(BUILD)/bench/*/bench_*; do [ -x "$$b" ] && "$$b"; done

format:
	@find core toolkit src tests bench fuzz -name '*.[ch]pp' | xargs clang-format -i

clean:
	@rm -rf $(BUILD) $(FUZZ_BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
