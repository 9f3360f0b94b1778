# `make` installs what is missing, builds every target and fills dist/.
# `make test` builds what the tests need and runs every test.
JOBS ?= $(shell nproc)

.PHONY: all deps native windows dist test clean

all: dist

deps:
	@scripts/install-deps.sh

native: deps
	cmake --preset native >/dev/null
	cmake --build --preset native -j $(JOBS)

# The shipped 32-bit modules, and the 64-bit modules and host that the tests
# run under wine64.
windows: deps
	cmake --preset win32 >/dev/null
	cmake --build --preset win32 -j $(JOBS)
	cmake --preset win64 >/dev/null
	cmake --build --preset win64 -j $(JOBS)

dist: native windows
	rm -rf dist
	cmake --install build/native --prefix dist >/dev/null
	cmake --install build/win32 --prefix dist >/dev/null
	@scripts/finish-dist.sh
	@scripts/make-previews.sh

test: windows
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan

clean:
	rm -rf build dist
