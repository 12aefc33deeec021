// The article editor in a real browser, at a desktop and a phone width,
// with the admin's credentials: the URL suggested from the title
// (transliterated, or kept in Cyrillic), the live preview of a Markdown text
// in a frame of the page's own origin before the first save (marked
// "Предпросмотр", its table and its footnote's Russian way back), autosaves
// every 30 s (the page's clock is run on by hand), the question before
// leaving with unsaved changes ("Отмена" and the menu; dismissed, the page
// and its text stay), a form sent without a question, the versions a save
// and an autosave leave, and a kept version restored; all of it under a
// Content-Security-Policy of default-src 'self'. Pictures: one chosen with
// the button, one dropped on the text and one pasted into it, each uploaded
// with a progress bar while it goes up and while its copies are made, its
// alt text asked for in the page and the picture inserted; the cover picked
// from the uploaded ones; the article published and its page showing the
// pictures as WebP of a width that fits the window, the cover, and the
// 1200x630 card in its Open Graph tags.
// Screenshots of the editor go to BLOG_SCREENSHOT_DIR when it is set.
//
//   BLOG_BASE_URL=http://127.0.0.1:8080 BLOG_ADMIN_USER=admin BLOG_ADMIN_PASSWORD=... node editor.mjs

import {
  expect, expectAt, expectNoProblems, run, screenshot, submit, text, viewports, watch,
} from './browser.mjs';

async function expectFlash(page, wanted, label) {
  const box = page.locator('.flash');
  const shown = (await box.count()) > 0 ? await text(box.first()) : '';
  expect(shown === wanted, `${label}: the page says "${shown}", expected "${wanted}"`);
}

// The admin's basic-authentication header.
function authorization(config) {
  return `Basic ${Buffer.from(`${config.adminUser}:${config.adminPassword}`).toString('base64')}`;
}

// Serves every answer of `context` under a Content-Security-Policy of
// default-src 'self' (and frames refused) unless it has a policy of its
// own, so that the editor is seen working without inline script, handlers
// or styles. Requests made here carry the admin's credentials themselves.
async function underContentPolicy(context, config) {
  await context.route('**/*', async (route) => {
    const headers = { ...route.request().headers(), authorization: authorization(config) };
    const response = await route.fetch({ headers, maxRedirects: 0 });
    const answered = response.headers();
    answered['content-security-policy'] ??= "default-src 'self'; frame-ancestors 'none'";
    await route.fulfill({ response, headers: answered });
  });
}

// What a public page answers, read without a browser page.
async function publicStatus(context, config, path) {
  return (await context.request.get(config.baseUrl + path)).status();
}

// The frame of the live preview, once it shows `wanted` (a text of its
// body), with the origin its document has.
async function previewShows(page, wanted, label) {
  const frame = page.frameLocator('#editor-preview iframe');
  await frame.locator('.post__body', { hasText: wanted }).waitFor({ timeout: 10000 }).catch(() => {});
  const shown = await text(frame.locator('.post__body'));
  expect(shown.includes(wanted), `${label}: the preview shows "${shown}", expected "${wanted}"`);
  const handle = await page.locator('#editor-preview iframe').elementHandle();
  return (await handle.contentFrame()).evaluate(() => window.origin);
}

// Runs the page's timers 30 s on and waits for the autosave they post.
async function autosaveRuns(page, label) {
  const answered = page.waitForResponse((r) => new URL(r.url()).pathname.startsWith('/admin/article/autosave'),
                                        { timeout: 10000 });
  await page.clock.runFor(30000);
  const response = await answered;
  expect(response.status() === 200, `${label}: the autosave answered ${response.status()}`);
  await page.locator('#editor-status', { hasText: 'Черновик сохранён' }).waitFor({ timeout: 5000 }).catch(() => {});
  const said = await text(page.locator('#editor-status'));
  expect(said.startsWith('Черновик сохранён в '), `${label}: the status says "${said}"`);
}

// Leaving with unsaved changes asks first: a dismissed question keeps the
// page and its text, an accepted one leaves.
async function leavingAsks(page, leave, label) {
  let asked = 0;
  const stay = (dialog) => {
    if (dialog.type() === 'beforeunload') asked += 1;
    return dialog.dismiss();
  };
  page.on('dialog', stay);
  const before = page.url();
  await leave();
  await page.waitForTimeout(500);
  page.off('dialog', stay);
  expect(asked === 1, `${label}: leaving asked ${asked} times, expected once`);
  expect(page.url() === before, `${label}: the page was left although the question was dismissed`);
}

async function editorProtectsTheWork(browser, config, viewport) {
  const at = `at ${viewport.width}px`;
  const stamp = `${viewport.width}-${Date.now().toString(36)}`;
  const title = `Привет, мир ${stamp}`;
  const slug = `privet-mir-${stamp}`;
  const filler = 'Абзац, чтобы было что листать. '.repeat(40);
  const body = `## Раз\n\nТекст с **жирным** ${stamp} и сноской[^1].\n\n| Язык | Год |\n|---|---|\n| C++ | 1985 |\n\n`
    + `## Два\n\n${filler}\n\n${filler}\n\n## Три\n\nКонец.\n\n[^1]: Примечание.\n`;
  const shots = config.screenshotDir;
  const context = await browser.newContext({
    viewport: { width: viewport.width, height: viewport.height },
    httpCredentials: { username: config.adminUser, password: config.adminPassword },
  });
  const problems = [];
  const page = await context.newPage();
  watch(page, problems, `editor ${at}`);
  await underContentPolicy(context, config);
  // The page's timers run only when told: autosaves come on demand.
  await page.clock.install();

  await page.goto(`${config.baseUrl}/admin/article/new`, { waitUntil: 'load' });
  expect(await page.locator('#editor-preview').isVisible(), `new article ${at}: no live preview`);

  // The URL follows the title, transliterated, until the author writes one.
  await page.locator('#title').click();
  await page.locator('#title').fill(title);
  const suggested = await page.locator('#url').inputValue();
  expect(suggested === slug, `new article ${at}: the URL suggested is "${suggested}", expected "${slug}"`);
  await page.locator('#url-cyrillic').check();
  await page.locator('#title').fill(`${title}.`);
  const cyrillic = await page.locator('#url').inputValue();
  expect(cyrillic === `привет-мир-${stamp}`, `new article ${at}: the Cyrillic URL is "${cyrillic}"`);
  await page.locator('#url-cyrillic').uncheck();
  await page.locator('#title').fill(title);

  // The preview, before any save, in a frame of the page's own origin.
  await page.locator('#text').fill(body);
  await page.clock.runFor(1000);
  const origin = await previewShows(page, `Текст с жирным ${stamp}`, `preview ${at}`);
  expect(origin === new URL(config.baseUrl).origin, `preview ${at}: the frame's origin is ${origin}`);
  const frame = page.frameLocator('#editor-preview iframe');
  expect((await frame.locator('.post__body table').count()) === 1, `preview ${at}: the table is missing`);
  expect((await text(frame.locator('.preview-bar__label'))) === 'Предпросмотр', `preview ${at}: not marked`);
  const back = await frame.locator('.footnote-backref').first().getAttribute('aria-label');
  expect(back === 'Вернуться к тексту', `preview ${at}: the footnote's way back is labelled "${back}"`);
  // Three headings give the contents; a link of them scrolls the preview
  // and leaves the frame on it.
  const contents = frame.locator('.toc a');
  expect((await contents.count()) === 3, `preview ${at}: ${await contents.count()} entries in the contents`);
  await contents.last().click();
  const preview = await (await page.locator('#editor-preview iframe').elementHandle()).contentFrame();
  await page.waitForTimeout(300);
  const scrolled = await preview.evaluate(() => ({ y: window.scrollY, still: !!document.querySelector('.preview-bar') }));
  expect(scrolled.still && scrolled.y > 0, `preview ${at}: the contents link left the frame at ${JSON.stringify(scrolled)}`);
  await screenshot(page, shots, `admin-editor-new-${viewport.width}`);

  // Autosaved after 30 s; leaving still asks, "Отмена" too.
  await autosaveRuns(page, `new article ${at}`);
  await leavingAsks(page, () => page.getByRole('link', { name: 'Отмена' }).click(), `"Отмена" ${at}`);
  await leavingAsks(page, () => page.getByRole('link', { name: 'Черновики' }).click(), `the menu ${at}`);
  expect((await page.locator('#text').inputValue()) === body, `new article ${at}: the text was lost`);

  // Sending the form asks nothing, and the autosave of its session goes.
  await submit(page, 'Создать');
  await expectAt(page, /^\/admin\/article\/edit\/\d+$/, `creating ${at}`);
  const editPath = new URL(page.url()).pathname;
  const id = editPath.split('/').pop();
  await expectFlash(page, 'Статья создана', `creating ${at}`);
  expect((await page.locator('#format-markdown').isChecked()), `edit page ${at}: not marked as Markdown`);
  expect((await page.locator('#text').inputValue()) === body, `edit page ${at}: the source is not shown`);
  const newPage = await context.request.get(`${config.baseUrl}/admin/article/new`,
                                            { headers: { authorization: authorization(config) } });
  expect(newPage.status() === 200, `new article ${at}: answered ${newPage.status()}`);
  expect(!(await newPage.text()).includes(title), `new article ${at}: the created article's autosave is listed`);

  // An edit autosaved, then saved: the save drops its session's autosave
  // and keeps the version it replaced.
  await page.locator('#text').fill(`${body}\nВторая правка.\n`);
  await autosaveRuns(page, `edit page ${at}`);
  await submit(page, 'Сохранить');
  await expectAt(page, editPath, `saving ${at}`);
  await expectFlash(page, 'Статья сохранена', `saving ${at}`);
  const versions = page.locator('.revisions__item');
  expect((await versions.count()) === 1, `edit page ${at}: ${await versions.count()} versions listed, expected 1`);
  expect((await text(versions.first())).includes('Прежняя версия'), `edit page ${at}: the kept version is missing`);
  await screenshot(page, shots, `admin-editor-edit-${viewport.width}`);

  // Restoring it is a save that brings the first text back.
  await submit(page, 'Восстановить');
  await expectAt(page, editPath, `restoring ${at}`);
  await expectFlash(page, 'Версия восстановлена', `restoring ${at}`);
  expect((await page.locator('#text').inputValue()) === body, `restoring ${at}: the first text is not back`);

  // Without changes nothing asks; then the article goes again.
  await page.locator('.article-status').getByRole('link', { name: 'Удалить' }).click();
  await expectAt(page, `/admin/article/remove/${id}`, `remove link ${at}`);
  await submit(page, 'Удалить');
  await expectAt(page, '/admin', `removing ${at}`);
  const gone = await publicStatus(context, config, `/article/${slug}`);
  expect(gone === 404, `/article/${slug} ${at}: answered ${gone} after removing`);

  expectNoProblems(problems);
  // Requests still under way (the preview's, say) end with the context.
  await context.unrouteAll({ behavior: 'ignoreErrors' });
  await context.close();
}

// A photo-like JPEG of `width` x `height`, drawn by the browser itself.
async function drawnJpeg(page, width, height, hue) {
  const data = await page.evaluate(([w, h, base]) => {
    const canvas = document.createElement('canvas');
    canvas.width = w;
    canvas.height = h;
    const g = canvas.getContext('2d');
    const fill = g.createLinearGradient(0, 0, w, h);
    fill.addColorStop(0, `hsl(${base}, 70%, 40%)`);
    fill.addColorStop(1, `hsl(${base + 90}, 70%, 70%)`);
    g.fillStyle = fill;
    g.fillRect(0, 0, w, h);
    return canvas.toDataURL('image/jpeg', 0.9);
  }, [width, height, hue]);
  return Buffer.from(data.split(',')[1], 'base64');
}

// Follows the picture panel from the file's arrival to its insertion: the
// phases it showed (upload, then processing) and the snippet it inserted.
async function insertsPicture(page, deliver, alt, label) {
  await page.evaluate(() => {
    const panel = document.getElementById('picture-panel');
    window.picturePhases = [];
    window.pictureWatch?.disconnect();
    window.pictureWatch = new MutationObserver(() => window.picturePhases.push(panel.dataset.phase));
    window.pictureWatch.observe(panel, { attributes: true, attributeFilter: ['data-phase'] });
  });
  const before = await page.locator('#text').inputValue();
  await deliver();
  await page.locator('#picture-panel').waitFor({ state: 'visible', timeout: 5000 });
  expect(await page.locator('#picture-alt').evaluate((e) => e === document.activeElement),
    `${label}: the alt text field does not have the focus`);
  await page.locator('#picture-alt').fill(alt);
  await page.locator('#picture-insert:not([disabled])').waitFor({ timeout: 10000 });
  await page.locator('#picture-panel[data-phase="ready"]').waitFor({ state: 'attached', timeout: 20000 })
    .catch(() => {});
  const phases = await page.evaluate(() => window.picturePhases);
  expect(phases.includes('upload') && phases.includes('processing') && phases.at(-1) === 'ready',
    `${label}: the panel went through ${JSON.stringify(phases)}`);
  const said = await text(page.locator('#picture-message'));
  expect(said === 'Копии готовы', `${label}: the panel says "${said}"`);
  await page.locator('#picture-insert').click();
  const after = await page.locator('#text').inputValue();
  let from = 0;
  while (from < before.length && before[from] === after[from]) from += 1;
  const inserted = after.slice(from, from + after.length - before.length).trim();
  const match = /^!\[(.*)\]\((\/media\/\d+-\d+\.jpg)\)/.exec(inserted);
  expect(match && match[1].replace(/\\(.)/g, '$1') === alt, `${label}: inserted "${inserted}"`);
  return match ? match[2] : '';
}

// Delivers `bytes` as a file the way a drop or a paste does.
async function dispatchFile(page, kind, bytes, name) {
  await page.locator('#text').evaluate((area, [how, data, fileName]) => {
    const raw = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([raw], fileName, { type: 'image/jpeg' }));
    if (how === 'drop') {
      area.dispatchEvent(new DragEvent('dragover', { dataTransfer: transfer, bubbles: true, cancelable: true }));
      area.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    } else {
      area.dispatchEvent(new ClipboardEvent('paste', { clipboardData: transfer, bubbles: true, cancelable: true }));
    }
  }, [kind, bytes.toString('base64'), name]);
}

async function picturesGoIntoTheArticle(browser, config, viewport) {
  const at = `at ${viewport.width}px`;
  const stamp = `${viewport.width}-${Date.now().toString(36)}`;
  const context = await browser.newContext({
    viewport: { width: viewport.width, height: viewport.height },
    httpCredentials: { username: config.adminUser, password: config.adminPassword },
  });
  const problems = [];
  const page = await context.newPage();
  watch(page, problems, `pictures ${at}`);
  await underContentPolicy(context, config);
  await page.goto(`${config.baseUrl}/admin/article/new`, { waitUntil: 'load' });
  await page.locator('#title').fill(`Картинки ${stamp}`);
  await page.locator('#text').fill('Вступление.\n\nКонец.');
  await page.locator('#text').evaluate((area) => area.setSelectionRange(12, 12));

  const photo = await drawnJpeg(page, 2000, 1333, 20);
  const chosen = await insertsPicture(page,
    () => page.locator('#picture-file').setInputFiles({ name: 'photo.jpg', mimeType: 'image/jpeg', buffer: photo }),
    'Закат над морем', `the button ${at}`);
  await screenshot(page, config.screenshotDir, `admin-editor-picture-${viewport.width}`);
  const dropped = await insertsPicture(page, () => dispatchFile(page, 'drop', photo, 'dropped.jpg'),
    'Брошенная', `a drop ${at}`);
  const pasted = await insertsPicture(page, () => dispatchFile(page, 'paste', photo, 'image.png'),
    'Из буфера [обмена]', `a paste ${at}`);
  const body = await page.locator('#text').inputValue();
  expect(body.startsWith(`Вступление.\n\n![Закат над морем](${chosen})\n\n`),
    `the text ${at}: the picture is not where the cursor was: ${JSON.stringify(body)}`);
  expect(body.includes(`![Из буфера \\[обмена\\]](${pasted})`), `the text ${at}: the pasted alt is not escaped`);
  expect(dropped !== chosen, `a drop ${at}: the same picture twice`);

  // The cover from the pictures already uploaded.
  await page.locator('#cover-pick').click();
  await page.locator('.picture-gallery__choice').first().waitFor({ timeout: 5000 });
  expect((await page.locator('.picture-gallery__choice').count()) >= 3, `the gallery ${at}: too few pictures`);
  await page.locator(`.picture-gallery__choice:has(img[src="${chosen.replace(/-\d+\.jpg$/, '-480.webp')}"])`).click();
  const cover = await page.locator('#image').inputValue();
  expect(cover === chosen, `the cover ${at}: "${cover}", expected "${chosen}"`);

  await page.locator('#is_active').check();
  await submit(page, 'Создать');
  await expectAt(page, /^\/admin\/article\/edit\/\d+$/, `publishing ${at}`);
  const slug = await page.locator('#url').inputValue();

  // The public page: WebP chosen by the browser, at a width for the window.
  const reader = await context.newPage();
  watch(reader, problems, `the article ${at}`);
  await reader.goto(`${config.baseUrl}/article/${slug}`, { waitUntil: 'load' });
  const pictures = reader.locator('.post__body picture');
  expect((await pictures.count()) === 3, `the article ${at}: ${await pictures.count()} pictures`);
  await reader.locator('.post__body picture img').first().scrollIntoViewIfNeeded();
  await reader.waitForFunction(() => {
    const img = document.querySelector('.post__body picture img');
    return img && img.complete && img.naturalWidth > 0;
  }, null, { timeout: 10000 }).catch(() => {});
  const shown = await reader.locator('.post__body picture img').first().evaluate((img) => ({
    src: img.currentSrc, width: img.naturalWidth, alt: img.alt, lazy: img.loading,
    boxWidth: img.getBoundingClientRect().width,
  }));
  const wanted = viewport.phone ? /-480\.webp$/ : /-(960|1600)\.webp$/;
  expect(wanted.test(shown.src), `the article ${at}: the browser shows ${shown.src}`);
  expect(shown.width > 0 && shown.alt === 'Закат над морем', `the article ${at}: ${JSON.stringify(shown)}`);
  expect(shown.lazy !== 'lazy', `the article ${at}: the first picture waits to be scrolled to`);
  const lazy = await reader.locator('.post__body picture img[loading="lazy"]').count();
  expect(lazy === 2, `the article ${at}: ${lazy} lazy pictures, expected 2`);
  const coverShown = await reader.locator('.post__cover img').getAttribute('src');
  expect(coverShown === chosen, `the article ${at}: the cover is ${coverShown}`);
  const og = await reader.locator('meta[property="og:image"]').getAttribute('content');
  expect(og.endsWith(chosen.replace(/-\d+\.jpg$/, '-og.jpg')), `the article ${at}: og:image is ${og}`);
  const card = await context.request.get(og.replace(/^https?:\/\/[^/]+/, config.baseUrl));
  expect(card.status() === 200 && card.headers()['content-type'] === 'image/jpeg',
    `the article ${at}: the card answered ${card.status()}`);
  await screenshot(reader, config.screenshotDir, `article-pictures-${viewport.width}`);

  expectNoProblems(problems);
  await context.unrouteAll({ behavior: 'ignoreErrors' });
  await context.close();
}

run('editor', ['adminUser', 'adminPassword'], async (browser, config) => {
  for (const viewport of viewports) {
    await editorProtectsTheWork(browser, config, viewport);
    await picturesGoIntoTheArticle(browser, config, viewport);
  }
});
