# The three commands: `make run`, `make test`, `make build`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build webui backend run test test-backend test-webui test-sanitize test-tsan test-thread-safety bench fuzz clean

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

# The backend's tests mostly wait on the servers they start: on a small
# machine four at a time keep its cores busy.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) > 4 ? $(JOBS) : 4 )))
test-backend:
	@ctest --test-dir $(BUILD_DIR) -j $(TEST_JOBS) --output-on-failure --timeout 180

test-webui:
	@if [ -f webui/package.json ]; then cd webui && npm run --silent test; fi

# Sanitizer runs (not part of `make test`): the backend and shell tests with
# AddressSanitizer + UndefinedBehaviorSanitizer, and the backend tests (ctest
# label `backend`, where the threads are) with ThreadSanitizer. Any report of
# a test or of a process it starts fails the run. The shell's tests read the
# page the shell embeds, so the sanitizer build embeds the built web UI, as
# `build` does; the ThreadSanitizer run tests only the backend.
test-sanitize: webui
	@cmake -S . -B build-asan -G Ninja -DZORV_SANITIZE=address >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@scripts/sanitizers/run-tests address build-asan -j $(JOBS)

test-tsan: deps
	@cmake -S . -B build-tsan -G Ninja -DZORV_SANITIZE=thread >/dev/null
	@cmake --build build-tsan -j $(JOBS)
	@scripts/sanitizers/run-tests thread build-tsan -j $(JOBS) -L backend

# Builds the backend and its tests with clang and its thread-safety analysis
# (not part of `make test`): a member read or written without the lock it is
# GUARDED_BY, or a function called without the lock it REQUIRES, fails the
# build. Only the analysis matters here, so nothing is optimised.
test-thread-safety: deps
	@cmake -S . -B build-thread-safety -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -g0" "-DCMAKE_C_FLAGS_DEBUG=-O0 -g0" \
	  -DZORV_THREAD_SAFETY=ON >/dev/null
	@cmake --build build-thread-safety -j $(JOBS) --target zorv-backend backend-tests

bench: build
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	@bench/run-all

# Fuzzes the template engine and then the manifest validator, each for
# FUZZ_SECONDS with clang's libFuzzer and the address and undefined-behaviour
# sanitizers; new inputs go to build-fuzz/corpus (build-fuzz/manifest/corpus),
# the checked-in corpora are only read.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz:
	@cmake -S backend/fuzz/template -B $(FUZZ_DIR) -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_CXX_COMPILER_LAUNCHER= >/dev/null
	@cmake --build $(FUZZ_DIR) -j 4
	@mkdir -p $(FUZZ_DIR)/corpus $(FUZZ_DIR)/findings
	@$(FUZZ_DIR)/template_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=20 -rss_limit_mb=4096 \
	  -dict=backend/fuzz/template/template.dict -artifact_prefix=$(FUZZ_DIR)/findings/ \
	  $(FUZZ_DIR)/corpus backend/fuzz/template/corpus
	@cmake -S backend/fuzz/manifest -B $(FUZZ_DIR)/manifest -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_CXX_COMPILER_LAUNCHER= >/dev/null
	@cmake --build $(FUZZ_DIR)/manifest -j 4
	@mkdir -p $(FUZZ_DIR)/manifest/corpus $(FUZZ_DIR)/manifest/findings
	@$(FUZZ_DIR)/manifest/manifest_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=20 -rss_limit_mb=4096 \
	  -dict=backend/fuzz/manifest/manifest.dict -artifact_prefix=$(FUZZ_DIR)/manifest/findings/ \
	  $(FUZZ_DIR)/manifest/corpus backend/fuzz/manifest/corpus

clean:
	rm -rf $(BUILD_DIR) build-asan build-tsan build-thread-safety $(FUZZ_DIR) webui/dist
