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
    if (!response.ok) throw new Error('the server answered ' + response.status);
    return new Uint8Array(await response.arrayBuffer());
  }

  return { startPacer, fetchReleaseImage };
})();
