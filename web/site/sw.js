// The site's service worker: after one visit the page, its module and the
// release manifests and images it fetched are kept, so it reloads and
// installs with no network. The build fills in the version (a hash of every
// file of the site) and the files; a new version installs its own cache and
// deletes every older one, so two versions never mix.
'use strict';
const SITE_VERSION = '@SITE_VERSION@';
const SITE_FILES = [/*@SITE_FILES@*/];
const PREFIX = 'kq308-site-';
const CACHE = PREFIX + SITE_VERSION;
const SHELL = new Set(SITE_FILES.map((name) => new URL(name, self.registration.scope).href));

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    // 'reload': the HTTP cache must not hand this version a file of the one before.
    await cache.addAll(SITE_FILES.map((name) => new Request(name, { cache: 'reload' })));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const key of await caches.keys()) if (key.startsWith(PREFIX) && key !== CACHE) await caches.delete(key);
    await self.clients.claim();
  })());
});

// A file of the site, whatever query it was asked with (index.html?manifest=...).
function shellUrl(request) {
  const url = new URL(request.url);
  url.search = '';
  url.hash = '';
  return SHELL.has(url.href) ? url.href : null;
}

// The site's own files come from this version's cache; anything else the
// page fetches from its own origin (a manifest, an image) from the network
// first, kept for the next time there is none. Requests to other origins are
// left to the browser, under the page's policy, and never cached.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    const shell = shellUrl(request);
    if (shell) {
      const kept = await cache.match(shell);
      if (kept) return kept;
    }
    try {
      const response = await fetch(request);
      if (!shell && request.destination === '' && response.status === 200 && response.type === 'basic')
        await cache.put(request, response.clone());
      return response;
    } catch (error) {
      const kept = await cache.match(request);
      if (kept) return kept;
      throw error;
    }
  })());
});
