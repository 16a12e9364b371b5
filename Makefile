# Tessaly: one entry point for set-up, build, run, test and the package on Debian 12.
# Where make itself is not installed, ./make.sh installs it and runs the same targets.
BUILD        ?= build
BUILD_ASAN   ?= build-asan
BUILD_TSAN   ?= build-tsan
BUILD_FUZZ   ?= build-fuzz
JOBS         ?= $(shell nproc)
FUZZ_SECONDS ?= 60
FUZZ_JOBS    ?= $(JOBS)
ARGS         ?=
SUDO         := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# Building and testing; then the package: CPack finds the programs with file and their
# libraries' packages with dpkg-shlibdeps (dpkg-dev), and the package is checked with lintian,
# desktop-file-validate (desktop-file-utils) and appstreamcli (appstream). The window's Chinese
# texts of Qt's own dialogs come from qt6-translations-l10n; the assistive-technology test reads
# the window over AT-SPI (at-spi2-core, python3-pyatspi) under its own D-Bus session (dbus-daemon).
DEPS := cmake make g++ pkg-config libgtest-dev libgmock-dev googletest libbenchmark-dev \
        qt6-base-dev qt6-base-dev-tools libgl-dev clang libclang-rt-14-dev iproute2 \
        xvfb xauth fonts-wqy-microhei libcli11-dev nlohmann-json3-dev libcsv-dev scdoc gzip \
        file dpkg-dev lintian desktop-file-utils appstream \
        qt6-translations-l10n at-spi2-core python3-pyatspi dbus-daemon

# Each test run leaves a JUnit report beside its build; .ci/run counts from those.
CTEST = ctest --output-on-failure -j $(JOBS) --test-dir $(1) --output-junit $(abspath $(1))/ctest-junit.xml

.PHONY: deps configure build run check test-sanitize test-asan test-tsan fuzz test deb deb-check demo clean

deps:
	@if dpkg -s $(DEPS) >/dev/null 2>&1; then echo "build dependencies present"; else \
	  $(SUDO) apt-get update && $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $(DEPS); fi

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only the window and what it links, then the window.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target tessaly
	$(BUILD)/ui/tessaly $(ARGS)

# The ordinary test suite (unit, lab and GUI tests).
check: build
	$(call CTEST,$(BUILD))

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer, and the window's tests
# under ThreadSanitizer.
test-sanitize: test-asan test-tsan

test-asan: deps
	cmake -S . -B $(BUILD_ASAN) -DCMAKE_BUILD_TYPE=Debug -DTESSALY_SANITIZE=ON
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	$(call CTEST,$(BUILD_ASAN))

# ThreadSanitizer cannot map its shadow memory beside some kernels' wider address randomisation,
# so its tests run without randomisation where setarch can switch it off.
NO_ASLR := $(shell setarch $$(uname -m) -R true >/dev/null 2>&1 && echo setarch $$(uname -m) -R)

test-tsan: deps
	cmake -S . -B $(BUILD_TSAN) -DCMAKE_BUILD_TYPE=Debug -DTESSALY_TSAN=ON
	cmake --build $(BUILD_TSAN) -j $(JOBS)
	$(NO_ASLR) $(call CTEST,$(BUILD_TSAN)) -L 'ui|gui'

# Every fuzz target under libFuzzer for FUZZ_SECONDS each, FUZZ_JOBS at a time, from its seed corpus.
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALY_FUZZ=ON
	cmake --build $(BUILD_FUZZ) -j $(JOBS)
	tools/run_fuzzers.sh $(BUILD_FUZZ) $(FUZZ_SECONDS) $(FUZZ_JOBS)

# Everything: the README's test command and what CI runs.
test: check test-sanitize fuzz

# The Debian package, $(BUILD)/tessaly_VERSION_ARCH.deb.
deb: build
	rm -f $(BUILD)/tessaly_*.deb
	cmake --build $(BUILD) --target package

# The package's checks: lintian (no error, no warning), the desktop entry and the metainfo.
deb-check: deb
	tools/check_package.sh $(BUILD)/tessaly_*.deb

# The tool on your display against simulated cameras in a private network lab (needs root;
# tools/demo.sh says so). ARGS=SERIAL opens it in targeted mode on that camera.
demo: build
	$(SUDO) env DISPLAY="$(DISPLAY)" XAUTHORITY="$(or $(XAUTHORITY),$(HOME)/.Xauthority)" tools/demo.sh $(BUILD) $(ARGS)

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_TSAN) $(BUILD_FUZZ)
