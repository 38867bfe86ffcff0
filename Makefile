# make run   — set up, build and start Brimlark
# make test  — set up, build and run every test inside scripts/test-env.sh
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: setup configure build run test clean

setup:
	@bash scripts/setup.sh

configure: setup
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then cmake -S . -B $(BUILD_DIR) -G Ninja; fi

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)
	@BUILD_DIR=$(BUILD_DIR) bash scripts/build-native.sh

run: build
	@bash scripts/run.sh $(BUILD_DIR)

test: build
	@bash scripts/test-env.sh ctest --test-dir $(BUILD_DIR) -j $(JOBS) --output-on-failure --timeout 600

clean:
	rm -rf $(BUILD_DIR) src/bin
