// The tag administration in a real browser, at a desktop and a phone width:
// the admin area refuses a visitor without credentials; with them (basic
// authentication) it lists the tags, adds one through the form, shows
// "URL обязательное поле" for an empty slug and stores nothing then, renames
// the tag and deletes it through the confirmation page. After each change
// the public tag page follows: it shows the new tag (with no articles, as a
// normal page), then its new name, and after deletion the not-found page.
// Then the author's whole flow: a new article (first sent without a title,
// which focuses the title field), its preview as a draft, publishing it, the
// main page showing it, an edit the article page follows at once, and its
// deletion; every write ends on a page that says what happened (the
// editor's own protections are checked by editor.mjs). The metrics page
// shows its figures inside the admin layout with its menu. Every page
// state, admin and public, passes axe-core in the light and the dark scheme
// and shows no Content-Security-Policy violation.
// Screenshots of the admin pages go to BLOG_SCREENSHOT_DIR when it is set.
//
//   BLOG_BASE_URL=http://127.0.0.1:8080 BLOG_ADMIN_USER=admin BLOG_ADMIN_PASSWORD=... node admin.mjs

import {
  checkPageState, expect, expectAt, expectNoProblems, expectNoSidewaysScroll, run, screenshot, submit, text,
  viewports, watch,
} from './browser.mjs';

const listPath = '/admin/tag';

// The flash message the page shows ("" when none).
async function flash(page) {
  const box = page.locator('.flash');
  return (await box.count()) > 0 ? text(box.first()) : '';
}

async function expectFlash(page, wanted, label) {
  const shown = await flash(page);
  expect(shown === wanted, `${label}: the page says "${shown}", expected "${wanted}"`);
}

async function expectHeading(page, wanted, label) {
  const heading = await text(page.locator('h1').first());
  expect(heading === wanted, `${label}: the heading is "${heading}", expected "${wanted}"`);
}

// The list's row of the tag whose public page is /tag/<slug>.
function rowOf(page, slug) {
  return page.locator('tbody tr', { has: page.locator(`a[href="/tag/${slug}"]`) });
}

// Opens a public page in a tab of its own and returns what it shows: its
// text, its heading, the not-found page or not, the empty-list note or not.
// The page itself must answer `status`; only that answer of the page's own
// (and the console's one line about it) is then no problem, while anything
// else it loads, a stylesheet answering 404 say, is watched as usual.
async function publicPage(context, config, path, problems, label, status = 200) {
  const page = await context.newPage();
  const seen = [];
  watch(page, seen, label);
  const response = await page.goto(config.baseUrl + path, { waitUntil: 'load' });
  expect(response?.status() === status, `${label}: ${path} answered ${response?.status()}, expected ${status}`);
  const shown = {
    body: await text(page.locator('body')),
    heading: await text(page.locator('h1').first()),
    notFound: (await page.locator('.error-page').count()) > 0,
    emptyNote: (await page.locator('.empty-note').count()) > 0,
  };
  await expectNoSidewaysScroll(page, label);
  await checkPageState(page, label);
  await page.close();
  const ownAnswer = `${label}: GET ${response?.url()} answered ${status}`;
  const ownConsoleLine =
    `${label}: console error: Failed to load resource: the server responded with a status of ${status}`;
  let ownSeen = false;
  let ownConsoleSeen = false;
  for (const problem of seen) {
    if (status >= 400 && !ownSeen && problem === ownAnswer) {
      ownSeen = true;
    } else if (status >= 400 && !ownConsoleSeen && problem.startsWith(ownConsoleLine)) {
      ownConsoleSeen = true;
    } else {
      problems.push(problem);
    }
  }
  return shown;
}

// A browser context at `viewport` with the admin's credentials and its
// first page, whose problems are gathered under `label`.
async function adminSession(browser, config, viewport, label) {
  const context = await browser.newContext({
    viewport: { width: viewport.width, height: viewport.height },
    httpCredentials: { username: config.adminUser, password: config.adminPassword },
  });
  const problems = [];
  const page = await context.newPage();
  watch(page, problems, label);
  return { context, page, problems };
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

  const { context, page, problems } = await adminSession(browser, config, viewport, `admin ${at}`);

  // The list, reached with the credentials.
  const response = await page.goto(config.baseUrl + listPath, { waitUntil: 'load' });
  expect(response?.status() === 200, `${listPath} ${at} answered ${response?.status()} with credentials`);
  await expectHeading(page, 'Теги', `${listPath} ${at}`);
  await expectNoSidewaysScroll(page, `${listPath} ${at}`);
  await checkPageState(page, `${listPath} ${at}`);

  // Add a tag through the form.
  await page.getByRole('link', { name: 'Добавить тег' }).click();
  await expectAt(page, '/admin/tag/add', `add link ${at}`);
  await expectNoSidewaysScroll(page, `add form ${at}`);
  await checkPageState(page, `add form ${at}`);
  await page.locator('#tag').fill(name);
  await page.locator('#url').fill(slug);
  await submit(page, 'Сохранить');
  await expectAt(page, listPath, `adding ${at}`);
  await expectFlash(page, 'Тег добавлен', `adding ${at}`);
  const row = rowOf(page, slug);
  expect((await row.count()) === 1, `${listPath} ${at}: the added tag ${slug} is not listed`);
  expect((await text(row)).includes(name), `${listPath} ${at}: the row of ${slug} lacks the name "${name}"`);
  await checkPageState(page, `${listPath} ${at} after adding`);
  await screenshot(page, shots, `admin-tags-${viewport.width}`);

  let shown = await publicPage(context, config, `/tag/${slug}`, problems, `/tag/${slug} ${at} after adding`);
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
  await checkPageState(page, `empty slug ${at}`);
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
  await checkPageState(page, `edit form ${at}`);
  await page.locator('#tag').fill(renamed);
  await submit(page, 'Сохранить');
  await expectAt(page, listPath, `editing ${at}`);
  await expectFlash(page, 'Тег сохранён', `editing ${at}`);
  const rowText = await text(rowOf(page, slug));
  expect(rowText.includes(renamed) && !rowText.includes(name),
         `${listPath} ${at}: the row of ${slug} reads "${rowText}" after renaming`);

  shown = await publicPage(context, config, `/tag/${slug}`, problems, `/tag/${slug} ${at} after renaming`);
  expect(shown.heading === renamed, `/tag/${slug} ${at}: heading "${shown.heading}" after renaming`);

  // Delete it through the confirmation page.
  await rowOf(page, slug).getByRole('link', { name: 'Удалить' }).click();
  await expectAt(page, /^\/admin\/tag\/delete\/\d+$/, `delete link ${at}`);
  await expectHeading(page, 'Удаление тега', `delete page ${at}`);
  expect((await text(page.locator('.confirm-text'))).includes(renamed),
         `delete page ${at}: the tag's name is not shown`);
  await expectNoSidewaysScroll(page, `delete page ${at}`);
  await checkPageState(page, `delete page ${at}`);
  await screenshot(page, shots, `admin-tag-delete-${viewport.width}`);
  await submit(page, 'Удалить');
  await expectAt(page, listPath, `deleting ${at}`);
  await expectFlash(page, 'Тег удалён', `deleting ${at}`);
  expect((await rowOf(page, slug).count()) === 0, `${listPath} ${at}: ${slug} is still listed after deletion`);

  shown = await publicPage(context, config, `/tag/${slug}`, problems, `/tag/${slug} ${at} after deletion`, 404);
  expect(shown.notFound && shown.heading === 'Страница не найдена',
         `/tag/${slug} ${at}: shows "${shown.heading}" after deletion, expected the not-found page`);

  expectNoProblems(problems);
  await context.close();
}

async function articleRoundTrip(browser, config, viewport) {
  const at = `at ${viewport.width}px`;
  const stamp = `${viewport.width}-${Date.now().toString(36)}`;
  const slug = `draft-${stamp}`;
  const title = `Черновик из браузера ${stamp}`;
  const firstText = `Первая версия ${stamp}`;
  const secondText = `Вторая версия ${stamp}`;
  const shots = config.screenshotDir;

  const { context, page, problems } = await adminSession(browser, config, viewport, `author ${at}`);

  await page.goto(`${config.baseUrl}/admin`, { waitUntil: 'load' });
  await page.getByRole('link', { name: 'Новая статья' }).click();
  await expectAt(page, '/admin/article/new', `new article link ${at}`);
  await expectHeading(page, 'Новая статья', `new article ${at}`);
  await expectNoSidewaysScroll(page, `new article ${at}`);
  await checkPageState(page, `new article ${at}`);

  // Sent without a title: the message, a summary link to it, and the focus.
  await page.locator('#url').fill(slug);
  await page.locator('#text').fill(`<p>${firstText}</p>`);
  await submit(page, 'Создать');
  await expectAt(page, '/admin/article/new', `no title ${at}`);
  expect((await text(page.locator('#title-error'))) === 'Поле «Заголовок» должно быть заполнено',
         `no title ${at}: no message`);
  expect((await page.locator('.form-summary a[href="#title"]').count()) === 1, `no title ${at}: no summary link`);
  const focused = await page.evaluate(() => document.activeElement?.id ?? '');
  expect(focused === 'title', `no title ${at}: the focus is on "${focused}", expected the title`);
  await checkPageState(page, `no title ${at}`);
  await screenshot(page, shots, `admin-article-invalid-${viewport.width}`);

  // Created as a draft with a tag.
  await page.locator('#title').fill(title);
  await page.locator('input[name="tags"]').first().check();
  await submit(page, 'Создать');
  await expectAt(page, /^\/admin\/article\/edit\/\d+$/, `creating ${at}`);
  const editPath = new URL(page.url()).pathname;
  const id = editPath.split('/').pop();
  await expectFlash(page, 'Статья создана', `creating ${at}`);
  expect((await text(page.locator('.article-status'))).includes('Черновик'), `creating ${at}: not shown as a draft`);
  await checkPageState(page, `creating ${at}`);
  await screenshot(page, shots, `admin-article-edit-${viewport.width}`);

  // Listed among the drafts; hidden from readers; readable in the preview.
  await page.getByRole('link', { name: 'Черновики' }).click();
  await expectAt(page, '/admin/article/drafts', `drafts ${at}`);
  expect((await text(page.locator('main'))).includes(title), `drafts ${at}: the new draft is not listed`);
  await checkPageState(page, `drafts ${at}`);
  await page.locator(`a[href="/admin/article/preview/${id}"]`).first().click();
  await expectAt(page, `/admin/article/preview/${id}`, `preview ${at}`);
  expect((await text(page.locator('body'))).includes(firstText), `preview ${at}: the draft's text is not shown`);
  await expectNoSidewaysScroll(page, `preview ${at}`);
  await checkPageState(page, `preview ${at}`);
  let main = (await publicPage(context, config, '/', problems, `main page ${at} with a draft`)).body;
  expect(!main.includes(title), `main page ${at}: shows the draft`);

  // Publish it: the main page shows it at once.
  await page.goto(config.baseUrl + editPath, { waitUntil: 'load' });
  expect((await flash(page)) === '', `edit page ${at}: the creation message is shown twice`);
  await page.locator('#is_active').check();
  await submit(page, 'Сохранить');
  await expectAt(page, editPath, `publishing ${at}`);
  await expectFlash(page, 'Статья сохранена', `publishing ${at}`);
  expect((await text(page.locator('.article-status'))).includes('Опубликована'), `publishing ${at}: not published`);
  await checkPageState(page, `publishing ${at}`);
  main = (await publicPage(context, config, '/', problems, `main page ${at} after publishing`)).body;
  expect(main.includes(title), `main page ${at}: the published article is missing`);
  let article = (await publicPage(context, config, `/article/${slug}`, problems, `article ${at}`)).body;
  expect(article.includes(firstText), `/article/${slug} ${at}: the text is missing`);

  // Edit it: the cached article page follows.
  await page.locator('#text').fill(`<p>${secondText}</p>`);
  await submit(page, 'Сохранить');
  await expectAt(page, editPath, `editing ${at}`);
  await expectFlash(page, 'Статья сохранена', `editing ${at}`);
  article = (await publicPage(context, config, `/article/${slug}`, problems, `article ${at} after editing`)).body;
  expect(article.includes(secondText) && !article.includes(firstText), `/article/${slug} ${at}: the edit is not shown`);

  // Delete it through the confirmation page.
  await page.locator('.article-status').getByRole('link', { name: 'Удалить' }).click();
  await expectAt(page, `/admin/article/remove/${id}`, `remove link ${at}`);
  expect((await text(page.locator('.confirm-text'))).includes(title), `remove page ${at}: the title is not shown`);
  await expectNoSidewaysScroll(page, `remove page ${at}`);
  await checkPageState(page, `remove page ${at}`);
  await submit(page, 'Удалить');
  await expectAt(page, '/admin', `removing ${at}`);
  await expectFlash(page, 'Статья удалена', `removing ${at}`);
  await checkPageState(page, `article list ${at} after removing`);
  article = (await publicPage(context, config, `/article/${slug}`, problems, `article ${at} after removing`, 404)).body;
  expect(article.includes('Страница не найдена'), `/article/${slug} ${at}: not the not-found page after removing`);

  expectNoProblems(problems);
  await context.close();
}

// The metrics page, reached from the menu: inside the admin layout with the
// menu marking it, its figures filled in by its own polling, and its inline
// style and script allowed by the admin area's policy.
async function metricsPage(browser, config, viewport) {
  const at = `at ${viewport.width}px`;
  const { context, page, problems } = await adminSession(browser, config, viewport, `metrics ${at}`);
  await page.goto(`${config.baseUrl}/admin`, { waitUntil: 'load' });
  await page.getByRole('link', { name: 'Метрики' }).click();
  await expectAt(page, '/admin/metrics', `metrics link ${at}`);
  await expectHeading(page, 'Метрики', `metrics ${at}`);
  const current = page.locator('.admin-nav [aria-current="page"]');
  expect((await current.count()) === 1 && (await text(current)) === 'Метрики',
         `metrics ${at}: the menu does not mark the metrics page`);
  await page.waitForFunction(() => /Обновлено/.test(document.querySelector('.monitor__status')?.textContent ?? ''),
                             null, { timeout: 10000 }).catch(() => {});
  const status = await text(page.locator('.monitor__status'));
  expect(status.startsWith('Обновлено'), `metrics ${at}: the status reads "${status}"`);
  const ram = await text(page.locator('[data-value="pidRam"]'));
  expect(/\d/.test(ram), `metrics ${at}: the process memory reads "${ram}"`);
  await expectNoSidewaysScroll(page, `metrics ${at}`);
  await checkPageState(page, `metrics ${at}`);
  await screenshot(page, config.screenshotDir, `admin-metrics-${viewport.width}`);
  expectNoProblems(problems);
  await context.close();
}

run('admin', ['adminUser', 'adminPassword'], async (browser, config) => {
  await refusesWithoutCredentials(browser, config);
  for (const viewport of viewports) await metricsPage(browser, config, viewport);
  for (const viewport of viewports) await tagRoundTrip(browser, config, viewport);
  for (const viewport of viewports) await articleRoundTrip(browser, config, viewport);
});
