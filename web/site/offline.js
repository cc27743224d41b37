// The site as an installable web app that works without a network once
// opened: sw.js keeps the page, its module and the releases it fetched. What
// the page read before the worker took it over is read once more through it,
// so that the first visit is enough.
'use strict';
(() => {
  if (!('serviceWorker' in navigator) || !window.isSecureContext || location.protocol === 'file:') return;
  const page = window.kq308Page;
  const controlled = () => new Promise((resolve) => {
    if (navigator.serviceWorker.controller) resolve();
    else navigator.serviceWorker.addEventListener('controllerchange', resolve, { once: true });
  });
  const keep = (url) => fetch(url, { cache: 'no-cache' }).catch(() => {});
  navigator.serviceWorker.register('sw.js').then(async () => {
    await controlled();
    if (page) {
      await Promise.all([...(page.fetched || [])].map(keep));
    }
    document.documentElement.dataset.offline = 'ready';
  }, () => {
    // Without it the page works as before, online only.
  });
})();
