// <kq308-install manifest="URL" release="VERSION">: a vendor's page installs
// a release of its manifest with one button. The script loads the module
// (kq308.js, kq308.wasm) and kq308-shared.js from its own folder, which may be
// on another origin that answers with CORS; the manifest is read and the image
// held against it by the module before Install is enabled. No inline script or style: it runs
// under a Content-Security-Policy like the site's own. See docs/releases.md.
'use strict';
(() => {
  if (customElements.get('kq308-install')) return;
  const BASE = new URL('.', (document.currentScript && document.currentScript.src) || document.baseURI).href;
  const MAX_FILE = 64 * 1024 * 1024;
  // The element's texts come from the module, in the language of the element
  // (its lang, or its closest ancestor's, else the browser's); the events'
  // details stay English. The ids of the built-in texts of the two cases
  // without WebHID; a slot or a *-text attribute of the vendor wins.
  const UNSUPPORTED_TEXTS = { 'no-webhid': 'install.noWebhid', 'not-allowed': 'install.notAllowed' };
  const CSS = `
    :host { display: block; font: inherit; color: var(--kq308-text, inherit); }
    :host([hidden]) { display: none; }
    .box { border: 0.1rem solid var(--kq308-border, #8888); border-radius: 0.4rem; padding: 0.8rem 1rem;
           background: var(--kq308-background, transparent); }
    .title { font-weight: 600; }
    .meta { color: var(--kq308-muted, inherit); opacity: 0.85; font-size: 0.9em; }
    .notes { white-space: pre-line; margin: 0.4rem 0; }
    button { font: inherit; padding: 0.4rem 1.2rem; border-radius: 0.3rem; cursor: pointer;
             border: 0.1rem solid var(--kq308-accent, #0b5394); background: var(--kq308-accent, #0b5394);
             color: var(--kq308-on-accent, #fff); }
    button:disabled { opacity: 0.55; cursor: not-allowed; }
    button:focus-visible { outline: 0.2rem solid var(--kq308-accent, #0b5394); outline-offset: 0.15rem; }
    progress { display: block; width: 100%; margin-top: 0.5rem; accent-color: var(--kq308-accent, #0b5394); }
    .status { margin: 0.5rem 0 0; overflow-wrap: anywhere; }
    .status.ok { color: var(--kq308-ok, #1a6b2a); font-weight: 600; }
    .status.failed { color: var(--kq308-error, #a11); font-weight: 600; }
    .unsupported { color: var(--kq308-error, #a11); }
  `;
  let sheet = null;
  const scripts = new Map();

  function styles() {
    if (!sheet) {
      sheet = new CSSStyleSheet();
      sheet.replaceSync(CSS);
    }
    return sheet;
  }

  // A script of the site's folder, once; present: whether the page has it already.
  function loadScript(name, present) {
    if (present()) return Promise.resolve();
    if (!scripts.has(name)) {
      scripts.set(name, new Promise((resolve, reject) => {
        const element = document.createElement('script');
        element.src = new URL(name, BASE).href;
        element.onload = resolve;
        element.onerror = () => reject(new Error(name + ' could not be loaded from ' + BASE));
        document.head.append(element);
      }));
    }
    return scripts.get(name);
  }

  // The page's own deferred scripts run before DOMContentLoaded: waiting for it
  // lets them listen before the first state-changed.
  function documentScriptsRun() {
    const navigation = performance.getEntriesByType('navigation')[0];
    if (document.readyState === 'complete' || (navigation && navigation.domContentLoadedEventStart > 0))
      return Promise.resolve();
    return new Promise((resolve) => document.addEventListener('DOMContentLoaded', resolve, { once: true }));
  }

  // '' when WebHID can be used here; else the error code that says why not.
  function webHidProblem() {
    if (!window.isSecureContext) return 'not-allowed';
    if (!('hid' in navigator)) return 'no-webhid';
    const policy = document.permissionsPolicy || document.featurePolicy;
    if (policy && policy.allowsFeature && !policy.allowsFeature('hid')) return 'not-allowed';
    return '';
  }

  function element(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text) e.textContent = text;
    return e;
  }

  class Kq308Install extends HTMLElement {
    static get observedAttributes() {
      return ['manifest', 'release', 'lang'];
    }

    constructor() {
      super();
      const root = this.attachShadow({ mode: 'open' });
      if ('adoptedStyleSheets' in root) root.adoptedStyleSheets = [styles()];
      const box = element('div', 'box');
      box.setAttribute('part', 'box');
      this.titleLine = element('div', 'title');
      this.titleLine.setAttribute('part', 'title');
      this.meta = element('div', 'meta');
      this.notes = element('div', 'notes');
      this.notes.setAttribute('part', 'notes');
      this.button = element('button');
      this.button.type = 'button';
      this.button.disabled = true;
      this.button.setAttribute('part', 'button');
      this.progress = element('progress');
      this.progress.max = 100;
      this.progress.value = 0;
      this.progress.hidden = true;
      this.progress.setAttribute('part', 'progress');
      this.status = element('p', 'status');
      this.status.setAttribute('role', 'status');
      this.status.setAttribute('aria-live', 'polite');
      this.status.setAttribute('part', 'status');
      this.unsupported = element('div', 'unsupported');
      this.unsupported.hidden = true;
      this.unsupported.setAttribute('part', 'unsupported');
      box.append(this.titleLine, this.meta, this.notes, this.button, this.progress, this.status, this.unsupported);
      root.append(box);
      this.button.addEventListener('click', () => this.install());
      this.state = '';
      this.percent = 0;
      this.release = null;
      this.instance = null;
      this.generation = 0;
      this.busy = false;
      this.started = false;
      this.texts = null; // every language's, from the module
      this.words = null; // the element's language's
      this.english = null; // for the events' messages
      this.views = []; // [element, view(words)]: run again when the language changes
    }

    connectedCallback() {
      if (this.started) return;
      this.started = true;
      documentScriptsRun().then(() => this.prepare());
    }

    attributeChangedCallback(name, before, after) {
      if (name === 'lang') {
        if (this.texts && before !== after) this.reword();
        return;
      }
      if (this.state && before !== after && !this.busy) this.prepare();
    }

    // The languages asked for: the element's lang or its closest ancestor's
    // (a vendor's page says its language there), then the browser's.
    languages() {
      const marked = this.closest('[lang]');
      const own = marked && marked.getAttribute('lang');
      return [own, ...(navigator.languages || [navigator.language])];
    }

    // The module chooses among the languages asked for; while an install
    // waits in the module no other call may enter it, so a change of lang
    // then is worded when the install ends.
    reword(chosen) {
      const shared = window.kq308Shared;
      if (!chosen) {
        if (this.busy) {
          this.rewordLater = true;
          return;
        }
        chosen = shared.loadTexts(this.moduleNow, this.languages()).chosen;
      }
      this.words = shared.wording(this.texts, chosen);
      for (const [target, view] of this.views) target.textContent = view(this.words);
    }

    idle() {
      this.busy = false;
      if (this.rewordLater) {
        this.rewordLater = false;
        this.reword();
      }
    }

    // Shows view(words) in target now and after each change of language.
    show(target, view) {
      this.views = this.views.filter(([t]) => t !== target);
      this.views.push([target, view]);
      target.textContent = this.words ? view(this.words) : '';
    }

    emit(state, error, message) {
      this.state = state;
      this.dataset.state = state;
      this.dispatchEvent(new CustomEvent('state-changed', {
        bubbles: true,
        composed: true,
        detail: { state, percent: this.percent, error: error || null, message: message || '',
                  version: this.release ? this.release.version : null },
      }));
    }

    // view(words): the status in the element's language; the event's message
    // is the same in English.
    say(view, kind) {
      this.show(this.status, view);
      this.status.className = 'status' + (kind ? ' ' + kind : '');
      return this.english ? view(this.english) : '';
    }

    // The element cannot go on: manifest, image or browser. Install stays disabled.
    stop(error, view) {
      this.button.disabled = true;
      this.emit('failed', error, this.say(view, 'failed'));
    }

    module() {
      if (!this.instance) {
        this.instance = Promise.all([
          loadScript('kq308-shared.js', () => 'kq308Shared' in window),
          loadScript('kq308.js', () => typeof createKq308 === 'function'),
        ])
          .then(() => createKq308({ locateFile: (name) => new URL(name, BASE).href }))
          .then((module) => {
            module.hidDevices = [];
            // The supported devices, in the order the desktop probes them.
            module.kq308Info = JSON.parse(module.ccall('kq308_info', 'string', [], []));
            window.kq308Shared.startPacer(module, new URL('pacer.js', BASE));
            this.moduleNow = module;
            this.texts = window.kq308Shared.loadTexts(module, this.languages());
            this.english = window.kq308Shared.wording(this.texts, 'en');
            this.reword(this.texts.chosen);
            return module;
          });
      }
      return this.instance;
    }

    showUnsupported(code) {
      const slot = document.createElement('slot');
      slot.name = code;
      const given = this.getAttribute(code + '-text');
      this.show(slot, (w) => given || w.text(UNSUPPORTED_TEXTS[code]));
      this.unsupported.replaceChildren(slot);
      this.unsupported.hidden = false;
      return given || (this.english ? this.english.text(UNSUPPORTED_TEXTS[code]) : '');
    }

    async prepare() {
      const generation = ++this.generation;
      const current = () => generation === this.generation;
      this.button.disabled = true;
      this.progress.hidden = true;
      this.percent = 0;
      this.release = null;
      this.unsupported.hidden = true;
      this.show(this.button, (w) => w.text('install'));
      this.say((w) => w.text('loading'));
      this.emit('loading');
      // The module first: it holds the texts, also those of a browser without WebHID.
      let module;
      try {
        module = await this.module();
      } catch (e) {
        if (!current()) return;
        // Without the module there are no texts to choose from: English.
        this.status.textContent = 'The installer could not start: ' + e.message;
        this.status.className = 'status failed';
        this.emit('failed', 'module-failed', this.status.textContent);
        return;
      }
      if (!current()) return;
      const problem = webHidProblem();
      if (problem) {
        const message = this.showUnsupported(problem);
        this.say(() => '');
        this.emit('unsupported', problem, message);
        return;
      }
      const manifestUrl = new URL(this.getAttribute('manifest') || 'manifest.json', document.baseURI);
      let text;
      try {
        const response = await fetch(manifestUrl, { cache: 'no-cache' });
        if (!response.ok) {
          const error = new Error('the server answered ' + response.status);
          error.status = response.status;
          throw error;
        }
        text = await response.text();
      } catch (e) {
        if (!current()) return;
        const elsewhere = manifestUrl.origin !== location.origin;
        this.stop('manifest-unreachable', (w) => w.text('install.manifestUnreachable', manifestUrl.href,
          e.status ? w.text('server.answered', e.status) : e.message) +
          (elsewhere ? ' ' + w.text('install.otherOrigin', manifestUrl.origin) : ''));
        return;
      }
      const manifest = JSON.parse(module.ccall('kq308_manifest', 'string', ['string'], [text]));
      if (!manifest.ok) {
        this.stop('manifest-invalid', (w) => w.text('manifest.invalid', manifestUrl.href, manifest.error));
        return;
      }
      const wanted = this.getAttribute('release');
      const release = wanted ? manifest.releases.find((r) => r.version === wanted) : manifest.releases[0];
      if (!release) {
        this.stop('release-not-found', (w) => w.text('release.missing', wanted));
        return;
      }
      this.release = release;
      this.titleLine.textContent = manifest.name + ' ' + release.version;
      this.show(this.meta, (w) => w.text('install.released', release.date));
      this.notes.textContent = release.notes;
      this.show(this.button, (w) => w.text('install.button', manifest.name, release.version));
      this.installed = { name: manifest.name, version: release.version };
      const imageUrl = new URL(release.image.path, manifestUrl);
      let bytes;
      try {
        bytes = await window.kq308Shared.fetchReleaseImage(imageUrl);
      } catch (e) {
        if (current()) this.stop('image-unreachable', (w) => w.text('release.unreadable', imageUrl.href, release.version,
          e.status ? w.text('server.answered', e.status) : e.message));
        return;
      }
      if (!current()) return;
      const answer = this.loadRelease(module, release.version, bytes.subarray(0, MAX_FILE + 1));
      if (!answer.ok) {
        this.stop(answer.mismatch ? 'image-mismatch' : 'image-invalid',
          (w) => (answer.memory ? w.text('memory') : w.engine(answer.words, answer.error)));
        return;
      }
      this.button.disabled = false;
      this.say((w) => w.text('install.ready', release.image.sha256.slice(0, 16)));
      this.emit('ready');
    }

    loadRelease(module, version, bytes) {
      const pointer = module._malloc(Math.max(bytes.length, 1));
      if (!pointer) return { ok: false, memory: true, error: 'not enough memory for the image' };
      try {
        module.HEAPU8.set(bytes, pointer);
        return JSON.parse(module.ccall('kq308_load_release', 'string', ['string', 'number', 'number'],
          [version, pointer, bytes.length]));
      } finally {
        module._free(pointer);
      }
    }

    // An install that failed at the device may be tried again.
    retry(error, view) {
      this.button.disabled = false;
      this.emit('failed', error, this.say(view, 'failed'));
      this.idle();
    }

    async install() {
      if (this.busy || this.button.disabled) return;
      this.busy = true;
      this.button.disabled = true;
      const module = await this.module();
      this.percent = 0;
      this.progress.value = 0;
      this.say((w) => w.text('install.choose'));
      this.emit('connecting');
      let chosen;
      try {
        const filters = module.kq308Info.devices.map(({ vendorId, productId }) => ({ vendorId, productId }));
        chosen = await navigator.hid.requestDevice({ filters });
      } catch (e) {
        this.retry(e.name === 'SecurityError' || e.name === 'NotAllowedError' ? 'not-allowed' : 'no-device',
          (w) => w.text('chooser.failed', e.message));
        return;
      }
      if (!chosen.length) {
        this.retry('no-device-chosen', (w) => w.text('chooser.none'));
        return;
      }
      module.hidDevices = chosen;
      const device = JSON.parse(await module.ccall('kq308_connect', 'string', [], [], { async: true }));
      if (device.kind === 'none') {
        this.retry('no-device', (w) => w.text('open.failed') + ' ' + w.engine(device.words, device.error));
        return;
      }
      module.hidDevices = [chosen[device.index]];
      if (device.kind === 'legacy') {
        this.retry('legacy-device', (w) => w.text('install.legacy'));
        return;
      }
      if (device.layout) {
        this.retry('device-layout', (w) => w.text('install.layout'));
        return;
      }
      // The module's refusal, kq308's own, when the release is not for this device.
      if (device.releaseRefusal) {
        this.retry('device-not-in-release', (w) =>
          w.engine(device.releaseRefusalWords, device.releaseRefusal).replace('%1$s', w.text('the.device')) + '.');
        return;
      }
      this.progress.hidden = false;
      this.say((w) => w.text('install.installing'));
      this.emit('installing');
      module.kq308Sent = 0;
      const timer = setInterval(() => this.tick(module), 50);
      let answer;
      try {
        answer = JSON.parse(await module.ccall('kq308_download', 'string', [], [], { async: true }));
      } finally {
        clearInterval(timer);
      }
      if (!answer.ok) {
        const codes = { open: 'no-device', legacy: 'legacy-device', layout: 'device-layout', release: 'device-not-in-release',
          file: 'image-invalid' };
        this.retry(codes[answer.stage] || 'transfer-failed', (w) =>
          w.text(answer.written > 0 ? 'install.partial' : 'install.failed', w.engine(answer.words, answer.error) || answer.stage));
        return;
      }
      this.percent = 100;
      this.progress.value = 100;
      this.button.disabled = false;
      const { name, version } = this.installed;
      this.say((w) => w.text('install.done', name, version), 'ok');
      this.emit('done');
      this.idle();
    }

    // From what the device took: the command, then the data reports.
    tick(module) {
      const reports = module.kq308Info.dataReports;
      const percent = Math.min(99, Math.floor(Math.max((module.kq308Sent || 0) - 1, 0) * 100 / reports));
      if (percent <= this.percent) return;
      this.percent = percent;
      this.progress.value = percent;
      this.emit('installing');
    }
  }

  customElements.define('kq308-install', Kq308Install);
})();
