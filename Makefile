# Mivo: the README's commands.
PORT ?= 4680

.PHONY: run test bench fmt setup build

setup:
	@bash scripts/setup.sh

build: setup
	@npm run -s build

# Serves the organiser in a browser tab until the desktop host takes over.
run: build
	@node scripts/serve.mjs --root apps/client/dist --port $(PORT)

test: setup
	@bash scripts/test.sh

bench: setup
	@bash scripts/bench.sh

fmt: setup
	@npx prettier --write --log-level warn .
