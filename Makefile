# The three commands: `make run`, `make test`, `make build`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build webui backend run test test-backend test-webui bench clean

all: build

deps:
	@scripts/install-deps

webui: deps
	@if [ -f webui/package.json ]; then cd webui && npm run --silent build; fi

backend: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The shell embeds webui/dist, so the web UI is built first.
build: webui backend

run: build
	@$(BUILD_DIR)/bin/Zorv

test: build
	@$(MAKE) --no-print-directory test-backend test-webui

test-backend:
	@ctest --test-dir $(BUILD_DIR) -j $(JOBS) --output-on-failure --timeout 180

test-webui:
	@if [ -f webui/package.json ]; then cd webui && npm run --silent test; fi

bench: build
	@bench/run-all

clean:
	rm -rf $(BUILD_DIR) webui/dist
