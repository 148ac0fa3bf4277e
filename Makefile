# Two commands on a fresh Debian 12 machine: `make demo` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
CTEST_ARGS ?=

.PHONY: deps configure build test demo bench package clean

deps:
	scripts/install-deps

# CI (.ci/run sets CI=true) builds with warnings as errors.
WERROR := $(if $(filter true,$(CI)),ON,OFF)

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=$(WERROR)

build: configure
	cmake --build $(BUILD) -j$(JOBS)

# Every suite through CTest, in parallel; `make test CTEST_ARGS="-L unit"` runs a part.
test: build
	cd $(BUILD) && ctest -j$(JOBS) --output-on-failure $(CTEST_ARGS)

demo: build
	$(BUILD)/gui/corvane-gui --demo

# Every benchmark under bench/, one after another at normal priority, and one
# table of their figures beside their targets (outputs in $(BUILD)/bench-results).
bench: build
	/usr/bin/python3 bench/run_all.py $(BUILD)

# The Debian package of the installed tree, in $(BUILD)/ (packaging/CMakeLists.txt).
package: build
	cmake --build $(BUILD) --target package

clean:
	rm -rf $(BUILD)
