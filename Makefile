# The two commands of the README, and a few more for developers.
.PHONY: all build play test serve dist fuzz clean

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

dist:
	@bash scripts/dist.sh

# Every fuzz target for a minute, with the executions of each.
fuzz:
	@bash scripts/fuzz.sh build
	@bash scripts/fuzz.sh long

clean:
	rm -rf build
