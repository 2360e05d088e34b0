# Quick start: `make demo` builds the programs and runs them on the samples in examples/, `make test`
# builds and runs every test, `make install` installs the programs and their manual pages.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
DESTDIR ?=
# Extra arguments for the configuration, e.g. CMAKE_ARGS=-DCMAKE_CXX_COMPILER=clang++
CMAKE_ARGS ?=

CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)
BUILD_PROGRAMS = cmake --build $(BUILD) -j $(JOBS) --target programs
# $(call quietly,commands,what): runs the commands with their output kept aside, shown only when
# they fail.
quietly = log=$$(mktemp) && { $(1); } >"$$log" 2>&1; status=$$?; \
	if [ $$status -ne 0 ]; then cat "$$log"; echo "make: $(2) failed (its output is above)" >&2; fi; \
	rm -f "$$log"; exit $$status

.PHONY: all build programs test sanitize fuzz demo install package bench clean

all: build

# Everything there is: without GoogleTest, the programs alone.
build:
	@$(CONFIGURE) -DREQUIRE_TESTS=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# The programs alone, quietly.
programs:
	@$(call quietly,$(CONFIGURE) -DREQUIRE_TESTS=OFF && $(BUILD_PROGRAMS),building the programs)

# $(call all_ran,build folder): fails when ctest's last run left a test out (skipped or disabled):
# a test that cannot run must fail instead, saying what it lacks.
all_ran = ! grep -q "^The following tests did not run" $(1)/ctest.log || \
	{ echo "make: the tests listed above did not run" >&2; exit 1; }

# The tests need GoogleTest: without it the configuration stops and names the package to install.
test:
	@$(CONFIGURE) -DREQUIRE_TESTS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --output-log $(BUILD)/ctest.log
	@$(call all_ran,$(BUILD))

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DREQUIRE_TESTS=ON $(CMAKE_ARGS) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) --output-log $(ASAN_BUILD)/ctest.log
	@$(call all_ran,$(ASAN_BUILD))

# Every fuzz target (clang's libFuzzer) run for FUZZ_SECONDS seconds, JOBS at a time.
fuzz:
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@sh tests/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(JOBS)

demo: programs
	@sh examples/demo.sh $(BUILD)/bin

# Programs into $(DESTDIR)$(PREFIX)/bin, manual pages into share/man/man1, README and copyright into
# share/doc/plc2docs. A build folder that is already configured is only brought up to date, so
# `sudo make install` after `make demo` writes nothing into it but the install manifest.
install:
	@$(call quietly,{ [ -f $(BUILD)/CMakeCache.txt ] || $(CONFIGURE) -DREQUIRE_TESTS=OFF; } && $(BUILD_PROGRAMS),building the programs)
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# A Debian package of the same files under /usr; the last line printed is its path.
package: programs
	@$(call quietly,cd $(BUILD) && cpack -G DEB,building the package)
	@ls -t $(BUILD)/package/*.deb | head -n 1

# Every benchmark (bench/run.sh), each job beside its peer, then a summary with the goals.
bench:
	@$(call quietly,$(CONFIGURE) -DREQUIRE_TESTS=ON && cmake --build $(BUILD) -j $(JOBS),building for the benchmarks)
	@sh bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
