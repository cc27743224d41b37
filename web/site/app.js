// Wires the page to the WebAssembly module (kq308.js), which does the work:
// it reads the firmware image, finds the device and writes the image, and
// holds the page's texts in every language. Parts: texts and language, the
// module (one call at a time), file, device, download, log, start.
// Other parts of the site listen to window.kq308Page.events ('file',
// 'device', 'outcome'), whose details are facts, never sentences.
'use strict';
(() => {
  const $ = (id) => document.getElementById(id);
  const fileInput = $('file');
  const connectButton = $('connect');
  const downloadButton = $('download');
  const saveLogButton = $('save-log');
  const progress = $('progress');
  const percent = $('percent');
  const elapsed = $('elapsed');
  const outcome = $('outcome');
  const fileInfo = $('file-info');
  const dropNote = $('drop-note');
  const deviceInfo = $('device-info');
  const hiddenWarning = $('hidden-warning');
  const events = new EventTarget();

  // ---- Texts -------------------------------------------------------------

  // Device names come from the device: control and direction characters are
  // shown as escapes, and the name sits in <bdi>, so it can neither hide
  // itself nor turn the sentence around it.
  const UNSAFE = /[\u0000-\u001f\u007f-\u009f\u061c\u200b-\u200f\u2028-\u202e\u2060-\u206f\ufeff\ufff9-\ufffb]/g;
  const cleanText = (text) =>
    String(text).replace(UNSAFE, (c) => '\\u' + c.charCodeAt(0).toString(16).toUpperCase().padStart(4, '0'));
  const ids = (vendorId, productId) => hex4(vendorId) + ':' + hex4(productId);
  const hex4 = (value) => (typeof value === 'number' ? value.toString(16).padStart(4, '0') : value);

  // Texts are whole sentences with numbered placeholders (%1$s), so that a
  // translation may order them as its language needs; each argument is text,
  // a number, or an element (an untrusted name in <bdi>, a link). They come
  // from the module by a stable id, in the language chosen (kq308-shared.js).
  let texts = null; // every language's, from the module
  let words = null; // the chosen language's
  const say = (id, ...args) => words.parts(id, ...args);
  const sayN = (id, n, ...args) => words.plural(id, n, ...args);
  const engine = (answer, field = 'error', wordsField = 'words') => [words.engine(answer[wordsField], answer[field])];

  // What each part of the page shows, as a function of the language: a change
  // of language runs them all again, so the page keeps its state and only its
  // words change. Until the module's texts are there the page shows
  // index.html's English.
  const views = new Map();
  function show(element, view) {
    if (view) views.set(element, view);
    else views.delete(element);
    if (view && words) view(element);
  }

  function untrusted(text) {
    const bdi = document.createElement('bdi');
    bdi.textContent = cleanText(text);
    return bdi;
  }

  // "Name (0e8f:310d)", the name isolated from the sentence around it.
  function deviceLabel(facts) {
    const span = document.createElement('span');
    const id = ids(facts.vendorId, facts.productId);
    if (facts.name) span.append(untrusted(facts.name), ' (' + id + ')');
    else span.append(id);
    return span;
  }

  // A paragraph of sentences (each the parts that say() gives).
  function line(className, ...sentences) {
    const p = document.createElement('p');
    if (className) p.className = className;
    sentences.forEach((parts, i) => {
      if (i) p.append(' ');
      p.append(...(Array.isArray(parts) ? parts : [parts]));
    });
    return p;
  }

  function showRows(element, rows) {
    const list = document.createElement('dl');
    for (const [term, ...value] of rows) {
      const dt = document.createElement('dt');
      dt.textContent = term;
      const dd = document.createElement('dd');
      dd.append(...value);
      list.append(dt, dd);
    }
    element.replaceChildren(list);
  }

  function clear(element) {
    show(element, null);
    element.replaceChildren();
  }

  function code(text) {
    const pre = document.createElement('pre');
    pre.textContent = text;
    return pre;
  }

  // ---- The module: one call at a time -------------------------------------

  let module = null;
  let info = null; // the desktop's tables: supported devices, limits, the udev rule
  let queue = Promise.resolve();
  let inModuleCount = 0;

  // A call that waits (opening, writing) suspends the module; no other call
  // may enter it meanwhile, so every call waits its turn here.
  function inModule(task) {
    inModuleCount += 1;
    updateButtons();
    const run = queue.then(task);
    queue = run.catch(() => {});
    return run.finally(() => {
      inModuleCount -= 1;
      updateButtons();
    });
  }

  const call = (name, types = [], args = []) => JSON.parse(module.ccall(name, 'string', types, args));
  const callWaiting = async (name) => JSON.parse(await module.ccall(name, 'string', [], [], { async: true }));

  function withBytes(bytes, use) {
    const pointer = module._malloc(Math.max(bytes.length, 1));
    if (!pointer) throw new Error(words.text('memory'));
    try {
      module.HEAPU8.set(bytes, pointer);
      return use(pointer);
    } finally {
      module._free(pointer);
    }
  }

  // ---- State and controls ------------------------------------------------

  let fileLoaded = false;
  let loading = 0; // loads under way
  let device = null; // the HIDDevice that Download writes to, as shown
  let deviceFacts = null;
  let connecting = false;
  let transferring = false;
  let hiddenDuringTransfer = false;
  const log = [];

  // The id of the text that says why WebHID cannot be used, or ''.
  function webHidMissing() {
    if (!window.isSecureContext) return 'webhid.insecure';
    if (!('hid' in navigator)) return 'webhid.missing';
    return '';
  }

  function updateButtons() {
    fileInput.disabled = !module || transferring;
    // Connect device keeps its focus while it waits; a second press is ignored.
    connectButton.disabled = !module || transferring || webHidMissing() !== '';
    downloadButton.disabled = !module || transferring || connecting || loading > 0 || !fileLoaded || !device ||
      !!deviceFacts.releaseRefusal;
    saveLogButton.disabled = log.length === 0;
  }

  function emit(type, detail) {
    events.dispatchEvent(new CustomEvent(type, { detail }));
  }

  // ---- File ---------------------------------------------------------------

  let latestLoad = 0;

  // Name, format, checksum, SHA-256 and the bytes the module holds come from
  // one load, the latest asked for; an older load that ends later is dropped.
  // Only what the loader uses is read: a raw image's 16384 bytes and one
  // more (which tells that the file is longer), a HEX file up to its limit.
  async function loadFile(file) {
    if (!module || !file) return;
    const load = ++latestLoad;
    const current = () => load === latestLoad;
    loading += 1;
    updateButtons();
    let answer = null;
    let failure = '';
    try {
      const head = new Uint8Array(await file.slice(0, info.hexSniffLength).arrayBuffer());
      if (!current()) return;
      const hex = await inModule(() =>
        withBytes(head, (p) => module.ccall('kq308_is_hex', 'number', ['string', 'number', 'number'], [file.name, p, head.length])));
      if (!current()) return;
      const bytes = new Uint8Array(await file.slice(0, hex ? info.hexReadLimit : info.rawReadLimit).arrayBuffer());
      if (!current()) return;
      answer = await inModule(() =>
        current()
          ? withBytes(bytes, (p) =>
              call('kq308_load', ['string', 'number', 'number', 'number', 'number'], [file.name, p, bytes.length, file.size, hex ? 1 : 0]))
          : null);
      if (answer) await recheckDevice();
    } catch (e) {
      failure = () => say('file.unreadable', untrusted(file.name), e && e.message || e);
    } finally {
      loading -= 1;
      if (current()) showLoad(file, answer, failure);
      updateButtons();
      emit('file', { name: file.name, latest: current(), ok: !!(answer && answer.ok) && current() });
    }
  }

  function showLoad(file, answer, failure) {
    if (!answer) {
      if (failure) {
        fileLoaded = false;
        show(fileInfo, (e) => e.replaceChildren(line('error', failure())));
      }
      return;
    }
    // After a failed load nothing is written until a file loads: the image of
    // an earlier file is not what the user chose last.
    fileLoaded = answer.ok;
    if (!answer.ok) {
      show(fileInfo, (e) => e.replaceChildren(line('error', engine(answer))));
      return;
    }
    show(fileInfo, (e) => {
      const rows = [
        [words.text('row.file'), untrusted(file.name)],
        [words.text('row.format'), answer.format === 'hex' ? 'Intel HEX' : words.text('format.raw')],
        [words.text('row.checksum'), answer.checksum],
        ['SHA-256', answer.sha256],
      ];
      const note = words.text('row.note');
      if (answer.format === 'hex' && !answer.hexName) rows.push([note, words.text('note.sniffed')]);
      if (answer.note === 'empty') rows.push([note, words.text('note.empty')]);
      if (answer.note === 'longer') rows.push([note, words.text('note.longer')]);
      showRows(e, rows);
    });
  }

  // A drop bypasses the chooser, so what was dropped is told.
  function dropped(event) {
    const items = [...event.dataTransfer.items].filter((item) => item.kind === 'file');
    const files = [...event.dataTransfer.files];
    const note = (className, view) => show(dropNote, (e) => e.replaceChildren(line(className, view())));
    if (transferring) {
      note('error', () => say('drop.busy'));
      return;
    }
    if (!files.length) {
      note('error', () => say('drop.nothing'));
      return;
    }
    const entry = items[0] && items[0].webkitGetAsEntry && items[0].webkitGetAsEntry();
    if (entry && entry.isDirectory) {
      note('error', () => say('drop.folder', untrusted(files[0].name)));
      return;
    }
    if (files.length > 1) {
      note('warning', () => sayN('drop.many', files.length, untrusted(files[0].name)));
    } else {
      clear(dropNote);
    }
    loadFile(files[0]);
  }

  // ---- Device -------------------------------------------------------------

  const isSupported = (d) => info.devices.some((s) => s.vendorId === d.vendorId && s.productId === d.productId);
  const onLinux = () => /Linux/.test((navigator.userAgentData && navigator.userAgentData.platform) || navigator.platform || '');

  async function connect() {
    if (connecting || transferring || !module) return;
    // The chooser first, while the click still counts as the user's gesture.
    let chosen;
    connecting = true;
    updateButtons();
    try {
      try {
        chosen = await navigator.hid.requestDevice({ filters: info.devices.map(({ vendorId, productId }) => ({ vendorId, productId })) });
      } catch (e) {
        show(deviceInfo, (el) => el.replaceChildren(line('error', say('chooser.failed', e.message))));
        forgetDevice();
        return;
      }
      if (!chosen.length) {
        // Download goes on writing to the device shown, and the page says so.
        if (device) {
          const facts = deviceFacts;
          showDevice(facts, () => line('', say('chooser.kept', deviceLabel(facts))));
        } else {
          show(deviceInfo, (el) => el.replaceChildren(line('', say('chooser.none'))));
        }
        return;
      }
      await useDevices(chosen);
    } finally {
      connecting = false;
      updateButtons();
    }
  }

  // Devices this page may use already (granted by an earlier choice, or by the
  // browser's policy on a managed machine) are offered at once, without the chooser.
  async function offerGranted() {
    if (device || connecting || transferring || !module) return;
    let granted;
    try {
      granted = await navigator.hid.getDevices();
    } catch (e) {
      return;
    }
    if (!granted.length || device || connecting || transferring) return;
    connecting = true;
    updateButtons();
    try {
      await useDevices(granted);
    } finally {
      connecting = false;
      updateButtons();
    }
  }

  function forgetDevice() {
    device = null;
    deviceFacts = null;
    if (module) module.hidDevices = [];
  }

  async function useDevices(candidates) {
    const unknown = candidates.filter((d) => !isSupported(d));
    const usable = candidates.filter(isSupported);
    if (!usable.length) {
      forgetDevice();
      const seen = document.createElement('span');
      unknown.forEach((d, i) => seen.append(...(i ? [', '] : []), deviceLabel({ name: d.productName, vendorId: d.vendorId, productId: d.productId })));
      const primary = info.devices.filter((d) => d.primary).map((d) => ids(d.vendorId, d.productId)).join(', ');
      const legacy = info.devices.filter((d) => !d.primary).map((d) => ids(d.vendorId, d.productId)).join(', ');
      show(deviceInfo, (el) => el.replaceChildren(line('error',
        say('unsupported.granted', seen), say('unsupported.writes', primary, legacy))));
      emit('device', { kind: 'unsupported' });
      return;
    }
    const answer = await inModule(async () => {
      module.hidDevices = usable;
      const a = await callWaiting('kq308_connect');
      // Download writes to the device shown, and to no other.
      module.hidDevices = a.kind === 'none' ? [] : [usable[a.index]];
      return a;
    });
    if (answer.kind === 'none') {
      forgetDevice();
      showOpenFailure(answer);
    } else if (answer.kind === 'primary' && answer.layout) {
      forgetDevice();
      showDevice(answer, () => line('error', layoutRefusal(answer)));
    } else {
      device = usable[answer.index];
      deviceFacts = answer;
      showConnected();
    }
    emit('device', { kind: answer.kind, layout: answer.layout || '', vendorId: answer.vendorId, productId: answer.productId });
  }

  // The desktop's sentences, "%1$s (ids) is a legacy device, ..." and "%1$s (ids)
  // is not a device that release ... is for ...", in the page's language, with
  // the device's name in place of %1$s.
  function deviceRefusal(english, wordsInEvery, facts) {
    const pattern = words.engine(wordsInEvery, english);
    const parts = [];
    let last = 0;
    for (const match of pattern.matchAll(/%1\$s/g)) {
      parts.push(pattern.slice(last, match.index), facts.name ? untrusted(facts.name) : words.text('the.device'));
      last = match.index + match[0].length;
    }
    parts.push(pattern.slice(last));
    return parts.filter((part) => part !== '');
  }
  const legacyRefusal = (facts) => deviceRefusal(facts.refusal, facts.refusalWords, facts);
  const releaseRefusal = (facts) => deviceRefusal(facts.releaseRefusal, facts.releaseRefusalWords, facts);

  // The device Download writes to, and why it is refused, if it is.
  function showConnected() {
    const facts = deviceFacts;
    showDevice(facts, () => {
      const lines = document.createDocumentFragment();
      if (facts.kind === 'legacy') lines.append(line('error', legacyRefusal(facts)));
      if (facts.releaseRefusal) lines.append(line('error', releaseRefusal(facts)));
      return lines;
    });
  }

  // An image of another release (or a file) may be for other devices: the
  // module holds the device shown against it again, before Download is offered.
  async function recheckDevice() {
    if (!device || deviceFacts.kind !== 'primary') return;
    const shown = device;
    const answer = await inModule(() =>
      call('kq308_release_refusal', ['number', 'number'], [shown.vendorId, shown.productId]));
    if (device !== shown || deviceFacts.releaseRefusal === answer.releaseRefusal) return;
    deviceFacts.releaseRefusal = answer.releaseRefusal;
    deviceFacts.releaseRefusalWords = answer.releaseRefusalWords;
    showConnected();
  }

  // The device's rows, and a line under them (a refusal, a note).
  function showDevice(facts, after) {
    show(deviceInfo, (el) => {
      const rows = [[words.text('row.device'), deviceLabel(facts)]];
      if (facts.kind === 'primary' && !facts.layout)
        rows.push([words.text('row.report'), sayN('bytes', facts.reportLength).join('')]);
      showRows(el, rows);
      if (after) el.append(after());
    });
  }

  // The transfer sends 8 data bytes in a report without an id, in one
  // collection; a device laid out otherwise is refused before anything is written.
  function layoutRefusal(facts) {
    const idsSeen = facts.reportIds.length ? facts.reportIds.join(', ') : words.text('none');
    const bytes = Math.max(facts.reportLength - 1, 0);
    const said = {
      collections: () => sayN('layout.collections', facts.collections),
      reportId: () => say('layout.reportId', idsSeen),
      noOutputReport: () => say('layout.noOutputReport'),
      reportLength: () => sayN('layout.reportLength', bytes, idsSeen),
    }[facts.layout];
    return said ? said() : say('layout.other', facts.layout);
  }

  function showOpenFailure(answer) {
    const error = answer.error || '';
    const refused = /could not open/.test(error) && ['NotAllowedError', 'NetworkError', 'InvalidStateError'].includes(module.kq308OpenError);
    const help = refused && onLinux();
    show(deviceInfo, (el) => {
      el.replaceChildren(line('error', say('open.failed'), engine(answer)));
      if (help) el.append(udevHelp());
    });
  }

  // On Linux the browser opens /dev/hidraw* as the user, which the udev rule allows.
  function udevHelp() {
    const box = document.createElement('div');
    box.className = 'help';
    const link = document.createElement('a');
    link.href = 'data:text/plain;charset=utf-8,' + encodeURIComponent(info.udevRule);
    link.download = info.udevRuleName;
    link.textContent = words.text('udev.save', info.udevRuleName);
    box.append(
      line('', say('udev.lead')),
      code(info.udevRule),
      line('', say('udev.then', link)),
      code(words.engine(info.udevHintWords, info.udevHint)),
      line('', say('udev.again')));
    return box;
  }

  function unplugged(event) {
    if (!device || event.device !== device) return;
    forgetDevice();
    show(deviceInfo, (el) => el.replaceChildren(line('error', say('unplugged'))));
    if (transferring) show(outcome, (el) => el.replaceChildren(line('', say('unplugged.during'))));
    updateButtons();
    emit('device', { kind: 'unplugged' });
  }

  // ---- Download -----------------------------------------------------------

  let wakeLock = null;

  // The screen stays on while a transfer runs; the browser drops the lock when
  // the page is hidden, so it is asked for again when the page shows.
  async function keepAwake() {
    if (!transferring || !('wakeLock' in navigator) || (wakeLock && !wakeLock.released)) return;
    try {
      wakeLock = await navigator.wakeLock.request('screen');
      if (!transferring) wakeLock.release();
    } catch (e) {
      wakeLock = null; // refused (battery saver, policy): the transfer goes on
    }
  }

  // Only what changed is written: every write costs the page a new frame,
  // which on a slow machine takes the CPU the transfer's timing needs.
  function showProgress(value, started) {
    const percentText = Math.floor(value / 100) + ' %';
    const elapsedText = ((performance.now() - started) / 1000).toFixed(1) + ' s';
    if (progress.value !== value) progress.value = value;
    if (percent.textContent !== percentText) percent.textContent = percentText;
    if (elapsed.textContent !== elapsedText) elapsed.textContent = elapsedText;
  }

  // From what the device took: the command, then the data reports.
  const sentShare = () => Math.floor(Math.max((module.kq308Sent || 0) - 1, 0) * 10000 / info.dataReports);

  async function download() {
    if (transferring || connecting || !module || !device) return;
    transferring = true;
    hiddenDuringTransfer = !pacedByWorker() && document.hidden;
    hiddenWarning.hidden = !hiddenDuringTransfer;
    clear(dropNote);
    outcome.className = 'outcome';
    show(outcome, (el) => el.replaceChildren(line('', say('downloading'))));
    const started = performance.now();
    module.kq308Sent = 0;
    showProgress(0, started);
    updateButtons();
    keepAwake();
    // Every tenth of a second, the elapsed time's own step.
    const timer = setInterval(() => showProgress(sentShare(), started), 100);
    let answer;
    try {
      answer = await inModule(() => callWaiting('kq308_download'));
    } catch (e) {
      answer = { ok: false, stage: 'internal', error: String(e && e.message || e) };
    } finally {
      clearInterval(timer);
      transferring = false;
      if (wakeLock) wakeLock.release().catch(() => {});
      wakeLock = null;
    }
    // A failed transfer shows what the device really took, never 100 %.
    showProgress(answer.ok ? 10000 : Math.floor((answer.written || 0) * 10000 / info.dataReports), started);
    if (answer.record) log.push(answer.record);
    const took = elapsed.textContent;
    const hidden = hiddenDuringTransfer;
    const sentences = () => {
      const said = [];
      if (answer.ok) {
        said.push(say('download.ok'), say('download.took', took));
      } else if (answer.stage === 'file') {
        said.push(say('download.nofile'));
      } else if (answer.stage === 'open') {
        said.push(say('open.failed'), engine(answer));
      } else if (answer.stage === 'legacy') {
        said.push(legacyRefusal(answer));
      } else if (answer.stage === 'release') {
        said.push(releaseRefusal(answer));
      } else if (answer.stage === 'layout') {
        said.push(layoutRefusal(answer));
      } else {
        said.push(say('download.error'), engine(answer));
        if (answer.written > 0) said.push(say('download.partial', answer.written, info.dataReports));
      }
      if (hidden) said.push(say('download.hidden'));
      return said;
    };
    outcome.className = 'outcome ' + (answer.ok ? 'ok' : 'failed');
    show(outcome, (el) => el.replaceChildren(line('', ...sentences())));
    updateButtons();
    emit('outcome', { ok: !!answer.ok, stage: answer.stage, written: answer.written || 0 });
    // The disabled button lost the focus; give it back for the keyboard.
    if (document.activeElement === document.body) downloadButton.focus();
  }

  // ---- Releases (release.js) -------------------------------------------------

  // The module reads the manifest and holds each fetched image against it: the
  // image loads only when its size, SHA-256 and checksum are the manifest's.
  const readManifest = (text) => inModule(() => call('kq308_manifest', ['string'], [text]));

  async function loadRelease(release, bytes) {
    const load = ++latestLoad;
    loading += 1;
    updateButtons();
    let answer;
    try {
      answer = await inModule(() =>
        withBytes(bytes, (p) => call('kq308_load_release', ['string', 'number', 'number'], [release.version, p, bytes.length])));
      await recheckDevice();
    } catch (e) {
      answer = { ok: false, error: release.image.path + ': ' + String(e && e.message || e) };
    } finally {
      loading -= 1;
    }
    if (load === latestLoad) {
      fileLoaded = answer.ok;
      if (answer.ok) {
        show(fileInfo, (el) => showRows(el, [
          [words.text('row.release'), ...say('release.of', release.version, release.date)],
          [words.text('row.file'), untrusted(release.image.path)],
          [words.text('row.format'), release.image.format === 'hex' ? 'Intel HEX' : words.text('format.raw')],
          [words.text('row.checksum'), answer.checksum],
          ['SHA-256', release.image.sha256],
        ]));
      } else {
        show(fileInfo, (el) => el.replaceChildren(line('error', engine(answer))));
      }
    }
    updateButtons();
    emit('file', { name: release.image.path, version: release.version, latest: load === latestLoad, ok: answer.ok });
    return answer;
  }

  // ---- Session log ----------------------------------------------------------

  // One record a transfer, the fields of kq308's --log, one JSON object a line.
  function saveLog() {
    if (!log.length) return;
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([log.join('\n') + '\n'], { type: 'application/jsonl' }));
    link.download = 'kq308-web-' + new Date().toISOString().replace(/[-:]/g, '').replace(/\..*/, 'Z') + '.jsonl';
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  // ---- Timers ----------------------------------------------------------------

  // The module's pauses come from a worker's timer, which keeps its pace in a
  // hidden page (kq308-shared.js); without one the page asks to stay in front.
  const pacedByWorker = () => !!(module && module.kq308Wait);

  // ---- Start -------------------------------------------------------------------

  document.addEventListener('visibilitychange', () => {
    if (!transferring) return;
    if (!document.hidden) {
      keepAwake();
      return;
    }
    if (pacedByWorker()) return;
    hiddenDuringTransfer = true;
    hiddenWarning.hidden = false;
  });

  window.addEventListener('beforeunload', (event) => {
    if (!transferring) return;
    event.preventDefault();
    event.returnValue = '';
  });

  fileInput.addEventListener('change', () => {
    clear(dropNote);
    loadFile(fileInput.files[0]);
  });
  const drop = $('drop');
  drop.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    dropped(event);
  });
  connectButton.addEventListener('click', connect);
  downloadButton.addEventListener('click', download);
  saveLogButton.addEventListener('click', saveLog);

  // ---- Language ------------------------------------------------------------

  const STORED = 'kq308-language';
  const menu = $('language');

  function storedLanguage() {
    try {
      return localStorage.getItem(STORED);
    } catch (e) {
      return null; // storage refused (a privacy setting): the browser's languages decide
    }
  }

  // Every text of the page in the language chosen: index.html's (data-text,
  // its data-arg children kept in their places), then every part's view.
  function reword(code) {
    words = window.kq308Shared.wording(texts, code);
    document.documentElement.lang = words.lang;
    menu.value = words.code;
    for (const element of document.querySelectorAll('[data-text]')) {
      if (!element.kq308Args) element.kq308Args = [...element.querySelectorAll(':scope > [data-arg]')];
      element.replaceChildren(...say(element.dataset.text, ...element.kq308Args));
    }
    for (const [element, view] of views) view(element);
    emit('language', { code: words.code });
  }

  function startLanguages() {
    texts = window.kq308Shared.loadTexts(module, [storedLanguage(), ...(navigator.languages || [navigator.language])]);
    menu.replaceChildren(...texts.languages.map(({ code: value, name }) => {
      const option = document.createElement('option');
      option.value = value;
      option.lang = value.replace('_', '-');
      option.textContent = name;
      return option;
    }));
    menu.disabled = false;
    reword(texts.chosen);
  }

  menu.addEventListener('change', () => {
    try {
      localStorage.setItem(STORED, menu.value);
    } catch (e) {
      // not kept: the choice holds for this visit
    }
    reword(menu.value);
  });

  window.kq308Page = {
    events, loadFile, connect, download, saveLog, log: () => log.slice(), readManifest, loadRelease,
    started: () => !!module, show, words: () => words,
  };

  // Opened from the unpacked zip: browsers load neither the module nor WebHID
  // for a file:// page, and would say only "Failed to fetch".
  if (location.protocol === 'file:') {
    $('loading').replaceChildren(
      line('error', 'This page was opened as a file (file://). Browsers run it only when it is served: in the folder that holds index.html, run'),
      code('python3 -m http.server 8000'),
      line('', 'and open http://localhost:8000/ (or put the folder on any web server that serves it over HTTPS).'));
    document.body.dataset.ready = 'file';
    return;
  }

  const missing = webHidMissing();
  if (missing) {
    show($('unsupported-reason'), (el) => { el.textContent = words.text(missing); });
    $('unsupported').hidden = false;
  } else {
    navigator.hid.addEventListener('disconnect', unplugged);
    navigator.hid.addEventListener('connect', () => offerGranted());
  }

  createKq308().then((instance) => {
    module = instance;
    module.hidDevices = [];
    info = call('kq308_info');
    startLanguages();
    window.kq308Shared.startPacer(module, 'pacer.js');
    $('loading').remove();
    updateButtons();
    document.body.dataset.ready = '1';
    performance.mark('kq308-ready');
    if (!missing) offerGranted();
    emit('started', {});
  }, (error) => {
    // Without the module there are no texts but index.html's English.
    $('loading').replaceChildren(line('error', 'The page could not start: ' + error));
  });
})();
