// A vendor's release on the page: index.html?manifest=URL, or a manifest.json
// beside index.html. Shows the product, the newest release, its date and
// notes, lets an older one be picked, fetches its image and lets the module
// hold it against the manifest (app.js, loadRelease) before Download is
// enabled. Choosing a file from the computer stays possible.
'use strict';
(() => {
  const page = window.kq308Page;
  if (!page || location.protocol === 'file:') return;
  const $ = (id) => document.getElementById(id);
  const section = $('release');
  const info = $('release-info');
  const choice = $('release-choice');
  const select = $('release-version');
  const status = $('release-status');
  const asked = new URLSearchParams(location.search).get('manifest');
  let manifestUrl;
  try {
    manifestUrl = new URL(asked || 'manifest.json', location.href);
  } catch (e) {
    manifestUrl = null;
  }
  let releases = [];
  let chosen = 0;
  // What the page read from its own origin, for offline.js to keep.
  page.fetched = page.fetched || new Set();
  const fetched = (url) => {
    if (url.origin === location.origin) page.fetched.add(url.href);
  };

  // Texts by id in the page's language (app.js); a view runs again when the language changes.
  const tr = (id, ...args) => page.words().text(id, ...args);
  function say(element, view, className) {
    page.show(element, (e) => {
      const p = document.createElement('p');
      p.textContent = view();
      if (className) p.className = className;
      e.replaceChildren(p);
    });
  }

  function fail(view) {
    section.hidden = false;
    section.dataset.state = 'failed';
    say(status, view, 'error');
  }

  // Whether the page's Content-Security-Policy lets it read from url (connect-src,
  // else default-src); the browser would refuse the fetch otherwise, without a reason a page can read.
  function policyAllows(url) {
    const meta = document.querySelector('meta[http-equiv="Content-Security-Policy"]');
    if (!meta) return true;
    const directives = meta.content.split(';').map((d) => d.trim().split(/\s+/));
    const directive = directives.find((d) => d[0] === 'connect-src') || directives.find((d) => d[0] === 'default-src');
    if (!directive) return true;
    return directive.slice(1).some((source) => {
      if (source === "'self'") return url.origin === location.origin;
      if (source === '*') return true;
      if (/^[a-z][a-z0-9+.-]*:$/.test(source)) return url.protocol === source;
      return url.href === source || url.href.startsWith(source.endsWith('/') ? source : source + '/') ||
        url.origin === source;
    });
  }

  async function fetchManifest() {
    if (!manifestUrl || !['http:', 'https:'].includes(manifestUrl.protocol)) {
      fail(() => tr('manifest.notWeb', asked));
      return null;
    }
    const elsewhere = manifestUrl.origin !== location.origin;
    if (!policyAllows(manifestUrl)) {
      fail(() => tr('manifest.policy', manifestUrl.href, location.origin, manifestUrl.origin));
      return null;
    }
    let response;
    try {
      response = await fetch(manifestUrl, { cache: 'no-cache' });
    } catch (e) {
      fail(() => (elsewhere
        ? tr('manifest.cors', manifestUrl.href, manifestUrl.origin)
        : tr('manifest.unreachable', manifestUrl.href)));
      return null;
    }
    // Without ?manifest=, a site without a manifest.json is a plain flasher.
    if (!asked && response.status === 404) return null;
    if (response.ok) fetched(manifestUrl);
    if (!response.ok) {
      fail(() => tr('manifest.status', manifestUrl.href, response.status));
      return null;
    }
    return response.text();
  }

  function showRelease() {
    page.show(info, showReleaseRows);
  }

  function showReleaseRows() {
    const release = releases[chosen];
    const rows = [
      [tr('row.product'), page.manifest.name],
      [tr('row.version'), tr(chosen === 0 ? 'version.newest' : 'version.older', release.version)],
      [tr('row.date'), release.date],
    ];
    if (manifestUrl.origin !== location.origin) rows.push([tr('row.from'), manifestUrl.origin]);
    const list = document.createElement('dl');
    for (const [term, value] of rows) {
      const dt = document.createElement('dt');
      dt.textContent = term;
      const dd = document.createElement('dd');
      dd.textContent = value;
      list.append(dt, dd);
    }
    const notes = document.createElement('p');
    notes.className = 'notes';
    notes.textContent = release.notes;
    info.replaceChildren(list, notes);
  }

  async function choose(index) {
    chosen = index;
    const release = releases[index];
    showRelease();
    say(status, () => tr('release.fetching', release.image.path));
    const imageUrl = new URL(release.image.path, manifestUrl);
    let bytes;
    try {
      bytes = await window.kq308Shared.fetchReleaseImage(imageUrl);
      fetched(imageUrl);
    } catch (e) {
      const why = () => (e.status ? tr('server.answered', e.status) : e.message);
      if (chosen === index) fail(() => tr('release.unreadable', imageUrl.href, release.version, why()));
      return;
    }
    if (chosen !== index) return;
    const answer = await page.loadRelease(release, bytes);
    if (chosen !== index) return;
    if (answer.ok) {
      say(status, () => tr('release.ready', release.version), 'ok');
    } else {
      say(status, () => page.words().engine(answer.words, answer.error), 'error');
    }
    section.dataset.state = answer.ok ? 'ready' : 'refused';
  }

  async function start() {
    const text = await fetchManifest();
    if (text === null) return;
    const manifest = await page.readManifest(text);
    if (!manifest.ok) {
      // What is wrong in a vendor's manifest stays in the module's English.
      fail(() => tr('manifest.invalid', manifestUrl.href, manifest.error));
      return;
    }
    page.manifest = manifest;
    releases = manifest.releases;
    page.show(select, () => {
      const value = select.value;
      select.replaceChildren(...releases.map((release, i) => {
        const option = document.createElement('option');
        option.value = String(i);
        option.textContent = tr(i === 0 ? 'option.newest' : 'option.older', release.version, release.date);
        return option;
      }));
      if (value) select.value = value;
    });
    choice.hidden = false;
    section.hidden = false;
    await choose(0);
  }

  select.addEventListener('change', () => choose(Number(select.value)));
  if (page.started()) start();
  else page.events.addEventListener('started', start, { once: true });
})();
