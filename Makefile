# The two commands of the README, and a few more for developers.
.PHONY: all build play test bench serve dist fuzz clean

all: build

# make's own "Entering directory" lines, here and in CMake's makefiles below.
MAKEFLAGS += --no-print-directory
# The program's build folder; play and serve run the program built there.
BUILD ?= build/native

# The program alone: play and serve need no test framework built first. One
# line while it builds; the build's own output only when it fails.
build:
	@bash scripts/install-deps.sh build
	@echo "building pentad..."
	@mkdir -p "$(BUILD)"
	@{ cmake -S . -B "$(BUILD)" && cmake --build "$(BUILD)" -j "$$(nproc)" --target pentad; } \
	  >"$(BUILD)/make-build.log" 2>&1 || { cat "$(BUILD)/make-build.log"; exit 1; }

play: build
	@PENTAD_BINARY="$(abspath $(BUILD))/pentad" bash scripts/play.sh

serve: build
	@PENTAD_BINARY="$(abspath $(BUILD))/pentad" bash scripts/serve.sh

test:
	@bash scripts/test.sh

# The quick loop: the native program's unit tests, all but the slow, and
# its end-to-end tests.
.PHONY: check
check:
	@bash scripts/check.sh

# The door's costs against small reference programs, as one table.
bench:
	@bash scripts/install-deps.sh
	@/usr/bin/python3 bench/run.py

dist:
	@bash scripts/dist.sh

# Every fuzz target for a minute, with the executions of each.
fuzz:
	@bash scripts/fuzz.sh build
	@bash scripts/fuzz.sh long

clean:
	rm -rf build
