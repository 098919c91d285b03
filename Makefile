# SPDX-License-Identifier: GPL-2.0-or-later
# KORAX: build, test and run.  `make run` and `make test` install what is
# missing on a Debian machine first.

BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 180
PREFIX     ?= /usr/local
IDLE_SECONDS ?= 60
SOAK_RUNS  ?= 300
JOBS       ?= $(shell nproc)
# What building and running needs (clamav-freshclam for scan /UPDATE); the
# tests need more, which make test installs: clamav-daemon among them, a
# real clamd with a service of its own, which running KORAX does without.
PACKAGES   := cmake g++ make pkg-config libncurses-dev libclamav-dev libjson-c-dev libssl-dev liblmdb-dev
TEST_PACKAGES := clamav-freshclam libgtest-dev libclang-rt-14-dev clamav clamav-daemon clamav-testfiles p7zip-full tmux desktop-file-utils man-db
SUDO       := $(if $(filter 0,$(shell id -u)),,sudo)
# Without the tests (make run, make install) GoogleTest is not needed.
BUILD_TESTING ?= OFF
MAKEFLAGS  += --no-print-directory

.PHONY: all deps build asan test run bench fuzz soak install clean

all: build

deps:
	@missing="$$(for p in $(PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || printf '%s ' $$p; done)"; \
	if [ -n "$$missing" ]; then \
	  echo "Installing missing packages: $$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=$(BUILD_TESTING) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

asan: PACKAGES += $(TEST_PACKAGES)
asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKORAX_SANITIZE=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)

test: PACKAGES += $(TEST_PACKAGES)
test: BUILD_TESTING = ON
test: build asan
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# SOAK_RUNS scans in a row through korax in a terminal, with its memory and
# open descriptors flat (make test runs a short round of it).
soak: PACKAGES += $(TEST_PACKAGES)
soak: BUILD_TESTING = ON
soak: build
	SOAK_RUNS=$(SOAK_RUNS) LANG=C.UTF-8 ./tests/terminal/soak_test.sh $(BUILD)

run: build
	./demo/make-demo-prefix.sh $(abspath $(BUILD))/demo-prefix $(abspath $(BUILD))/scan
	cd $(abspath $(BUILD))/demo-prefix/drive_c && KORAX_PREFIX=$(abspath $(BUILD))/demo-prefix $(abspath $(BUILD))/korax

# korax, korax-scan (stripped, unless NOSTRIP=1), their manual pages, the
# test database, KORAX3.PRG, the README, the desktop entry and the user's
# timer for scheduled scans under $(DESTDIR)$(PREFIX) (sudo make install
# for /usr/local).
install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX) $(if $(NOSTRIP),,--strip)

# Speed and memory figures of every producer in bench/run-all.sh (the
# program's own, the real program in a pseudo terminal, scan against
# clamscan and clamd), with the machine's core count, in
# $(BUILD)/bench-results.json.  The idle menu is watched for IDLE_SECONDS.
# Then two builds of HEAD in other directories, whose stripped binaries
# must be the same ($(BUILD)/bench-reproducible.json).
bench: PACKAGES += $(TEST_PACKAGES) libbenchmark-dev python3 time
bench: BUILD_TESTING = ON
bench: build
	IDLE_SECONDS=$(IDLE_SECONDS) ./bench/run-all.sh $(BUILD) $(BUILD)/bench-results.json
	./bench/reproducible-build.sh $(BUILD)/reproducible >$(BUILD)/bench-reproducible.json; \
	  status=$$?; cat $(BUILD)/bench-reproducible.json; exit $$status

# The fuzz targets, each run for FUZZ_SECONDS (FUZZ_TARGET=name runs that
# one alone; names as in fuzz/corpus), FUZZ_JOBS of them at a time; new
# inputs found go to $(FUZZ_BUILD)/corpus/<name>, the chosen ones in
# fuzz/corpus stay as they are.  A finding stops its target and is saved in
# $(FUZZ_BUILD)/findings.
FUZZ_TARGETS := input_decoder settings_file switch_file controlp report_page command_line scan_switches scan_report clamd_answer clamd_config scanner_settings member_chain verdict_record code_book run_log options_file quarantine_record
FUZZ_TARGET  ?= $(FUZZ_TARGETS)
FUZZ_JOBS    ?= $(words $(FUZZ_TARGET))
FUZZ_RSS_MB  ?= 2048
fuzz: PACKAGES += clang libclang-rt-14-dev
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORAX_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(addsuffix _fuzz,$(FUZZ_TARGET))
	mkdir -p $(FUZZ_BUILD)/findings $(addprefix $(FUZZ_BUILD)/corpus/,$(FUZZ_TARGET))
	@printf '%s\n' $(FUZZ_TARGET) | xargs -P $(FUZZ_JOBS) -I{} sh -c '\
	  dict=fuzz/{}.dict; [ -f $$dict ] && dict_option=-dict=$$dict || dict_option=; \
	  ./$(FUZZ_BUILD)/fuzz/{}_fuzz -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=$(FUZZ_RSS_MB) -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_BUILD)/findings/{}- $$dict_option $(FUZZ_BUILD)/corpus/{} fuzz/corpus/{} \
	    > $(FUZZ_BUILD)/{}.log 2>&1 \
	  && echo "{}: no finding ($$(grep -o "stat::number_of_executed_units: *[0-9]*" $(FUZZ_BUILD)/{}.log | grep -o "[0-9]*$$") runs)" \
	  || { echo "{}: FINDING, see $(FUZZ_BUILD)/{}.log"; exit 255; }'

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
