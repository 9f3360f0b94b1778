# `make` installs what is missing, builds every target and fills dist/.
# `make test` builds and runs every test.
JOBS ?= $(shell nproc)

.PHONY: all deps build dist test clean

all: dist

deps:
	@scripts/install-deps.sh

build: deps
	cmake --preset native >/dev/null
	cmake --build --preset native -j $(JOBS)
	cmake --preset win32 >/dev/null
	cmake --build --preset win32 -j $(JOBS)
	cmake --preset win64 >/dev/null
	cmake --build --preset win64 -j $(JOBS)

dist: build
	rm -rf dist
	cmake --install build/native --prefix dist >/dev/null
	cmake --install build/win32 --prefix dist >/dev/null
	@scripts/finish-dist.sh
	@scripts/make-previews.sh

test: build
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan

clean:
	rm -rf build dist
