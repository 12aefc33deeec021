// Shared plumbing of the browser checks: settings from the environment,
// Debian's chromium driven by playwright-core, a watch over every page for
// console errors, Content-Security-Policy violations, page errors, failed
// requests and error responses, the check of a page state (axe-core in the
// light and the dark scheme, and no policy violation), and a runner that
// bounds the whole check in time and turns any failure into a message and a
// non-zero exit status.
//
// Settings (environment):
//   BLOG_BASE_URL        the running site, e.g. http://127.0.0.1:8080 (required)
//   BLOG_ADMIN_USER      the admin area's basic-authentication user
//   BLOG_ADMIN_PASSWORD  and its password (never printed)
//   BLOG_SCREENSHOT_DIR  where full-page screenshots go (none when unset)
//   BLOG_TIMEOUT_MS      the whole check's time limit, 240000 by default

import { accessSync, constants, mkdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { delimiter, join } from 'node:path';
import { chromium } from 'playwright-core';

// axe-core's browser build, evaluated in the page through the DevTools
// protocol: a <script> added to the page would be refused by the site's
// Content-Security-Policy, which the checks keep on.
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// Options that keep a headless run quiet and off the network: no GPU, no
// background fetches, no first-run or sync machinery.
const chromiumArgs = [
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// The content types a page's own files must come with, by the kind of request.
const expectedTypes = {
  stylesheet: /^text\/css\b/,
  image: /^image\//,
  script: /^(text|application)\/javascript\b/,
};

// The window sizes every check runs at: a desktop and a phone.
export const viewports = [
  { width: 1280, height: 800, phone: false },
  { width: 390, height: 844, phone: true },
];

// The colour schemes every page state is checked in.
export const colorSchemes = ['light', 'dark'];

// A failed expectation of a check; its message is all the report needs.
export class CheckError extends Error {}

export function expect(condition, message) {
  if (!condition) throw new CheckError(message);
}

// The settings above; `names` lists the ones this check cannot do without.
function settings(...names) {
  const all = {
    baseUrl: process.env.BLOG_BASE_URL ?? '',
    adminUser: process.env.BLOG_ADMIN_USER ?? '',
    adminPassword: process.env.BLOG_ADMIN_PASSWORD ?? '',
    screenshotDir: process.env.BLOG_SCREENSHOT_DIR ?? '',
    timeoutMs: Number(process.env.BLOG_TIMEOUT_MS ?? 240000),
  };
  const variables = {
    baseUrl: 'BLOG_BASE_URL',
    adminUser: 'BLOG_ADMIN_USER',
    adminPassword: 'BLOG_ADMIN_PASSWORD',
    screenshotDir: 'BLOG_SCREENSHOT_DIR',
  };
  for (const name of ['baseUrl', ...names]) {
    expect(all[name] !== '', `${variables[name]} is not set`);
  }
  expect(Number.isFinite(all.timeoutMs) && all.timeoutMs > 0, 'BLOG_TIMEOUT_MS is not a positive number');
  all.baseUrl = all.baseUrl.replace(/\/+$/, '');
  if (all.screenshotDir !== '') mkdirSync(all.screenshotDir, { recursive: true });
  return all;
}

// The text of an element with its blanks collapsed.
export async function text(locator) {
  return ((await locator.textContent()) ?? '').replace(/\s+/g, ' ').trim();
}

// Waits until a navigation (a followed link or a posted form) ends at
// `path`, a string or a pattern.
export async function expectAt(page, path, label) {
  const matches = (pathname) => (typeof path === 'string' ? pathname === path : path.test(pathname));
  await page.waitForURL((url) => matches(url.pathname), { timeout: 10000 }).catch(() => {});
  const now = new URL(page.url()).pathname;
  expect(matches(now), `${label}: the browser is at ${now}, expected ${path}`);
  await page.waitForLoadState('load');
}

// Presses the (first) button named `button` and waits until the page the
// post led to (the form again, or where a redirect pointed) has loaded.
export async function submit(page, button) {
  await Promise.all([
    page.waitForEvent('framenavigated', { predicate: (frame) => frame === page.mainFrame(), timeout: 10000 }),
    page.getByRole('button', { name: button }).first().click(),
  ]);
  await page.waitForLoadState('load');
}

// The full path of the `chromium` found first on PATH.
export function findChromium() {
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    if (dir === '') continue;
    const candidate = join(dir, 'chromium');
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {
      // not here; try the next directory
    }
  }
  throw new CheckError('chromium was not found on PATH (scripts/setup installs it)');
}

export async function launchChromium() {
  return chromium.launch({ executablePath: findChromium(), headless: true, args: chromiumArgs });
}

// Records on `problems` everything on `page` that a finished page never
// shows: console errors (a Content-Security-Policy violation among them),
// uncaught script errors, requests that failed and answers with a status of
// 400 or more. `label` names the page in messages. Every document the page
// opens also keeps its policy violations for expectNoCspViolations.
export function watch(page, problems, label) {
  page.on('console', (message) => {
    if (message.type() !== 'error') return;
    const kind = /Content Security Policy/i.test(message.text()) ? 'CSP violation' : 'console error';
    problems.push(`${label}: ${kind}: ${message.text()}`);
  });
  page.addInitScript(() => {
    window.cspViolations = [];
    document.addEventListener('securitypolicyviolation', (event) => {
      window.cspViolations.push(`${event.effectiveDirective} refused ${event.blockedURI || 'inline code'}` +
        ` (${event.sourceFile || document.URL}:${event.lineNumber})`);
    });
  });
  page.on('pageerror', (error) => problems.push(`${label}: page error: ${error.message}`));
  page.on('requestfailed', (request) => {
    problems.push(`${label}: request failed: ${request.url()} (${request.failure()?.errorText ?? 'unknown'})`);
  });
  page.on('response', (response) => {
    const request = response.request();
    if (response.status() >= 400) {
      problems.push(`${label}: ${request.method()} ${response.url()} answered ${response.status()}`);
      return;
    }
    // A missing file may come back as a page that says so; its type gives it away.
    const wanted = expectedTypes[request.resourceType()];
    const type = response.headers()['content-type'] ?? '';
    if (wanted && response.status() === 200 && !wanted.test(type)) {
      problems.push(`${label}: ${response.url()} came as "${type}" (${request.resourceType()} expected)`);
    }
  });
}

export function expectNoProblems(problems) {
  expect(problems.length === 0, `the browser saw problems:\n  ${problems.join('\n  ')}`);
}

// Checks that the page fits its viewport: nothing sticks out sideways.
export async function expectNoSidewaysScroll(page, label) {
  const { scrollWidth, clientWidth } = await page.evaluate(() => ({
    scrollWidth: document.documentElement.scrollWidth,
    clientWidth: document.documentElement.clientWidth,
  }));
  expect(scrollWidth <= clientWidth, `${label}: the page is ${scrollWidth}px wide in a ${clientWidth}px window`);
}

// The Content-Security-Policy violations of the documents now shown in
// `page` and its frames: there must be none.
export async function expectNoCspViolations(page, label) {
  const violations = [];
  for (const frame of page.frames()) {
    violations.push(...await frame.evaluate(() => window.cspViolations ?? []).catch(() => []));
  }
  expect(violations.length === 0, `${label}: Content-Security-Policy violations:\n  ${violations.join('\n  ')}`);
}

// Runs axe-core over the page as it is now, its frames included, in each
// colour scheme, and expects no violation of any of its rules; the page
// returns to the context's own scheme.
export async function expectAccessible(page, label) {
  const found = [];
  for (const scheme of colorSchemes) {
    await page.emulateMedia({ colorScheme: scheme });
    // In every frame, so that axe checks a framed page (the editor's preview) as well.
    for (const frame of page.frames()) {
      if (!(await frame.evaluate(() => typeof window.axe === 'object'))) await frame.evaluate(axeSource);
    }
    const { violations } = await page.evaluate(() => window.axe.run(document));
    for (const v of violations) {
      const where = v.nodes.slice(0, 3)
        .map((node) => `${node.target.join(' ')}: ${node.failureSummary.replace(/\s+/g, ' ')}`);
      found.push(`${scheme}: ${v.id} (${v.help}) at ${where.join('; ')}`);
    }
  }
  await page.emulateMedia({ colorScheme: null });
  expect(found.length === 0, `${label}: axe found:\n  ${found.join('\n  ')}`);
}

// The check of one page state, for every page a check opens: accessible in
// both schemes and without a policy violation.
export async function checkPageState(page, label) {
  await expectAccessible(page, label);
  await expectNoCspViolations(page, label);
}

export async function screenshot(page, dir, name) {
  if (dir === '') return;
  await page.screenshot({ path: join(dir, `${name}.png`), fullPage: true });
}

// Reads the settings (`required` names the ones the check needs besides the
// base URL), starts chromium and runs `check(browser, config)` within the
// time limit, then ends the process: status 0 and "ok" on success, 1 and the
// reason otherwise.
export async function run(name, required, check) {
  let config;
  try {
    config = settings(...required);
  } catch (error) {
    console.error(`${name}: FAILED: ${error.message}`);
    process.exit(1);
  }
  const timer = setTimeout(() => {
    console.error(`${name}: FAILED: no result within ${config.timeoutMs} ms`);
    process.exit(1);
  }, config.timeoutMs);
  let browser;
  let status = 0;
  try {
    browser = await launchChromium();
    await check(browser, config);
    console.log(`${name}: ok`);
  } catch (error) {
    const reason = error instanceof CheckError ? error.message : (error?.stack ?? String(error));
    console.error(`${name}: FAILED: ${reason}`);
    status = 1;
  } finally {
    await browser?.close().catch(() => {});
    clearTimeout(timer);
  }
  process.exit(status);
}
