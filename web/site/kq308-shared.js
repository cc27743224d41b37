// What the page (app.js, release.js) and the install element
// (kq308-install.js) both need: the pacer worker's client and the fetch of a
// release's image. A classic script, loaded before them, from the same folder
// as the module (which may be on another origin that answers with CORS).
'use strict';
window.kq308Shared = window.kq308Shared || (() => {
  // Timers of a hidden page are slowed down to one wake-up a second; the
  // module's pauses then come from a worker's timer, which keeps its pace. A
  // worker must come from the page's own origin: from elsewhere, or when the
  // worker fails, the module falls back to the page's timers (it waits on
  // module.kq308Wait only while that is set). True when a worker was started.
  function startPacer(module, pacerUrl) {
    const url = new URL(pacerUrl, document.baseURI);
    if (url.origin !== location.origin) return false;
    let worker;
    try {
      worker = new Worker(url);
    } catch (e) {
      return false;
    }
    const waiting = new Map();
    let next = 0;
    worker.onmessage = (event) => {
      const resolve = waiting.get(event.data);
      waiting.delete(event.data);
      if (resolve) resolve();
    };
    worker.onerror = () => {
      delete module.kq308Wait;
      for (const resolve of waiting.values()) setTimeout(resolve, 0);
      waiting.clear();
    };
    module.kq308Wait = (ms) =>
      new Promise((resolve) => {
        next += 1;
        waiting.set(next, resolve);
        worker.postMessage({ id: next, ms });
      });
    return true;
  }

  // A release's image as the server sent it; the module, not this, holds it
  // against the manifest. Throws with the reason when it cannot be read.
  async function fetchReleaseImage(url) {
    const response = await fetch(url, { cache: 'no-cache' });
    if (!response.ok) {
      const error = new Error('the server answered ' + response.status);
      error.status = response.status; // for the caller's own words
      throw error;
    }
    return new Uint8Array(await response.arrayBuffer());
  }

  // The texts of the page and the element come from the module (kq308_texts),
  // every language at once, so that a change of language needs no call into
  // it. asked: the languages wanted, best first (an attribute's, a stored
  // choice, the browser's); the module chooses as the desktop does.
  function loadTexts(module, asked) {
    const tags = (Array.isArray(asked) ? asked : [asked]).filter(Boolean).join(':');
    return JSON.parse(module.ccall('kq308_texts', 'string', ['string'], [tags]));
  }

  // One language's words. parts(): a sentence as strings and nodes, each %N$s
  // replaced by the Nth argument (text, number or a node such as a name in
  // <bdi>); text(): the same as one string; plural(): the form for n, which
  // is its first argument. engine(): the module's own sentence, from its
  // answer's words in every language, else its English.
  function wording(all, code) {
    const chosen = all.tables[code] ? code : 'en';
    const table = all.tables[chosen];
    const english = all.tables.en;
    const fill = (pattern, args) => {
      const parts = [];
      let last = 0;
      for (const match of pattern.matchAll(/%(\d+)\$s/g)) {
        parts.push(pattern.slice(last, match.index), args[Number(match[1]) - 1]);
        last = match.index + match[0].length;
      }
      parts.push(pattern.slice(last));
      return parts.filter((part) => part !== '' && part !== undefined).map((part) => (part instanceof Node ? part : String(part)));
    };
    const pattern = (id) => (id in table.texts ? table.texts[id] : english.texts[id] !== undefined ? english.texts[id] : id);
    const form = (id, n) => {
      const forms = table.forms[id] || english.forms[id] || [id];
      const index = table.plural[n < 200 ? n : 100 + (n % 100)] || 0;
      return forms[Math.min(index, forms.length - 1)];
    };
    return {
      code: chosen,
      lang: chosen.replace('_', '-'),
      parts: (id, ...args) => fill(pattern(id), args),
      text: (id, ...args) => fill(pattern(id), args).join(''),
      plural: (id, n, ...args) => fill(form(id, n), [n, ...args]),
      engine: (words, fallback) => (words && words[chosen]) || fallback || '',
    };
  }

  return { startPacer, fetchReleaseImage, loadTexts, wording };
})();
