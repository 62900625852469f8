# The two commands of the README, and a few more for developers.
.PHONY: all build play test bench serve dist fuzz clean

all: build

# The program alone: play and serve need no test framework built first.
build:
	@bash scripts/install-deps.sh build
	@cmake -S . -B build/native >/dev/null
	@cmake --build build/native -j "$$(nproc)" --target pentad

play: build
	@bash scripts/play.sh

serve: build
	@bash scripts/serve.sh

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
