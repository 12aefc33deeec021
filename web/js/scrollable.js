// Code blocks and tables wider than the article scroll sideways, and a
// keyboard can scroll only what takes the focus: those that overflow get
// tabindex="0", and lose it again once the window is wide enough for them.
// The article's stored HTML stays as its author wrote it.
(function () {
  'use strict';
  var selector = '.post__body pre, .post__body table';
  var mark = 'data-scroll-focus';

  function update() {
    document.querySelectorAll(selector).forEach(function (el) {
      var scrolls = el.scrollWidth > el.clientWidth || el.scrollHeight > el.clientHeight;
      if (scrolls && !el.hasAttribute('tabindex')) {
        el.setAttribute('tabindex', '0');
        el.setAttribute(mark, '');
      } else if (!scrolls && el.hasAttribute(mark)) {
        el.removeAttribute('tabindex');
        el.removeAttribute(mark);
      }
    });
  }

  var pending = false;
  window.addEventListener('resize', function () {
    if (pending) return;
    pending = true;
    window.requestAnimationFrame(function () {
      pending = false;
      update();
    });
  });
  update();
})();
