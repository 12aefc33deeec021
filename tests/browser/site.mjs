// The public site in a real browser: the main page, the first article it
// links to and the first tag that article's page links to, each at a desktop and a
// phone width. Every page must load without console errors, script errors,
// failed requests or error answers, show its content rather than the error
// page, load its images, ask for the favicon at most once and fit the window,
// and on a phone keep its header within 80px; a full-page screenshot of each
// goes to BLOG_SCREENSHOT_DIR.
//
//   BLOG_BASE_URL=http://127.0.0.1:8080 BLOG_SCREENSHOT_DIR=shots node site.mjs

import { expect, expectNoProblems, expectNoSidewaysScroll, run, screenshot, viewports, watch } from './browser.mjs';

// The tallest header a phone gets, in CSS pixels.
const phoneHeaderLimit = 80;

// Opens `path`, checks it as a finished page and returns it still open.
async function visit(context, config, viewport, path, label) {
  const page = await context.newPage();
  const problems = [];
  watch(page, problems, label);
  const favicons = [];
  page.on('request', (request) => {
    if (new URL(request.url()).pathname.startsWith('/favicon.')) favicons.push(request.url());
  });
  const response = await page.goto(config.baseUrl + path, { waitUntil: 'load' });
  expect(response !== null, `${label}: ${path} gave no answer`);
  expect(response.status() === 200, `${label}: ${path} answered ${response.status()}`);
  expect((await page.locator('.error-page').count()) === 0,
         `${label}: ${path} shows the error page: ${await page.locator('h1').first().textContent()}`);
  const heading = (await page.locator('h1').first().textContent())?.trim() ?? '';
  expect(heading !== '', `${label}: ${path} has no heading`);

  // Lazy images load once they come near the window: scroll them all in.
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
  await page.waitForFunction(() => Array.from(document.images).every((image) => image.complete), null,
                             { timeout: 10000 });
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.waitForLoadState('networkidle');
  const broken = await page.evaluate(() =>
    Array.from(document.images).filter((image) => image.naturalWidth === 0).map((image) => image.src));
  for (const src of broken) problems.push(`${label}: the image ${src} did not load`);
  expectNoProblems(problems);
  await expectNoSidewaysScroll(page, label);
  expect(favicons.length <= 1, `${label}: the favicon was asked for ${favicons.length} times: ${favicons.join(', ')}`);
  if (viewport.phone) {
    const height = await page.locator('.site-header').evaluate((header) => header.getBoundingClientRect().height);
    expect(height <= phoneHeaderLimit, `${label}: the header is ${height}px tall (at most ${phoneHeaderLimit}px)`);
  }
  return page;
}

async function firstLink(page, prefix, label) {
  const link = page.locator(`main a[href^="${prefix}"]`).first();
  expect((await link.count()) === 1, `${label}: no link to ${prefix}...`);
  return link.getAttribute('href');
}

run('site', ['screenshotDir'], async (browser, config) => {
  let articlePath = '';
  let tagPath = '';
  for (const viewport of viewports) {
    const context = await browser.newContext({ viewport: { width: viewport.width, height: viewport.height } });
    const at = `at ${viewport.width}px`;

    const main = await visit(context, config, viewport, '/', `main page ${at}`);
    expect((await main.locator('.card').count()) > 0, `main page ${at}: no article cards`);
    articlePath ||= await firstLink(main, '/article/', `main page ${at}`);
    await screenshot(main, config.screenshotDir, `main-${viewport.width}`);
    await main.close();

    const article = await visit(context, config, viewport, articlePath, `article ${articlePath} ${at}`);
    expect((await article.locator('.post__body').count()) === 1, `article ${articlePath} ${at}: no article body`);
    tagPath ||= await firstLink(article, '/tag/', `article ${articlePath} ${at}`);
    await screenshot(article, config.screenshotDir, `article-${viewport.width}`);
    await article.close();

    const tag = await visit(context, config, viewport, tagPath, `tag ${tagPath} ${at}`);
    expect((await tag.locator('.card').count()) > 0, `tag ${tagPath} ${at}: lists no articles`);
    await screenshot(tag, config.screenshotDir, `tag-${viewport.width}`);
    await tag.close();

    await context.close();
  }
});
