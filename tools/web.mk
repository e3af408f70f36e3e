# The browser build (included by the top Makefile):
#   make web        builds build-web/site: index.html, page.js, kalku3.js, kalku3.wasm (and
#                   kalku3.wasm.js, the same bytes for a page opened from a folder),
#                   manifest.webmanifest, sw.js and the icons, which the native headless
#                   runner (built in build-webref) draws
#   make serve      serves build-web/site on http://127.0.0.1:$(PORT)/ (PORT defaults to 8080)
#   make test-web   builds the site and the native headless runner, and runs the browser test
#   make bench-web  builds the site and prints its size, start-up and idle figures in headless
#                   Chromium (WEB_PEER=FOLDER: another build of the site, measured in the same run),
#                   then Lighthouse's four scores in its mobile and desktop presets
#                   (LIGHTHOUSE_RUNS, default 3; the reports stay in build-web/lighthouse/), and for each WebDAV server how long
#                   until 30 devices that saved within one second are all in the class list
#   make soak-web   the class folder's race on each WebDAV server, 30 rounds (make test-web runs
#                   RACE_ROUNDS, default 10)
# Each installs the Debian packages it needs first, and the npm packages with `npm ci`.
# SPDX-License-Identifier: GPL-3.0-or-later
WEB_BUILD ?= build-web
WEB_REF_BUILD ?= build-webref
PORT ?= 8080
WEB_SITE = $(WEB_BUILD)/site
WEB_PACKAGES = cmake make emscripten node-acorn g++ python3 libpng-dev gettext
# The WebDAV servers the class folder's recipes (packaging/webdav/) are tested on.
WEB_DAV_PACKAGES = apache2 nginx libnginx-mod-http-dav-ext lighttpd lighttpd-mod-webdav lighttpd-mod-deflate
WEB_TEST_PACKAGES = $(WEB_PACKAGES) chromium firefox-esr $(WEB_DAV_PACKAGES) libreoffice-calc-nogui poppler-utils
LIGHTHOUSE_RUNS ?= 3
# Test files at once: each starts its browsers (two engines), and the tests tap and type in
# real time, which a machine crowded with browsers can hold up past a test's waits.
WEB_TEST_JOBS ?= 6
RACE_ROUNDS ?= 10
# Debian's emscripten finds its acorn here.
WEB_ENV = NODE_PATH=/usr/share/nodejs

.PHONY: web serve web-ref web-ref-build test-web soak-web bench-web deps-web deps-test-web

deps-web:
	@tools/install-deps.sh $(WEB_PACKAGES)
	@command -v node > /dev/null || { echo "The browser build needs Node.js 20 or newer (node is not on PATH)." >&2; exit 1; }

deps-test-web:
	@tools/install-deps.sh $(WEB_TEST_PACKAGES)

node_modules/.package-lock.json: package.json package-lock.json
	npm ci --no-audit --no-fund

web: deps-web web-ref-build
	$(WEB_ENV) emcmake cmake -S . -B $(WEB_BUILD) -DKALKU3_TESTS=OFF -DKALKU3_WERROR=$(WERROR) -DCMAKE_BUILD_TYPE=Release \
	  -DKALKU3_ICON_RUNNER=$(abspath $(WEB_REF_BUILD))/kalku3-headless > /dev/null
	$(WEB_ENV) cmake --build $(WEB_BUILD) --target kalku3-site -j $(JOBS) -- --no-print-directory
	@echo "The site is in $(WEB_SITE)/; make serve serves it."

serve: web
	node tools/serve.mjs $(WEB_SITE) $(PORT)

web-ref: deps-test-web web-ref-build

web-ref-build: deps-web
	cmake -S . -B $(WEB_REF_BUILD) -DKALKU3_TESTS=OFF -DKALKU3_WERROR=$(WERROR) > /dev/null
	cmake --build $(WEB_REF_BUILD) --target kalku3-headless -j $(JOBS)

test-web: web web-ref deps-test-web node_modules/.package-lock.json
	KALKU3_SITE=$(WEB_SITE) KALKU3_HEADLESS=$(WEB_REF_BUILD)/kalku3-headless KALKU3_RACE_ROUNDS=$(RACE_ROUNDS) \
	  node --test --test-timeout=900000 --test-concurrency=$(WEB_TEST_JOBS) tests/web/

soak-web: web web-ref deps-test-web node_modules/.package-lock.json
	KALKU3_SITE=$(WEB_SITE) KALKU3_HEADLESS=$(WEB_REF_BUILD)/kalku3-headless KALKU3_RACE_ROUNDS=30 \
	  node --test --test-timeout=3600000 tests/web/race_test.mjs

bench-web: web deps-test-web node_modules/.package-lock.json
	node bench/web_bench.mjs $(WEB_SITE) $(if $(WEB_PEER),--peer $(WEB_PEER))
	node bench/lighthouse.mjs $(WEB_SITE) --runs $(LIGHTHOUSE_RUNS) --out $(WEB_BUILD)/lighthouse
	node bench/webdav_bench.mjs $(WEB_SITE)
