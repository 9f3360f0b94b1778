# `make` installs what is missing, builds every target and fills dist/.
# `make test` builds what the tests need and runs every test.
# `make install` puts dist/ under $(DESTDIR)$(PREFIX); `make deb` packs it
# into dist/gaugehost_VERSION_ARCH.deb. Both bring dist/ up to date first
# (building only what changed) and neither removes the other's output.
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
DESTDIR ?=

# `make fuzz` runs every fuzz target for FUZZ_SECONDS seconds each.
FUZZ_SECONDS ?= 60

.PHONY: all deps native windows i386 dist web test fuzz bench install deb clean

all: dist

deps:
	@scripts/install-deps.sh

# The 32-bit host that runs the shipped .gau files under qemu-i386; the
# native and test builds put a copy beside their gaugehost.
i386: deps
	cmake --preset i386 >/dev/null
	cmake --build --preset i386 -j $(JOBS)

native: deps i386
	cmake --preset native >/dev/null
	cmake --build --preset native -j $(JOBS)

# The shipped 32-bit modules, and the 64-bit modules and host that the tests
# run under wine64.
windows: deps
	cmake --preset win32 >/dev/null
	cmake --build --preset win32 -j $(JOBS)
	cmake --preset win64 >/dev/null
	cmake --build --preset win64 -j $(JOBS)

# dist/ is laid out anew, all but the package `make deb` left there.
dist: native windows
	if [ -d dist ]; then find dist -mindepth 1 -maxdepth 1 ! -name 'gaugehost_*.deb' -exec rm -rf {} +; fi
	DESTDIR= cmake --install build/native --prefix dist >/dev/null
	DESTDIR= cmake --install build/win32 --prefix dist >/dev/null
	DESTDIR= cmake --install build/i386 --prefix dist >/dev/null
	@scripts/finish-dist.sh
	@scripts/make-previews.sh
	@JOBS=$(JOBS) scripts/build-web.sh --optional

# The live panel as a static page in dist/web/: the host and the gauges as
# wasm (Debian's emscripten), the C libraries built from Debian's source
# packages once per machine into ~/.cache/gaugehost-web/.
web: deps
	@JOBS=$(JOBS) scripts/build-web.sh

test: windows i386
	@JOBS=$(JOBS) scripts/build-web.sh --optional
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan
	$(MAKE) fuzz FUZZ_SECONDS=3

# The shipped modules (from `windows`) seed the module reader's corpus.
fuzz: windows
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS) --target fuzz_targets
	FUZZ_SECONDS=$(FUZZ_SECONDS) ctest --preset fuzz

# (dist/ itself is laid out by cmake --install, which would honour DESTDIR as
# well: it gets none.)
install: dist
	DESTDIR="$(DESTDIR)" PREFIX="$(PREFIX)" scripts/install.sh

deb: dist
	scripts/make-deb.sh

# Drawing speed: each gauge's full draw, then frames against a memcpy of
# their pixels (the take-off on the full panel, every variable changing
# every frame, the take-off on a panel.cfg with scaled gauges, the cost per
# gauge at 8, 32 and 128 gauges), the animation encoder, animate's time per
# gauge and frame on 8, 32 and 128 gauges for N and 2N frames, the take-off
# from the shipped .gau files against the native modules, and the live
# server's clicks under 16 clients.
bench: native windows
	build/native/bin/render_benchmark
	build/native/bin/render_benchmark --scenario bench/every-variable.scenario
	build/native/bin/render_benchmark --cfg bench/scaled-panel.cfg
	build/native/bin/render_benchmark --gauges-per-panel
	build/native/bin/render_benchmark --animate-growth
	build/native/bin/serve_benchmark 200 --clients 16

clean:
	rm -rf build dist
