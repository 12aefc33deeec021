// The article editor (admin/article_edit). Without this script the form is
// posted as it stands; with it the editor also
// - shows a live preview of the form beside the text, rendered by the
//   server with the public templates (posted to data-preview, shown in a
//   frame of the page's own origin), before the first save too;
// - autosaves the form every 30 s while it changes (posted to
//   data-autosave, kept as a revision only; a new article once it has a
//   title) and says so in #editor-status;
// - asks before the page is left with unsaved changes (any link, "Отмена"
//   included, a reload or a closed tab), but not when the form is sent;
// - suggests the URL from the title while the URL field is empty or still
//   holds the last suggestion: Russian letters transliterated (BGN/PCGN),
//   or kept in Cyrillic when the author ticks #url-cyrillic;
// - uploads pictures (the button, a file dropped on the text or pasted into
//   it) to data-upload with a progress bar while the file goes up and while
//   its copies are made (polling the picture's status address), asks for
//   its alt text in #picture-panel and inserts it where the cursor was:
//   ![alt](address) in Markdown, <img> in HTML;
// - sets the cover ("Картинка") from an upload or from the pictures already
//   uploaded (data-pictures).
// No inline script, handler or style is needed, so it runs under a
// Content-Security-Policy of default-src 'self'.
(() => {
  'use strict';

  const form = document.querySelector('form[data-editor]');
  if (!form) return;

  const AUTOSAVE_MS = 30000;
  const PREVIEW_DELAY_MS = 600;

  const isNew = form.dataset.editor === 'new';
  const title = form.querySelector('#title');
  const url = form.querySelector('#url');
  const status = document.getElementById('editor-status');

  // The form as a browser would post it (check boxes, tags, format, session).
  const formBody = () => new URLSearchParams(new FormData(form));

  const say = (message) => {
    if (status) status.textContent = message;
  };

  // ---- Unsaved changes ----

  // The page may come back with values that were not stored (a check, or a
  // save refused for a message): those are unsaved from the start.
  let unsaved = form.dataset.unsaved === 'true';
  let changedSinceAutosave = false;
  let sending = false;             // the form itself is being posted

  window.addEventListener('beforeunload', (event) => {
    if (!unsaved || sending) return;
    event.preventDefault();
    event.returnValue = '';
  });
  form.addEventListener('submit', () => {
    sending = true;
  });
  // Back to this page from the history: the post it made is over.
  window.addEventListener('pageshow', () => {
    sending = false;
  });

  // ---- Live preview ----

  const previewBox = document.getElementById('editor-preview');
  const frame = previewBox ? previewBox.querySelector('iframe') : null;
  let previewTimer = 0;
  let previewRunning = false;
  let previewWanted = false;

  async function refreshPreview() {
    if (previewRunning) {
      previewWanted = true;
      return;
    }
    previewRunning = true;
    try {
      const response = await fetch(form.dataset.preview, {
        method: 'POST',
        body: formBody(),
        credentials: 'same-origin',
      });
      const html = await response.text();
      if (response.ok) {
        // The reader's place in the preview survives the new version.
        const scrolled = frame.contentWindow ? frame.contentWindow.scrollY : 0;
        frame.addEventListener('load', () => frame.contentWindow?.scrollTo(0, scrolled), { once: true });
        frame.srcdoc = html;
      } else {
        say(`Предпросмотр не удался: ответ ${response.status}`);
      }
    } catch {
      say('Предпросмотр не удался: нет связи с сервером');
    } finally {
      previewRunning = false;
      if (previewWanted) {
        previewWanted = false;
        refreshPreview();
      }
    }
  }

  // The frame's document has the editor's address as its base, so a link
  // within the article (its contents, its footnotes) would load the editor
  // into the frame: such links scroll the preview instead. A link that
  // targets the editor's window ("Вернуться к редактору") is left alone.
  if (frame) {
    frame.addEventListener('load', () => {
      const doc = frame.contentDocument;
      if (!doc) return;
      doc.addEventListener('click', (event) => {
        const link = event.target.closest ? event.target.closest('a[href^="#"]') : null;
        if (!link || link.target) return;
        event.preventDefault();
        let id = link.getAttribute('href').slice(1);
        try {
          id = decodeURIComponent(id);
        } catch {
          // not an escaped id: taken as written
        }
        doc.getElementById(id)?.scrollIntoView();
      });
    });
  }

  function schedulePreview() {
    if (!frame) return;
    clearTimeout(previewTimer);
    previewTimer = setTimeout(refreshPreview, PREVIEW_DELAY_MS);
  }

  if (frame) {
    previewBox.hidden = false;
    refreshPreview();
  }

  // ---- Autosave ----

  async function autosave() {
    // Once the form is sent, its own post stores the work.
    if (!changedSinceAutosave || sending) return;
    if (isNew && title.value.trim() === '') return;
    changedSinceAutosave = false;
    try {
      const response = await fetch(form.dataset.autosave, {
        method: 'POST',
        body: formBody(),
        credentials: 'same-origin',
      });
      const message = await response.text();
      if (response.ok) {
        say(message);
      } else {
        changedSinceAutosave = true;
        say(`Автосохранение не удалось: ${message}`);
      }
    } catch {
      changedSinceAutosave = true;
      say('Автосохранение не удалось: нет связи с сервером');
    }
  }

  setInterval(autosave, AUTOSAVE_MS);

  // ---- The URL from the title ----

  const cyrillic = document.getElementById('url-cyrillic');
  const cyrillicChoice = cyrillic ? cyrillic.closest('.url-cyrillic') : null;
  if (cyrillicChoice) cyrillicChoice.hidden = false;

  // BGN/PCGN romanization of Russian; ъ and ь are left out of addresses.
  const LATIN = {
    а: 'a', б: 'b', в: 'v', г: 'g', д: 'd', е: 'e', ё: 'e', ж: 'zh', з: 'z', и: 'i', й: 'y',
    к: 'k', л: 'l', м: 'm', н: 'n', о: 'o', п: 'p', р: 'r', с: 's', т: 't', у: 'u', ф: 'f',
    х: 'kh', ц: 'ts', ч: 'ch', ш: 'sh', щ: 'shch', ъ: '', ы: 'y', ь: '', э: 'e', ю: 'yu', я: 'ya',
  };
  // е and ё are "ye" at the start of a word and after a vowel, й, ъ or ь.
  const YE_AFTER = 'аеёиоуыэюяйъь';

  function transliterate(text) {
    let out = '';
    let previous = '';
    for (const letter of text.toLowerCase()) {
      if ((letter === 'е' || letter === 'ё') && (!/\p{L}/u.test(previous) || YE_AFTER.includes(previous))) {
        out += 'ye';
      } else {
        out += LATIN[letter] ?? letter;
      }
      previous = letter;
    }
    // Other Latin letters lose their accents (ü → u).
    return out.normalize('NFKD').replace(/\p{M}/gu, '');
  }

  const MAX_SLUG = 100;

  function slugOf(text) {
    const keepCyrillic = cyrillic && cyrillic.checked;
    const words = keepCyrillic
      ? text.toLowerCase().match(/[\p{L}\p{N}]+/gu)
      : transliterate(text).match(/[a-z0-9]+/g);
    let slug = (words ?? []).join('-');
    if (slug.length > MAX_SLUG) {
      slug = slug.slice(0, MAX_SLUG);
      const cut = slug.lastIndexOf('-');
      if (cut > 0) slug = slug.slice(0, cut);
    }
    return slug;
  }

  // The last suggestion while the field follows the title; null once the
  // author has written an address of their own.
  let suggested = url.value === '' ? '' : null;

  function suggestURL() {
    if (suggested === null || url.value !== suggested) return;
    suggested = slugOf(title.value);
    url.value = suggested;
  }

  title.addEventListener('input', suggestURL);
  url.addEventListener('input', () => {
    suggested = url.value === '' ? '' : null;
  });
  if (cyrillic) cyrillic.addEventListener('change', suggestURL);

  // ---- Every change ----

  const changed = (event) => {
    // The Cyrillic choice only shapes suggestions; the picture panels post
    // nothing with the form.
    if (event.target === cyrillic || event.target.closest('#picture-panel, #cover-tools, #picture-tools')) return;
    unsaved = true;
    changedSinceAutosave = true;
    schedulePreview();
  };
  form.addEventListener('input', changed);
  form.addEventListener('change', changed);

  // ---- Pictures ----

  const STATUS_POLL_MS = 700;
  const text = form.querySelector('#text');

  // Sends `file` as the request body with a progress callback (fetch tells
  // nothing of an upload's progress); resolves with the answer's status and
  // JSON, or rejects when the connection fails.
  function sendFile(file, onProgress) {
    return new Promise((resolve, reject) => {
      const request = new XMLHttpRequest();
      request.open('POST', form.dataset.upload);
      request.setRequestHeader('X-File-Name', encodeURIComponent(file.name || 'clipboard'));
      request.upload.addEventListener('progress', (event) => {
        if (event.lengthComputable) onProgress(event.loaded / event.total);
      });
      request.addEventListener('load', () => {
        let answer = null;
        try {
          answer = JSON.parse(request.responseText);
        } catch {
          // an error page, not JSON
        }
        resolve({ status: request.status, answer });
      });
      request.addEventListener('error', () => reject(new Error('network')));
      request.send(file);
    });
  }

  function refusal(status, answer) {
    if (answer && answer.error) return answer.error;
    if (status === 413) return 'Файл больше, чем принимает сервер';
    return `Загрузка не удалась: ответ ${status}`;
  }

  // Resolves once the picture's copies are made (or their making failed).
  async function copiesReady(picture) {
    for (;;) {
      await new Promise((done) => setTimeout(done, STATUS_POLL_MS));
      try {
        const response = await fetch(picture.status, { credentials: 'same-origin' });
        if (response.ok) {
          const state = (await response.json()).state;
          if (state !== 'pending') return state;
        }
      } catch {
        // asked again on the next round
      }
    }
  }

  // Uploads `file` showing its progress on `bar` and `message`; resolves
  // with the picture, or null after telling why it was refused.
  async function upload(file, bar, message, setPhase) {
    bar.hidden = false;
    bar.value = 0;
    setPhase('upload');
    message.textContent = 'Загрузка…';
    try {
      const { status, answer } = await sendFile(file, (part) => {
        bar.value = Math.round(part * 100);
        message.textContent = `Загрузка: ${Math.round(part * 100)} %`;
      });
      if (status !== 201 || !answer) {
        setPhase('refused');
        bar.hidden = true;
        message.textContent = refusal(status, answer);
        return null;
      }
      return answer;
    } catch {
      setPhase('refused');
      bar.hidden = true;
      message.textContent = 'Загрузка не удалась: нет связи с сервером или файл слишком велик';
      return null;
    }
  }

  // Shows that the copies are being made until they are.
  async function processing(picture, bar, message, setPhase) {
    setPhase('processing');
    bar.removeAttribute('value');  // no measure of this part: an indeterminate bar
    message.textContent = 'Загружено. Готовятся копии для читателей…';
    const state = await copiesReady(picture);
    bar.hidden = true;
    setPhase(state);
    message.textContent = state === 'ready' ? 'Копии готовы' : 'Копии сделать не удалось';
  }

  const markdownAlt = (alt) => alt.replace(/([\\[\]])/g, '\\$1').replace(/\s+/g, ' ');
  const htmlAttr = (value) => value.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');

  function pictureMarkup(picture, alt) {
    const markdown = form.querySelector('#format-markdown');
    if (markdown && markdown.checked) return `![${markdownAlt(alt)}](${picture.src})`;
    return `<img src="${picture.src}" alt="${htmlAttr(alt)}" width="${picture.width}" height="${picture.height}">`;
  }

  // Puts `snippet` in the text at `at` as a paragraph of its own.
  function insertAt(snippet, at) {
    const before = text.value.slice(0, at);
    const after = text.value.slice(at);
    const lead = before === '' || before.endsWith('\n\n') ? '' : before.endsWith('\n') ? '\n' : '\n\n';
    const trail = after.startsWith('\n\n') ? '' : after.startsWith('\n') ? '\n' : '\n\n';
    text.value = before + lead + snippet + trail + after;
    const cursor = (before + lead + snippet).length;
    text.focus();
    text.setSelectionRange(cursor, cursor);
    text.dispatchEvent(new Event('input', { bubbles: true }));
  }

  const tools = document.getElementById('picture-tools');
  const panel = document.getElementById('picture-panel');
  if (tools && panel && text && form.dataset.upload) {
    tools.hidden = false;
    const fileInput = document.getElementById('picture-file');
    const bar = document.getElementById('picture-progress');
    const message = document.getElementById('picture-message');
    const nameLine = document.getElementById('picture-name');
    const alt = document.getElementById('picture-alt');
    const insert = document.getElementById('picture-insert');
    const cancel = document.getElementById('picture-cancel');
    let current = null;  // { picture, at } of the upload the panel shows
    let generation = 0;

    const setPhase = (phase) => {
      panel.dataset.phase = phase;
    };

    async function take(file) {
      if (!file) return;
      const mine = ++generation;
      current = { picture: null, at: text.selectionStart ?? text.value.length };
      panel.hidden = false;
      nameLine.textContent = file.name || 'Картинка из буфера обмена';
      alt.value = '';
      insert.disabled = true;
      alt.focus();
      const picture = await upload(file, bar, message, setPhase);
      if (mine !== generation || !picture) return;
      current.picture = picture;
      insert.disabled = false;
      processing(picture, bar, message, (phase) => {
        if (mine === generation) setPhase(phase);
      });
    }

    fileInput.addEventListener('change', () => {
      take(fileInput.files[0]);
      fileInput.value = '';
    });
    const hasFiles = (event) => event.dataTransfer && Array.from(event.dataTransfer.types).includes('Files');
    text.addEventListener('dragover', (event) => {
      if (!hasFiles(event)) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = 'copy';
    });
    text.addEventListener('drop', (event) => {
      if (!hasFiles(event) || event.dataTransfer.files.length === 0) return;
      event.preventDefault();
      take(event.dataTransfer.files[0]);
    });
    text.addEventListener('paste', (event) => {
      const files = event.clipboardData ? event.clipboardData.files : null;
      if (!files || files.length === 0) return;
      event.preventDefault();
      take(files[0]);
    });
    insert.addEventListener('click', () => {
      if (!current || !current.picture) return;
      insertAt(pictureMarkup(current.picture, alt.value.trim()), current.at);
      panel.hidden = panel.dataset.phase === 'processing';
      insert.disabled = true;
      current = null;
    });
    alt.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter') return;
      event.preventDefault();  // the form is not sent from here
      insert.click();
    });
    cancel.addEventListener('click', () => {
      generation += 1;
      current = null;
      panel.hidden = true;
      text.focus();
    });
  }

  // ---- The cover ----

  const coverTools = document.getElementById('cover-tools');
  const image = form.querySelector('#image');
  if (coverTools && image && form.dataset.upload) {
    coverTools.hidden = false;
    const coverFile = document.getElementById('cover-file');
    const bar = document.getElementById('cover-progress');
    const message = document.getElementById('cover-message');
    const pick = document.getElementById('cover-pick');
    const gallery = document.getElementById('cover-gallery');

    const setCover = (picture) => {
      image.value = picture.src;
      image.dispatchEvent(new Event('input', { bubbles: true }));
    };

    coverFile.addEventListener('change', async () => {
      const file = coverFile.files[0];
      coverFile.value = '';
      if (!file) return;
      const picture = await upload(file, bar, message, (phase) => {
        coverTools.dataset.phase = phase;
      });
      if (!picture) return;
      setCover(picture);
      processing(picture, bar, message, (phase) => {
        coverTools.dataset.phase = phase;
      });
    });

    pick.addEventListener('click', async () => {
      const open = gallery.hidden;
      pick.setAttribute('aria-expanded', String(open));
      gallery.hidden = !open;
      if (!open) return;
      gallery.replaceChildren();
      let pictures = [];
      try {
        const response = await fetch(form.dataset.pictures, { credentials: 'same-origin' });
        if (response.ok) pictures = await response.json();
      } catch {
        // told below
      }
      if (pictures.length === 0) {
        message.textContent = 'Загруженных картинок пока нет';
        gallery.hidden = true;
        pick.setAttribute('aria-expanded', 'false');
        return;
      }
      for (const picture of pictures) {
        const item = document.createElement('li');
        const choose = document.createElement('button');
        choose.type = 'button';
        choose.className = 'picture-gallery__choice';
        choose.title = picture.name;
        const thumb = document.createElement('img');
        thumb.src = picture.thumb;
        thumb.alt = picture.alt || picture.name;
        thumb.width = 120;
        thumb.height = 80;
        thumb.loading = 'lazy';
        choose.append(thumb);
        choose.addEventListener('click', () => {
          setCover(picture);
          message.textContent = `Обложка: ${picture.name}`;
          gallery.hidden = true;
          pick.setAttribute('aria-expanded', 'false');
        });
        item.append(choose);
        gallery.append(item);
      }
    });
  }
})();
