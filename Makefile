# The two commands a newcomer needs are `make demo` and `make test`; both install what is missing first.
BUILD     ?= build
FUZZBUILD ?= build-fuzz
JOBS      ?= $(shell nproc)
FUZZ_SECONDS ?= 30
CMAKE_ARGS ?=

.PHONY: all setup configure build demo test bench fuzz clean format tidy

all: build

setup:
	@scripts/setup

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Only what the demo runs: the host (which brings the module library) and quorva-db, which scripts/demo
# uses to create the demo database; the tests and benchmarks wait for make build or make test.
DEMO_TARGETS = quorva-host QNmEasig quorva-db

demo: configure
	@cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS)
	@scripts/demo $(BUILD)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

bench: build
	@cmake --build $(BUILD) --target benchmarks -j $(JOBS)
	@scripts/run-benchmarks $(BUILD)

fuzz: setup
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZBUILD) -G Ninja -DQUORVA_FUZZ=ON -DQUORVA_WERROR=ON >/dev/null
	@cmake --build $(FUZZBUILD) --target fuzzers -j $(JOBS)
	@scripts/run-fuzzers $(FUZZBUILD) $(FUZZ_SECONDS)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

tidy: build
	@git ls-files 'src/*.cpp' 'appserver/*.cpp' | xargs clang-tidy -p $(BUILD) --quiet

clean:
	@rm -rf $(BUILD) $(FUZZBUILD)
