// The site as an installable web app that works without a network once
// opened: sw.js keeps the page, its module and the releases it fetched. What
// the page read before the worker took it over is read once more through it,
// so that the first visit is enough; so is what it reads later, as it comes:
// an image still on its way when the worker took over went past the worker.
'use strict';
(() => {
  if (!('serviceWorker' in navigator) || !window.isSecureContext || location.protocol === 'file:') return;
  const page = window.kq308Page;
  const controlled = () => new Promise((resolve) => {
    if (navigator.serviceWorker.controller) resolve();
    else navigator.serviceWorker.addEventListener('controllerchange', resolve, { once: true });
  });
  const keep = (url) => fetch(url, { cache: 'no-cache' }).catch(() => {});
  const root = document.documentElement;
  navigator.serviceWorker.register('sw.js').then(async () => {
    await controlled();
    if (!page) {
      root.dataset.offline = 'ready';
      return;
    }
    // 'ready' once everything read so far is kept; 'keeping' while some is not.
    let pending = 0;
    const track = (url) => {
      pending += 1;
      root.dataset.offline = 'keeping';
      keep(url).finally(() => {
        pending -= 1;
        if (pending === 0) root.dataset.offline = 'ready';
      });
    };
    const fetched = page.fetched || (page.fetched = new Set());
    const add = fetched.add.bind(fetched);
    fetched.add = (url) => {
      if (!fetched.has(url)) {
        add(url);
        track(url);
      }
      return fetched;
    };
    if (fetched.size === 0) root.dataset.offline = 'ready';
    [...fetched].forEach(track);
  }, () => {
    // Without it the page works as before, online only.
  });
})();
