# Mivo: the README's commands.
PORT ?= 4680

.PHONY: run test bench fmt setup build sanitize

setup:
	@bash scripts/setup.sh

build: setup
	@npm run -s build

# Starts the desktop host when there is a display and it builds; otherwise serves the organiser in a
# browser tab.
run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ] && cmake -S desktop -B desktop/build >/dev/null 2>&1 && \
	    cmake --build desktop/build -j"$$(nproc)" --target mivo >/dev/null 2>&1; then \
	  exec desktop/build/mivo; \
	else \
	  exec node scripts/serve.mjs --root apps/client/dist --port $(PORT); \
	fi

test: setup
	@bash scripts/test.sh

bench: setup
	@bash scripts/bench.sh

# The desktop host's tests under AddressSanitizer and UndefinedBehaviorSanitizer; slow, so not part
# of `make test`.
sanitize: build
	@bash desktop/test.sh --sanitize

fmt: setup
	@npx prettier --write --log-level warn .
