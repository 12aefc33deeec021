// The public site in a real browser: the main page, the first article it
// links to, an article whose code block and table are wider than a phone,
// the first tag that article's page links to, the tag index and the
// not-found page (by then with the newest articles it offers), each
// at a desktop and a phone width. Every page must load without console
// errors, policy violations, script errors, failed requests or error
// answers, show its content rather than the error page, load its images,
// ask for the favicon at most once, fit the window, on a phone keep its
// header within 80px, and pass axe-core in the light and the dark scheme; a
// full-page screenshot of each goes to BLOG_SCREENSHOT_DIR.
//
//   BLOG_BASE_URL=http://127.0.0.1:8080 BLOG_SCREENSHOT_DIR=shots node site.mjs

import {
  checkPageState, expect, expectNoProblems, expectNoSidewaysScroll, run, screenshot, viewports, watch,
} from './browser.mjs';

// The article of the test content whose code block and table scroll sideways.
const widePath = '/article/wide-blocks';

// The tallest header a phone gets, in CSS pixels.
const phoneHeaderLimit = 80;

// Opens `path`, checks it as a finished page and returns it still open.
// `status` is the answer the page itself must give; only that answer (and
// the console's line about it) is then no problem.
async function visit(context, config, viewport, path, label, status = 200) {
  const page = await context.newPage();
  const problems = [];
  watch(page, problems, label);
  const favicons = [];
  page.on('request', (request) => {
    if (new URL(request.url()).pathname.startsWith('/favicon.')) favicons.push(request.url());
  });
  const response = await page.goto(config.baseUrl + path, { waitUntil: 'load' });
  expect(response !== null, `${label}: ${path} gave no answer`);
  expect(response.status() === status, `${label}: ${path} answered ${response.status()}, expected ${status}`);
  if (status === 200) {
    expect((await page.locator('.error-page').count()) === 0,
           `${label}: ${path} shows the error page: ${await page.locator('h1').first().textContent()}`);
  }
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
  const ownAnswer = `${label}: GET ${response.url()} answered ${status}`;
  const ownConsoleLine =
    `${label}: console error: Failed to load resource: the server responded with a status of ${status}`;
  const own = (problem) => status !== 200 && (problem === ownAnswer || problem.startsWith(ownConsoleLine));
  expectNoProblems(problems.filter((problem) => !own(problem)));
  await expectNoSidewaysScroll(page, label);
  expect(favicons.length <= 1, `${label}: the favicon was asked for ${favicons.length} times: ${favicons.join(', ')}`);
  if (viewport.phone) {
    const height = await page.locator('.site-header').evaluate((header) => header.getBoundingClientRect().height);
    expect(height <= phoneHeaderLimit, `${label}: the header is ${height}px tall (at most ${phoneHeaderLimit}px)`);
  }
  await checkPageState(page, label);
  return page;
}

async function firstLink(page, prefix, label) {
  const link = page.locator(`main a[href^="${prefix}"]`).first();
  expect((await link.count()) === 1, `${label}: no link to ${prefix}...`);
  return link.getAttribute('href');
}

// The regions of the article body that scroll sideways, and whether the
// keyboard can reach each.
async function scrollingRegions(page) {
  return page.evaluate(() => Array.from(document.querySelectorAll('.post__body pre, .post__body table'))
    .filter((el) => el.scrollWidth > el.clientWidth)
    .map((el) => ({ tag: el.tagName.toLowerCase(), focusable: el.tabIndex >= 0 })));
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

    // Wider than a phone: both scroll there, and the keyboard reaches them.
    const wide = await visit(context, config, viewport, widePath, `article ${widePath} ${at}`);
    const regions = await scrollingRegions(wide);
    if (viewport.width < 600) {
      expect(regions.length === 2,
             `${widePath} ${at}: ${regions.length} regions scroll, expected the code block and the table`);
    }
    for (const region of regions) {
      expect(region.focusable, `${widePath} ${at}: a scrolling ${region.tag} takes no focus`);
    }
    await screenshot(wide, config.screenshotDir, `article-wide-${viewport.width}`);
    await wide.close();

    const tag = await visit(context, config, viewport, tagPath, `tag ${tagPath} ${at}`);
    expect((await tag.locator('.card').count()) > 0, `tag ${tagPath} ${at}: lists no articles`);
    await screenshot(tag, config.screenshotDir, `tag-${viewport.width}`);
    await tag.close();

    const tags = await visit(context, config, viewport, '/tag', `tag index ${at}`);
    expect((await tags.locator('main a[href^="/tag/"]').count()) > 0, `tag index ${at}: lists no tags`);
    await screenshot(tags, config.screenshotDir, `tags-${viewport.width}`);
    await tags.close();

    const results = await visit(context, config, viewport, `/search?q=${encodeURIComponent('ошибки')}`,
                                `search results ${at}`);
    expect((await results.locator('.search-result').count()) > 0, `search results ${at}: no results`);
    await screenshot(results, config.screenshotDir, `search-${viewport.width}`);
    await results.close();

    const missing = await visit(context, config, viewport, '/no/such/page', `not-found page ${at}`, 404);
    expect((await missing.locator('.error-page').count()) === 1, `not-found page ${at}: not the error page`);
    await screenshot(missing, config.screenshotDir, `not-found-${viewport.width}`);
    await missing.close();

    await context.close();
  }
});
