# Tessaly: one entry point for set-up, build, run and test on Debian 12.
BUILD        ?= build
BUILD_ASAN   ?= build-asan
BUILD_FUZZ   ?= build-fuzz
JOBS         ?= $(shell nproc)
FUZZ_SECONDS ?= 60
ARGS         ?=
SUDO         := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

DEPS := cmake make g++ pkg-config libgtest-dev libgmock-dev googletest libbenchmark-dev \
        qt6-base-dev qt6-base-dev-tools libgl-dev clang libclang-rt-14-dev iproute2 \
        xvfb xauth fonts-wqy-microhei

.PHONY: deps build run check test-sanitize fuzz test demo clean

deps:
	@if dpkg -s $(DEPS) >/dev/null 2>&1; then echo "build dependencies present"; else \
	  $(SUDO) apt-get update && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y --no-install-recommends $(DEPS); fi

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/ui/tessaly $(ARGS)

# The ordinary test suite (unit, lab and GUI tests).
check: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	cmake -S . -B $(BUILD_ASAN) -DCMAKE_BUILD_TYPE=Debug -DTESSALY_SANITIZE=ON
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	ctest --test-dir $(BUILD_ASAN) --output-on-failure -j $(JOBS)

# Every fuzz target under libFuzzer for FUZZ_SECONDS each, from its seed corpus.
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALY_FUZZ=ON
	cmake --build $(BUILD_FUZZ) -j $(JOBS)
	tools/run_fuzzers.sh $(BUILD_FUZZ) $(FUZZ_SECONDS)

# Everything: the README's test command and what CI runs.
test: check test-sanitize fuzz

# The tool on your display against simulated cameras in a private network lab (needs root;
# tools/demo.sh says so). ARGS=SERIAL opens it in targeted mode on that camera.
demo: build
	$(SUDO) env DISPLAY="$(DISPLAY)" XAUTHORITY="$(or $(XAUTHORITY),$(HOME)/.Xauthority)" tools/demo.sh $(BUILD) $(ARGS)

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_FUZZ)
