# The three commands: `make run`, `make test`, `make build`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build webui backend run test test-backend test-webui test-sanitize test-tsan bench clean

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

# Sanitizer runs (not part of `make test`): the backend and shell tests with
# AddressSanitizer + UndefinedBehaviorSanitizer, and the backend tests (ctest
# label `backend`, where the threads are) with ThreadSanitizer. Any report of
# a test or of a process it starts fails the run.
test-sanitize: deps
	@cmake -S . -B build-asan -G Ninja -DZORV_SANITIZE=address >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@scripts/sanitizers/run-tests address build-asan -j $(JOBS)

test-tsan: deps
	@cmake -S . -B build-tsan -G Ninja -DZORV_SANITIZE=thread >/dev/null
	@cmake --build build-tsan -j $(JOBS)
	@scripts/sanitizers/run-tests thread build-tsan -j $(JOBS) -L backend

bench: build
	@bench/run-all

clean:
	rm -rf $(BUILD_DIR) build-asan build-tsan webui/dist
