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
//   or kept in Cyrillic when the author ticks #url-cyrillic.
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
    // The Cyrillic choice only shapes suggestions; it is not posted.
    if (event.target === cyrillic) return;
    unsaved = true;
    changedSinceAutosave = true;
    schedulePreview();
  };
  form.addEventListener('input', changed);
  form.addEventListener('change', changed);
})();
