# The two commands a newcomer needs are `make demo` and `make test`; both install what is missing first.
BUILD     ?= build
FUZZBUILD ?= build-fuzz
ASANBUILD ?= build-asan
TSANBUILD ?= build-tsan
JOBS      ?= $(shell nproc)
FUZZ_SECONDS ?= 30
CMAKE_ARGS ?=

.PHONY: all setup configure build demo test bench fuzz clean format format-check tidy sanitize tsan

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

# Fails, naming each file, when clang-format would change anything; CI runs it before the tests.
format-check: setup
	@git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, stopping at the first finding.
sanitize: setup
	@cmake -S . -B $(ASANBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVA_SANITIZE=ON $(CMAKE_ARGS) >/dev/null
	@cmake --build $(ASANBUILD) -j $(JOBS)
	@cd $(ASANBUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  ctest --output-on-failure -j $(JOBS) --timeout 1200

# The tests of what runs on several threads (server, wire, scale-out) under ThreadSanitizer.
TSAN_TESTS ?= appserver|rpc|scaleout
TSAN_RUN_OPTIONS = halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$(CURDIR)/tests/tsan.supp
# The tests that start the server program through Qt leave the sanitizer reporting races under held mutexes
# in the tests that follow them in the same process (each half alone is clean), so they run in a process of
# their own. The load test is left out: the sanitizer's memory and slowdown are what it would measure.
TSAN_OWN_PROCESS = AppServerExecutable.*
tsan: setup
	@cmake -S . -B $(TSANBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVA_TSAN=ON $(CMAKE_ARGS) >/dev/null
	@cmake --build $(TSANBUILD) -j $(JOBS)
	@cd $(TSANBUILD) && TSAN_OPTIONS=$(TSAN_RUN_OPTIONS) GTEST_FILTER='-$(TSAN_OWN_PROCESS)' \
	  ctest --output-on-failure -j $(JOBS) --timeout 1200 -R '$(TSAN_TESTS)' -LE load
	@cd $(TSANBUILD) && TSAN_OPTIONS=$(TSAN_RUN_OPTIONS) GTEST_FILTER='$(TSAN_OWN_PROCESS)' \
	  ctest --output-on-failure --timeout 1200 -R '^test_appserver_applicationserver$$'

tidy: build
	@git ls-files 'src/*.cpp' 'appserver/*.cpp' | xargs clang-tidy -p $(BUILD) --quiet

clean:
	@rm -rf $(BUILD) $(FUZZBUILD) $(ASANBUILD) $(TSANBUILD)
