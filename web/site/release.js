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

  function say(element, text, className) {
    const p = document.createElement('p');
    p.textContent = text;
    if (className) p.className = className;
    element.replaceChildren(p);
  }

  function fail(text) {
    section.hidden = false;
    section.dataset.state = 'failed';
    say(status, text, 'error');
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
      fail('The manifest address ' + asked + ' is not a web address (http or https).');
      return null;
    }
    const elsewhere = manifestUrl.origin !== location.origin;
    if (!policyAllows(manifestUrl)) {
      fail('This site may not read the release manifest ' + manifestUrl.href + ': its Content-Security-Policy ' +
        'lets the page read only from ' + location.origin + ' and the places its connect-src names, and ' +
        manifestUrl.origin + ' is not one of them. The site\'s operator can add it there in index.html.');
      return null;
    }
    let response;
    try {
      response = await fetch(manifestUrl, { cache: 'no-cache' });
    } catch (e) {
      fail(elsewhere
        ? 'The release manifest ' + manifestUrl.href + ' could not be read. It is on another origin (' +
          manifestUrl.origin + '), which did not allow this page to read it: its server must answer with the CORS ' +
          'header Access-Control-Allow-Origin (or it could not be reached at all).'
        : 'The release manifest ' + manifestUrl.href + ' could not be read: the server could not be reached.');
      return null;
    }
    // Without ?manifest=, a site without a manifest.json is a plain flasher.
    if (!asked && response.status === 404) return null;
    if (response.ok) fetched(manifestUrl);
    if (!response.ok) {
      fail('The release manifest ' + manifestUrl.href + ' could not be read: the server answered ' + response.status + '.');
      return null;
    }
    return response.text();
  }

  function showRelease() {
    const release = releases[chosen];
    const rows = [
      ['Product', page.manifest.name],
      ['Version', release.version + (chosen === 0 ? ' (newest)' : ' (an older release)')],
      ['Date', release.date],
    ];
    if (manifestUrl.origin !== location.origin) rows.push(['From', manifestUrl.origin]);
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
    say(status, 'Fetching ' + release.image.path + ' and checking it against the manifest…');
    const imageUrl = new URL(release.image.path, manifestUrl);
    let bytes;
    try {
      bytes = await window.kq308Shared.fetchReleaseImage(imageUrl);
      fetched(imageUrl);
    } catch (e) {
      if (chosen === index) fail('The image ' + imageUrl.href + ' of release ' + release.version + ' could not be read: ' + e.message + '.');
      return;
    }
    if (chosen !== index) return;
    const answer = await page.loadRelease(release, bytes);
    if (chosen !== index) return;
    if (answer.ok) {
      say(status, 'Release ' + release.version + ' is ready: its image matches the manifest (size, SHA-256 and checksum). ' +
        'Connect device, then Download.', 'ok');
    } else {
      say(status, answer.error, 'error');
    }
    section.dataset.state = answer.ok ? 'ready' : 'refused';
  }

  async function start() {
    const text = await fetchManifest();
    if (text === null) return;
    const manifest = await page.readManifest(text);
    if (!manifest.ok) {
      fail(manifestUrl.href + ' is not a valid release manifest: ' + manifest.error);
      return;
    }
    page.manifest = manifest;
    releases = manifest.releases;
    select.replaceChildren(...releases.map((release, i) => {
      const option = document.createElement('option');
      option.value = String(i);
      option.textContent = release.version + ' (' + release.date + ')' + (i === 0 ? ', newest' : '');
      return option;
    }));
    choice.hidden = false;
    section.hidden = false;
    await choose(0);
  }

  select.addEventListener('change', () => choose(Number(select.value)));
  if (page.started()) start();
  else page.events.addEventListener('started', start, { once: true });
})();
