# Entry points for people and CI. Every target installs what is missing first.
BUILD ?= build
CMAKE_ARGS ?=
JOBS ?= 2

.PHONY: all deps configure build test bench demo window clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: build
	@for b in $(BUILD)/bench_*; do echo "== $$b"; $$b --benchmark_repetitions=5 --benchmark_report_aggregates_only=true || exit 1; done

demo: build
	scripts/demo.sh $(BUILD)

window: build
	scripts/demo.sh $(BUILD) --window

clean:
	rm -rf $(BUILD)

# The Windows build of the parts that need no third-party library, tested under Wine.
MINGW_BUILD ?= build-mingw
.PHONY: wintest
wintest: deps
	cmake -S cross -B $(MINGW_BUILD) -G Ninja
	cmake --build $(MINGW_BUILD) -j $(JOBS)
	ctest --test-dir $(MINGW_BUILD) --output-on-failure -j $(JOBS)
test: wintest
