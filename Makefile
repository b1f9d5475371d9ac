# make run   - install what is missing, build, start the program
# make test  - the same set-up and build, then every test suite
# make bench - the benchmarks, each figure beside its reference
# make install / make uninstall [PREFIX=~/.local]  - the program for the desktop
# make deb    - the Debian package of the same files
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= $(HOME)/.local

.PHONY: setup build run test test-core test-frontend test-e2e bench clean install uninstall deb

setup:
	bash scripts/setup

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS)

run: build
	./$(BUILD)/bin/brevantile

test: build
	$(MAKE) test-core test-frontend test-e2e

test-core:
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

test-frontend:
	@if [ -f frontend/package.json ]; then cd frontend && npx vitest run; else echo "no interface yet"; fi

test-e2e:
	@if [ -x e2e/run ]; then e2e/run $(BUILD); else echo "no end-to-end suite yet"; fi

bench: build
	@if [ -x bench/run ]; then bench/run $(BUILD); else echo "no benchmarks yet"; fi

$(BUILD)/bin/brevantile:
	$(MAKE) build

install: $(BUILD)/bin/brevantile
	bash scripts/install install $(BUILD) $(PREFIX)

uninstall:
	bash scripts/install uninstall $(PREFIX)

deb: $(BUILD)/bin/brevantile
	bash scripts/package-deb $(BUILD)

clean:
	rm -rf $(BUILD)
