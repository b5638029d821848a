BUILD ?= build
JOBS  ?= $(shell nproc)

.PHONY: all deps test-deps bench-deps configure build run test bench clean

all: build

deps:
	@scripts/install-deps.sh

test-deps:
	@scripts/install-deps.sh test

bench-deps:
	@scripts/install-deps.sh bench

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: $(BUILD)/build.ninja

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ]; then echo "No X display: start Orvello from a desktop session (DISPLAY is not set)."; exit 1; fi
	$(BUILD)/orvello $(ARGS)

test: test-deps configure
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

bench: bench-deps configure
	cmake --build $(BUILD) -j $(JOBS)
	@scripts/run-benchmarks.sh $(BUILD)

clean:
	rm -rf $(BUILD)
