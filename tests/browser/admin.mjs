// The tag administration in a real browser, at a desktop and a phone width:
// the admin area refuses a visitor without credentials; with them (basic
// authentication) it lists the tags, adds one through the form, shows
// "URL обязательное поле" for an empty slug and stores nothing then, renames
// the tag and deletes it through the confirmation page. After each change
// the public tag page follows: it shows the new tag (with no articles, as a
// normal page), then its new name, and after deletion the not-found page.
// Screenshots of the admin pages go to BLOG_SCREENSHOT_DIR when it is set.
//
//   BLOG_BASE_URL=http://127.0.0.1:8080 BLOG_ADMIN_USER=admin BLOG_ADMIN_PASSWORD=... node admin.mjs

import { expect, expectNoProblems, expectNoSidewaysScroll, run, screenshot, viewports, watch } from './browser.mjs';

const listPath = '/admin/tag';

async function text(locator) {
  return ((await locator.textContent()) ?? '').replace(/\s+/g, ' ').trim();
}

// Waits until a navigation (a followed link or a posted form) ends at
// `path`, a string or a pattern.
async function expectAt(page, path, label) {
  const matches = (pathname) => (typeof path === 'string' ? pathname === path : path.test(pathname));
  await page.waitForURL((url) => matches(url.pathname), { timeout: 10000 }).catch(() => {});
  const now = new URL(page.url()).pathname;
  expect(matches(now), `${label}: the browser is at ${now}, expected ${path}`);
  await page.waitForLoadState('load');
}

// Presses the form's button and waits until the page the post led to (the
// form again, or where a redirect pointed) has loaded.
async function submit(page, button) {
  await Promise.all([
    page.waitForEvent('framenavigated', { predicate: (frame) => frame === page.mainFrame(), timeout: 10000 }),
    page.getByRole('button', { name: button }).click(),
  ]);
  await page.waitForLoadState('load');
}

async function expectHeading(page, wanted, label) {
  const heading = await text(page.locator('h1').first());
  expect(heading === wanted, `${label}: the heading is "${heading}", expected "${wanted}"`);
}

// The list's row of the tag whose public page is /tag/<slug>.
function rowOf(page, slug) {
  return page.locator('tbody tr', { has: page.locator(`a[href="/tag/${slug}"]`) });
}

// Opens the public page of the tag in a tab of its own and returns what it
// shows: the not-found page or not, its heading, the empty-list note or not.
// The page itself must answer `status`; a 404 of the page is then no problem,
// while anything else it loads is watched as usual.
async function publicTagPage(context, config, slug, problems, label, status = 200) {
  const page = await context.newPage();
  const url = `${config.baseUrl}/tag/${slug}`;
  const seen = [];
  watch(page, seen, label);
  const response = await page.goto(url, { waitUntil: 'load' });
  expect(response?.status() === status, `${label}: /tag/${slug} answered ${response?.status()}, expected ${status}`);
  const notFound = (await page.locator('.error-page').count()) > 0;
  const heading = await text(page.locator('h1').first());
  const emptyNote = (await page.locator('.empty-note').count()) > 0;
  await expectNoSidewaysScroll(page, label);
  await page.close();
  const pageOwnStatus = [`${label}: GET ${url} answered ${status}`];
  for (const problem of seen) {
    const ownConsoleLine = status !== 200 && problem.startsWith(`${label}: console error: Failed to load resource`) &&
                           problem.includes(`status of ${status}`);
    if (!pageOwnStatus.includes(problem) && !ownConsoleLine) problems.push(problem);
  }
  return { notFound, heading, emptyNote };
}

// Without credentials the list is refused with a basic-authentication
// challenge, and a browser holding a wrong password cannot open it.
async function refusesWithoutCredentials(browser, config) {
  const anonymous = await browser.newContext();
  const answer = await anonymous.request.get(config.baseUrl + listPath, { maxRedirects: 0 });
  expect(answer.status() === 401, `without credentials ${listPath} answered ${answer.status()}, expected 401`);
  const challenge = answer.headers()['www-authenticate'] ?? '';
  expect(/^basic /i.test(challenge), `without credentials ${listPath} challenged with "${challenge}"`);
  await anonymous.close();

  const wrong = await browser.newContext({
    httpCredentials: { username: config.adminUser, password: `${config.adminPassword}-wrong` },
  });
  const opened = await (await wrong.newPage()).goto(config.baseUrl + listPath).then(
    (response) => response?.status(),
    () => 'refused');
  expect(opened === 'refused' || opened === 401, `with a wrong password ${listPath} answered ${opened}`);
  await wrong.close();
}

async function tagRoundTrip(browser, config, viewport) {
  const at = `at ${viewport.width}px`;
  const stamp = `${viewport.width}-${Date.now().toString(36)}`;
  const slug = `browser-${stamp}`;
  const name = `Браузерный тег ${stamp}`;
  const renamed = `Переименованный тег ${stamp}`;
  const unnamed = `Тег без адреса ${stamp}`;
  const shots = config.screenshotDir;

  const context = await browser.newContext({
    viewport: { width: viewport.width, height: viewport.height },
    httpCredentials: { username: config.adminUser, password: config.adminPassword },
  });
  const problems = [];
  const page = await context.newPage();
  watch(page, problems, `admin ${at}`);

  // The list, reached with the credentials.
  const response = await page.goto(config.baseUrl + listPath, { waitUntil: 'load' });
  expect(response?.status() === 200, `${listPath} ${at} answered ${response?.status()} with credentials`);
  await expectHeading(page, 'Теги', `${listPath} ${at}`);
  await expectNoSidewaysScroll(page, `${listPath} ${at}`);

  // Add a tag through the form.
  await page.getByRole('link', { name: 'Добавить тег' }).click();
  await expectAt(page, '/admin/tag/add', `add link ${at}`);
  await expectNoSidewaysScroll(page, `add form ${at}`);
  await page.locator('#tag').fill(name);
  await page.locator('#url').fill(slug);
  await submit(page, 'Сохранить');
  await expectAt(page, listPath, `adding ${at}`);
  const row = rowOf(page, slug);
  expect((await row.count()) === 1, `${listPath} ${at}: the added tag ${slug} is not listed`);
  expect((await text(row)).includes(name), `${listPath} ${at}: the row of ${slug} lacks the name "${name}"`);
  await screenshot(page, shots, `admin-tags-${viewport.width}`);

  let shown = await publicTagPage(context, config, slug, problems, `/tag/${slug} ${at} after adding`);
  expect(!shown.notFound, `/tag/${slug} ${at}: not found after adding`);
  expect(shown.heading === name, `/tag/${slug} ${at}: heading "${shown.heading}", expected "${name}"`);
  expect(shown.emptyNote, `/tag/${slug} ${at}: a tag without articles shows no empty-list note`);

  // An empty slug is refused with a message and stores nothing.
  await page.getByRole('link', { name: 'Добавить тег' }).click();
  await expectAt(page, '/admin/tag/add', `add link ${at}`);
  await page.locator('#tag').fill(unnamed);
  await submit(page, 'Сохранить');
  await expectAt(page, '/admin/tag/add', `empty slug ${at}`);
  const message = await text(page.locator('#url-error'));
  expect(message === 'URL обязательное поле', `empty slug ${at}: the message is "${message}"`);
  expect((await page.locator('#url').getAttribute('aria-invalid')) === 'true',
         `empty slug ${at}: the slug field is not marked invalid`);
  expect((await page.locator('#tag').inputValue()) === unnamed,
         `empty slug ${at}: the form lost the name it was sent`);
  await expectNoSidewaysScroll(page, `empty slug ${at}`);
  await screenshot(page, shots, `admin-tag-invalid-${viewport.width}`);
  await page.getByRole('link', { name: 'Отмена' }).click();
  await expectAt(page, listPath, `cancel ${at}`);
  expect(!(await text(page.locator('main'))).includes(unnamed),
         `${listPath} ${at}: the tag sent without a slug was stored`);

  // Rename it; the public page, cached with the old name, follows.
  await rowOf(page, slug).getByRole('link', { name: 'Изменить' }).click();
  await expectAt(page, /^\/admin\/tag\/edit\/\d+$/, `edit link ${at}`);
  expect((await page.locator('#tag').inputValue()) === name, `edit form ${at}: the name is not filled in`);
  expect((await page.locator('#url').inputValue()) === slug, `edit form ${at}: the slug is not filled in`);
  await page.locator('#tag').fill(renamed);
  await submit(page, 'Сохранить');
  await expectAt(page, listPath, `editing ${at}`);
  const rowText = await text(rowOf(page, slug));
  expect(rowText.includes(renamed) && !rowText.includes(name),
         `${listPath} ${at}: the row of ${slug} reads "${rowText}" after renaming`);

  shown = await publicTagPage(context, config, slug, problems, `/tag/${slug} ${at} after renaming`);
  expect(shown.heading === renamed, `/tag/${slug} ${at}: heading "${shown.heading}" after renaming`);

  // Delete it through the confirmation page.
  await rowOf(page, slug).getByRole('link', { name: 'Удалить' }).click();
  await expectAt(page, /^\/admin\/tag\/delete\/\d+$/, `delete link ${at}`);
  await expectHeading(page, 'Удаление тега', `delete page ${at}`);
  expect((await text(page.locator('.confirm-text'))).includes(renamed),
         `delete page ${at}: the tag's name is not shown`);
  await expectNoSidewaysScroll(page, `delete page ${at}`);
  await screenshot(page, shots, `admin-tag-delete-${viewport.width}`);
  await submit(page, 'Удалить');
  await expectAt(page, listPath, `deleting ${at}`);
  expect((await rowOf(page, slug).count()) === 0, `${listPath} ${at}: ${slug} is still listed after deletion`);

  shown = await publicTagPage(context, config, slug, problems, `/tag/${slug} ${at} after deletion`, 404);
  expect(shown.notFound && shown.heading === 'Страница не найдена',
         `/tag/${slug} ${at}: shows "${shown.heading}" after deletion, expected the not-found page`);

  expectNoProblems(problems);
  await context.close();
}

run('admin', ['adminUser', 'adminPassword'], async (browser, config) => {
  await refusesWithoutCredentials(browser, config);
  for (const viewport of viewports) await tagRoundTrip(browser, config, viewport);
});
