// The two browser engines the page is tested in, behind one small interface: Chromium
// through playwright-core (the chromium on PATH), and Debian's Firefox ESR through
// puppeteer-core over WebDriver BiDi. A Firefox page answers the part of Playwright's page
// interface the two-engine tests use (goto, evaluate, waitForFunction, keyboard, textContent,
// getAttribute, focus, click, screenshot, reload, waitForNavigation, context().close()), so a
// test names its engine once, where it opens its session.
//   KALKU3_ENGINES   the engines to test, comma-separated (chromium,firefox: both)
//   CHROMIUM, FIREFOX   the browsers, when chromium and firefox-esr are not on PATH
// SPDX-License-Identifier: GPL-3.0-or-later
import { execFileSync } from 'node:child_process';

import { chromium } from 'playwright-core';
import puppeteer from 'puppeteer-core';

export const ENGINES = (process.env.KALKU3_ENGINES || 'chromium,firefox').split(',').map((e) => e.trim()).filter(Boolean);

function onPath(name, variable, hint) {
  if (process.env[variable]) return process.env[variable];
  try {
    return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
  } catch {
    throw new Error(`${name} is not on PATH: ${hint} or set ${variable}`);
  }
}

export function chromiumPath() {
  return onPath('chromium', 'CHROMIUM', 'install Debian\'s chromium (make test-web does)');
}

export function firefoxPath() {
  return onPath('firefox-esr', 'FIREFOX', 'install Debian\'s firefox-esr (make test-web does)');
}

// The page speaks the browser's language (src/hosts/web/page/messages.js): the tests read it
// in Hungarian, as a Hungarian school's browser shows it, unless a test gives a locale.
export const LOCALE = 'hu-HU';

export const BROWSER_ARGS = ['--lang=hu-HU', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--no-first-run'];

// Playwright's key names that puppeteer spells otherwise.
const KEY_NAMES = { Space: ' ' };
const keyName = (key) => KEY_NAMES[key] ?? key;

// A Firefox page with Playwright's names for what the tests use.
function playwrightLike(page, context) {
  const errors = [];
  const keyboard = {
    down: (key) => page.keyboard.down(keyName(key)),
    up: (key) => page.keyboard.up(keyName(key)),
    press: (key, options) => page.keyboard.press(keyName(key), options),
    type: (text, options) => page.keyboard.type(text, options),
  };
  const extra = {
    keyboard,
    engine: 'firefox',
    context: () => context,
    waitForTimeout: (ms) => new Promise((done) => setTimeout(done, ms)),
    waitForFunction: (fn, arg, options = {}) =>
      page.waitForFunction(fn, { timeout: options.timeout ?? 30000, polling: 'raf' }, arg),
    evaluate: (fn, arg) => page.evaluate(fn, arg),
    textContent: (selector) => page.$eval(selector, (e) => e.textContent),
    getAttribute: (selector, name) => page.$eval(selector, (e, n) => e.getAttribute(n), name),
    setViewportSize: ({ width, height }) => page.setViewport({ ...(page.viewport() || {}), width, height }),
    errors,
  };
  return new Proxy(page, {
    get(target, name) {
      if (name in extra) return extra[name];
      const value = Reflect.get(target, name);
      return typeof value == 'function' ? value.bind(target) : value;
    },
  });
}

// A Firefox browser context with Playwright's newPage, addInitScript and close; `options`:
// viewport and deviceScaleFactor as Playwright takes them.
function firefoxContext(context, options) {
  const scripts = [];
  const wrapped = {
    async newPage() {
      const page = await context.newPage();
      const viewport = options.viewport || { width: 1280, height: 720 };
      await page.setViewport({ ...viewport, deviceScaleFactor: options.deviceScaleFactor || 1 });
      for (const [fn, arg] of scripts) await page.evaluateOnNewDocument(fn, arg);
      return playwrightLike(page, wrapped);
    },
    async addInitScript(fn, arg) { scripts.push([fn, arg]); },
    close: () => context.close(),
  };
  return wrapped;
}

// The engine's browser, with newContext(options) and close() as Playwright's browser has them.
export async function launchEngine(engine) {
  if (engine === 'chromium') {
    const browser = await chromium.launch({ executablePath: chromiumPath(), args: BROWSER_ARGS });
    browser.engine = 'chromium';
    const newContext = browser.newContext.bind(browser);
    browser.newContext = (options = {}) => newContext({ locale: LOCALE, ...options });
    return browser;
  }
  if (engine !== 'firefox') throw new Error(`no such engine: ${engine}`);
  const browser = await puppeteer.launch({
    browser: 'firefox', executablePath: firefoxPath(), headless: true, protocol: 'webDriverBiDi',
    // The profile's first run asks nothing and fetches nothing.
    extraPrefsFirefox: {
      'browser.shell.checkDefaultBrowser': false, 'app.update.enabled': false, 'intl.accept_languages': 'hu-HU, hu',
    },
  });
  return {
    engine: 'firefox',
    newContext: async (options = {}) => firefoxContext(await browser.createBrowserContext(), options),
    close: () => browser.close(),
  };
}
