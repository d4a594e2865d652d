# The two commands: `make demo` and `make test`. Both install what is missing.
# Every build is configured from CMakePresets.json: `build/` is the preset
# "dev", the others are named after theirs.
PROGRAM ?= app
JOBS ?= $(shell nproc)

PACKAGES := g++ cmake ninja-build pkg-config make openssl curl jq \
  libcurl4-openssl-dev libsimdjson-dev libre2-dev libcpp-httplib-dev \
  libssl-dev zlib1g-dev nlohmann-json3-dev libyaml-cpp-dev libgtest-dev libbenchmark-dev \
  nghttp2-proxy tinyproxy python3 python3-requests procps strace valgrind \
  clang-16 libclang-rt-16-dev dpkg-dev file lintian \
  scdoc man-db libcli11-dev libtomlplusplus-dev

SUDO := $(if $(filter 0,$(shell id -u)),,sudo)

.PHONY: all deps configure build test demo bench clean test-sanitize fuzz package
all: build

deps:
	@missing=$$(for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $$missing >/dev/null \
	  || { $(SUDO) apt-get update -q >/dev/null && $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $$missing >/dev/null; }; \
	fi

configure: deps
	@cmake --preset dev >/dev/null

build: configure
	@cmake --build --preset dev -j $(JOBS)

test: build
	ctest --preset dev -j $(JOBS)

# Builds only what the demo runs, in the same tree as `make test`.
demo: configure
	@cmake --build --preset demo -j $(JOBS)
	@scripts/demo.sh build $(PROGRAM)

# The Debian packages ravlo, libravlo<SONAME version> and libravlo-dev, in
# build-package/packages/, then what lintian says of them (an error fails).
package: deps
	@scripts/make-packages.sh build-package $(JOBS)
	lintian --fail-on error build-package/packages/*.deb

bench: deps
	@bench/run-bench.sh
	@bench/enrol/run.sh
	@bench/provision/run.sh
	@bench/roster-rss.sh
	@bench/budget-rss.sh
	@bench/search-rss.sh

# The whole suite under ASan+UBSan, then the thread tests under TSan; any
# report fails the run.
test-sanitize: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

# Every fuzz target for FUZZ_SECONDS seconds each (clang 16, libFuzzer).
FUZZ_SECONDS ?= 60
fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	scripts/run-fuzzers.sh build-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build build-asan build-tsan build-fuzz build-bench build-package
