# Tessaly: one entry point for set-up, build, run, test and the package on Debian 12 and 13.
# Where make itself is not installed, ./make.sh installs it and runs the same targets.
BUILD        ?= build
BUILD_ASAN   ?= build-asan
BUILD_TSAN   ?= build-tsan
BUILD_FUZZ   ?= build-fuzz
BUILD_CLANG  ?= build-clang
JOBS         ?= $(shell nproc)
FUZZ_SECONDS ?= 60
FUZZ_JOBS    ?= $(JOBS)
ARGS         ?=
SUDO         := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# What each target installs (apt-get, only when one is missing):
#   run    the window's build (dpkg-parsechangelog, from dpkg-dev, reads the release's date from
#          the changelog) and what it needs at run time (xdg-utils opens a camera's page,
#          Qt's own translations the Chinese window's dialogs), and camsim's libxml2 and libcrypto;
#   test   that, plus the test tools, clang (the second compiler, the sanitizers, libFuzzer and
#          its runtime), clang-format (the layout check), the network lab (iproute2), a display
#          for the window's tests (Xvfb), the accessibility bus that the accessibility test reads, curl (the HTTP Digest client of
#          camsim's ONVIF tests) and, where the release has it (Debian 12, not 13), onvif-tools,
#          whose onvif-util the lab runs against camsim;
#   deb    the window's build, plus what CPack and the package checks use: file and
#          dpkg-shlibdeps, lintian, desktop-file-validate and appstreamcli.
# The clang runtime package is the one of the installed clang's major version
# (libclang-rt-14-dev on Debian 12, libclang-rt-19-dev on 13); without clang, the release's own
# default (libclang-rt-dev), installed beside that release's default clang.
CLANG_RT     := $(shell v=$$(clang --version 2>/dev/null | sed -n '1s/.*clang version \([0-9][0-9]*\).*/\1/p'); \
                  if [ -n "$$v" ]; then echo libclang-rt-$$v-dev; else echo libclang-rt-dev; fi)
RUN_DEPS     := cmake make g++ pkg-config dpkg-dev qt6-base-dev qt6-base-dev-tools libgl-dev libcli11-dev \
                nlohmann-json3-dev libcsv-dev libxml2-dev libpng-dev libcurl4-openssl-dev libssl-dev scdoc gzip xdg-utils qt6-translations-l10n
TEST_DEPS    := $(RUN_DEPS) libgtest-dev libgmock-dev googletest libbenchmark-dev clang clang-format $(CLANG_RT) \
                iproute2 xvfb xauth fonts-wqy-microhei at-spi2-core dbus-daemon python3-pyatspi strace curl \
                $(shell apt-cache show onvif-tools >/dev/null 2>&1 && echo onvif-tools)
DEB_DEPS     := $(RUN_DEPS) file lintian desktop-file-utils appstream
FRESH_DEPS   := debootstrap git

# install_missing(PACKAGES): apt-get installs them unless dpkg knows every one already.
install_missing = @if dpkg -s $(1) >/dev/null 2>&1; then echo "packages present: $(firstword $(1)) ..."; else \
	  $(SUDO) apt-get update && $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $(1); fi

# Each test run leaves a JUnit report beside its build; .ci/run counts from those.
CTEST = ctest --output-on-failure -j $(JOBS) --test-dir $(1) --output-junit $(abspath $(1))/ctest-junit.xml

.PHONY: deps run-deps test-deps deb-deps configure build run check-format check check-clang test-sanitize test-asan \
        test-tsan fuzz test deb deb-check demo fresh-check clean

run-deps:
	$(call install_missing,$(RUN_DEPS))
test-deps deps:
	$(call install_missing,$(TEST_DEPS))
deb-deps:
	$(call install_missing,$(DEB_DEPS))

configure: test-deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALY_BUILD_TESTS=ON

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only the window and what it links, then the window. Without a display the window says so.
run: run-deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALY_BUILD_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS) --target tessaly
	$(BUILD)/ui/tessaly $(ARGS)

# Every C++ file laid out as .clang-format says.
check-format: test-deps
	tools/check_format.sh

# The ordinary test suite (unit, lab and GUI tests).
check: build
	$(call CTEST,$(BUILD))

# The same suite built by clang: a compiler's wrong code shows as a difference between the two.
check-clang: test-deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_CLANG) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALY_BUILD_TESTS=ON
	cmake --build $(BUILD_CLANG) -j $(JOBS)
	$(call CTEST,$(BUILD_CLANG))

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer, and the window's tests
# under ThreadSanitizer.
test-sanitize: test-asan test-tsan

test-asan: test-deps
	cmake -S . -B $(BUILD_ASAN) -DCMAKE_BUILD_TYPE=Debug -DTESSALY_SANITIZE=ON
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	$(call CTEST,$(BUILD_ASAN))

# ThreadSanitizer cannot map its shadow memory beside some kernels' wider address randomisation,
# so its tests run without randomisation where setarch can switch it off. The tests that run on
# an X11 display (label x11) stay out: the X libraries are not built with ThreadSanitizer, and
# their locks, taken in one library and released in another, read to it as races; the same
# tests run offscreen in this build. So does the accessibility test (label dbus): its second
# thread is Qt's own D-Bus connection, which shares heap blocks with the window's thread under
# futexes the sanitizer cannot see, and now and then it reports their frees as races.
NO_ASLR := $(shell setarch $$(uname -m) -R true >/dev/null 2>&1 && echo setarch $$(uname -m) -R)

test-tsan: test-deps
	cmake -S . -B $(BUILD_TSAN) -DCMAKE_BUILD_TYPE=Debug -DTESSALY_TSAN=ON
	cmake --build $(BUILD_TSAN) -j $(JOBS)
	$(NO_ASLR) $(call CTEST,$(BUILD_TSAN)) -L 'ui|gui' -LE 'x11|dbus'

# Every fuzz target under libFuzzer for FUZZ_SECONDS each, FUZZ_JOBS at a time, from its seed corpus.
fuzz: test-deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALY_FUZZ=ON
	cmake --build $(BUILD_FUZZ) -j $(JOBS)
	tools/run_fuzzers.sh $(BUILD_FUZZ) $(FUZZ_SECONDS) $(FUZZ_JOBS)

# Everything: the README's test command and what CI runs. Every stage runs even when an
# earlier one fails; one summary line ends it, and any failed stage fails the target.
TEST_STAGES := check-format check check-clang test-asan test-tsan fuzz
test: test-deps
	tools/run_stages.sh "$(MAKE) --no-print-directory" $(TEST_STAGES)

# The Debian package, $(BUILD)/tessaly_VERSION_ARCH.deb: the programs without the tests.
deb: deb-deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALY_BUILD_TESTS=OFF
	rm -f $(BUILD)/tessaly_*.deb
	cmake --build $(BUILD) -j $(JOBS) --target package

# The package's checks: lintian (no error, no warning), the desktop entry and the metainfo.
deb-check: deb
	tools/check_package.sh $(BUILD)/tessaly_*.deb

# The tool on your display against simulated cameras in a private network lab (needs root;
# tools/demo.sh says so). ARGS=SERIAL opens it in targeted mode on that camera.
demo: build
	$(SUDO) env DISPLAY="$(DISPLAY)" XAUTHORITY="$(or $(XAUTHORITY),$(HOME)/.Xauthority)" tools/demo.sh $(BUILD) $(ARGS)

# What a fresh machine sees: a minimal Debian root (debootstrap --variant=minbase, DIST=bookworm
# or trixie) with a clone of this repository, where ./make.sh test runs from nothing (needs root).
DIST ?= trixie
fresh-check:
	$(call install_missing,$(FRESH_DEPS))
	$(SUDO) tools/fresh_check.sh $(DIST)

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_TSAN) $(BUILD_FUZZ) $(BUILD_CLANG)
