# Two entry points for a fresh Debian 12 machine (as root; no prompts):
#   make test        installs what is missing, builds (normal and sanitizer builds), runs
#                    the unit tests under the sanitizers, then every test of the normal build
#   make demo        installs what is missing, builds, starts a demo site on 127.0.0.1
#   make demo-stop   stops it
#   make deb         builds the Debian package ../quillpad_<version>_<arch>.deb
#   make deb-test    builds it, installs, upgrades and removes it on this machine
JOBS ?= 2
BUILD ?= build
ASAN_BUILD ?= build-asan
CMAKE_FLAGS ?=
MAKEFLAGS += --no-print-directory

.PHONY: all deps build programs build-asan test unit-test asan-test integration-test e2e-test \
        demo demo-stop demo-status bench settings-doc deb deb-test fuzz clean

all: build

deps:
	bash scripts/install-deps.sh

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j$(JOBS)

# Only the two programs (what the demo and a site need).
programs:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j$(JOBS) --target quillpad qpwhere

build-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQP_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	ASAN_OPTIONS=detect_leaks=0 cmake --build $(ASAN_BUILD) -j$(JOBS)

test: deps build build-asan
	bash scripts/run-tests.sh $(BUILD) $(ASAN_BUILD) $(JOBS)

# Quicker loops while developing (no installs):
unit-test: build
	cd $(BUILD) && ctest -L unit -j$(JOBS) --output-on-failure

asan-test: build-asan
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=0 ctest -L unit -j$(JOBS) --output-on-failure

integration-test: build
	cd $(BUILD) && ctest -L integration -j$(JOBS) --output-on-failure

e2e-test: build
	cd $(BUILD) && ctest -L e2e -j$(JOBS) --output-on-failure

demo: deps programs
	bash scripts/demo.sh start

demo-stop:
	bash scripts/demo.sh stop

demo-status:
	bash scripts/demo.sh status

# Benchmarks measure a release build of the program, made beside the test builds.
BENCH_BUILD ?= build-bench
bench: deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DQP_BENCH=ON -DQP_TESTS=OFF >/dev/null
	cmake --build $(BENCH_BUILD) -j$(JOBS)
	bash bench/run.sh $(BENCH_BUILD)

# docs/settings.md is made from the settings table (a unit test checks it is current).
settings-doc:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j$(JOBS) --target quillpad
	$(BUILD)/quillpad -settings markdown > docs/settings.md

# The package is built by dpkg-buildpackage without its tests; like any Debian build it
# leaves the .deb (and .buildinfo, .changes) in the checkout's parent directory.
deb:
	bash scripts/install-deps.sh --deb
	DEB_BUILD_OPTIONS="nocheck parallel=$(JOBS)" dpkg-buildpackage -b -us -uc
	@ls -1 ../quillpad_$$(dpkg-parsechangelog -S Version)_$$(dpkg-architecture -qDEB_HOST_ARCH).deb

# Installs the package on this machine (as root): see tests/integration/deb_test.py.
deb-test:
	bash scripts/install-deps.sh --deb-test
	QP_SOURCE_DIR=$(CURDIR) PYTHONPATH=$(CURDIR)/tests/integration PYTHONDONTWRITEBYTECODE=1 \
	    /usr/bin/python3 tests/integration/deb_test.py

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)

# Fuzzing (clang's libFuzzer, AddressSanitizer and UBSan) in build-fuzz/: every
# target of fuzz/ for FUZZ_SECONDS each, one line per target (scripts/fuzz.sh).
# FUZZ_TARGETS="query form" runs only those.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
fuzz:
	bash scripts/install-deps.sh --fuzz
	JOBS=$(JOBS) bash scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)
