# Entry points for people and CI. Every target installs what is missing first.
BUILD ?= build
CMAKE_ARGS ?=
JOBS ?= 2

.PHONY: all deps configure build test bench bench-server demo window clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# After the tests of the normal build: the core tests under ASan and UBSan, each fuzz harness
# for 20 seconds, the collector script's syntax, and clang-tidy.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory sanitize
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=20 FUZZ_MODE=fresh
	@$(MAKE) --no-print-directory ps1-check
	@$(MAKE) --no-print-directory lint

bench: build
	@for b in $(BUILD)/bench_*; do echo "== $$b"; $$b --benchmark_repetitions=5 --benchmark_report_aggregates_only=true || exit 1; done

# Peak memory and time of api.php for hostile bodies; API=path compares another version too.
bench-server: deps
	bench/server/hostile-bodies.sh $(API) server/api.php

demo: build
	scripts/demo.sh $(BUILD)

window: build
	scripts/demo.sh $(BUILD) --window

clean:
	rm -rf $(BUILD)

# ---- Hardening: sanitizers, fuzzing, the collector script's syntax, static checks --------
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
LINT_BUILD ?= build-lint
FUZZ_SECONDS ?= 60
FUZZ_MODE ?= keep
SANITIZE_FLAGS = -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
PS1_CHECK = tools/ps1-check

.PHONY: sanitize fuzz ps1-check lint

# The core tests built by clang with ASan and UBSan. The window is left out (Qt is not
# instrumented and its tests are slow under ASan), and so are the tests labelled "server"
# and "powershell", which exercise the PHP server and PowerShell scripts rather than the client. A report from any
# process, the program and the stand-in collector included, lands in sanitizer-reports/
# and fails the run even when the test that started the process passed.
sanitize: deps
	cmake --log-level=WARNING -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
	  "-DCMAKE_CXX_FLAGS=$(SANITIZE_FLAGS)" -DINVENTORY_BUILD_UI=OFF -DINVENTORY_BUILD_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	@rm -rf $(ASAN_BUILD)/sanitizer-reports && mkdir -p $(ASAN_BUILD)/sanitizer-reports
	ASAN_OPTIONS=detect_leaks=1:log_path=$(CURDIR)/$(ASAN_BUILD)/sanitizer-reports/asan \
	UBSAN_OPTIONS=print_stacktrace=1:log_path=$(CURDIR)/$(ASAN_BUILD)/sanitizer-reports/ubsan \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -LE 'server|powershell'
	@if [ -n "$$(ls -A $(ASAN_BUILD)/sanitizer-reports)" ]; then \
	  cat $(ASAN_BUILD)/sanitizer-reports/*; echo "sanitize: reports above" >&2; exit 1; fi

# Every libFuzzer harness of fuzz/ for FUZZ_SECONDS each, two at a time. FUZZ_MODE=keep lets
# the working corpus in $(FUZZ_BUILD)/fuzz-corpus grow between runs; make test uses fresh.
fuzz: deps
	cmake --log-level=WARNING -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
	  -DINVENTORY_FUZZ=ON -DINVENTORY_BUILD_UI=OFF -DINVENTORY_BUILD_TESTS=OFF -DINVENTORY_BUILD_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target inventory_fuzzers
	fuzz/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_MODE) $(JOBS)

# The collector script parsed twice: by the tree-sitter grammar, which needs no PowerShell,
# and by PowerShell 7's own parser for syntax newer than Windows PowerShell 5.1 (skipped
# without pwsh, status 77, unless CI is set).
$(PS1_CHECK)/node_modules/.package-lock.json: $(PS1_CHECK)/package.json $(PS1_CHECK)/package-lock.json
	cd $(PS1_CHECK) && npm ci --ignore-scripts --no-audit --no-fund

ps1-check: deps $(PS1_CHECK)/node_modules/.package-lock.json
	cd $(PS1_CHECK) && node --test check.test.js
	node $(PS1_CHECK)/check.js resources/collect-device-inventory.ps1
	tests/powershell/run-pwsh-test.sh tests/powershell/ps51-syntax.ps1 resources/collect-device-inventory.ps1 || [ $$? -eq 77 ]

lint: deps
	scripts/lint.sh $(LINT_BUILD) $(JOBS)

# The Windows build of the parts that need no third-party library, tested under Wine.
MINGW_BUILD ?= build-mingw
.PHONY: wintest
wintest: deps
	cmake -S cross -B $(MINGW_BUILD) -G Ninja
	cmake --build $(MINGW_BUILD) -j $(JOBS)
	ctest --test-dir $(MINGW_BUILD) --output-on-failure -j $(JOBS)
test: wintest
