# Two entry points for a fresh Debian 12 machine (as root):
#   make test   installs what is missing, builds, runs every test
#   make demo   installs what is missing, builds, starts a site on loopback
JOBS ?= 2
BUILD ?= build
ASAN_BUILD ?= build-asan

.PHONY: all deps build build-asan test unit-test asan-test demo demo-stop bench clean

all: build

deps:
	bash scripts/install-deps.sh

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j$(JOBS)

build-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQP_SANITIZE=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j$(JOBS)

# Unit tests, then the same unit tests under the sanitizers, then everything
# that needs real peers (POP3, SMTP, web server, browser).
test: deps build build-asan
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=0 ctest -L unit -j$(JOBS) --output-on-failure
	cd $(BUILD) && ctest -j$(JOBS) --output-on-failure --timeout 600

unit-test: build
	cd $(BUILD) && ctest -L unit -j$(JOBS) --output-on-failure

demo: deps build
	bash scripts/demo.sh start

demo-stop:
	bash scripts/demo.sh stop

bench: deps
	cmake -S . -B $(BUILD) -DQP_BENCH=ON >/dev/null
	cmake --build $(BUILD) -j$(JOBS)
	bash bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
