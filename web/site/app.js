// Wires the page to the WebAssembly module (kq308.js), which does the work:
// it reads the firmware image, finds the device and writes the image. Parts:
// texts, the module (one call at a time), file, device, download, log, start.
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
  // a number, or an element (an untrusted name in <bdi>, a link).
  function say(pattern, ...args) {
    const parts = [];
    let last = 0;
    for (const match of pattern.matchAll(/%(\d+)\$s/g)) {
      parts.push(pattern.slice(last, match.index), args[Number(match[1]) - 1]);
      last = match.index + match[0].length;
    }
    parts.push(pattern.slice(last));
    return parts.filter((part) => part !== '').map((part) => (part instanceof Node ? part : String(part)));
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
    if (facts.name) span.append(...say('%1$s (%2$s)', untrusted(facts.name), id));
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
    if (!pointer) throw new Error('not enough memory to read the file');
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

  function webHidMissing() {
    if (!window.isSecureContext)
      return 'This page was not opened over HTTPS or from http://localhost, so the browser does not let it use WebHID.';
    if (!('hid' in navigator)) return 'This browser does not offer WebHID (Firefox and Safari do not).';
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
      failure = say('%1$s: the browser could not read the file: %2$s', untrusted(file.name), e && e.message || e);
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
        fileInfo.replaceChildren(line('error', failure));
      }
      return;
    }
    // After a failed load nothing is written until a file loads: the image of
    // an earlier file is not what the user chose last.
    fileLoaded = answer.ok;
    if (!answer.ok) {
      fileInfo.replaceChildren(line('error', say('%1$s', answer.error)));
      return;
    }
    const rows = [
      ['File', untrusted(file.name)],
      ['Format', answer.format === 'hex' ? 'Intel HEX' : 'raw image'],
      ['Checksum', answer.checksum],
      ['SHA-256', answer.sha256],
    ];
    if (answer.format === 'hex' && !answer.hexName)
      rows.push(['Note', 'read as Intel HEX: the file holds Intel HEX records, whatever its name']);
    if (answer.note === 'empty') rows.push(['Note', 'the file is empty; the image is 16384 bytes of 0x00']);
    if (answer.note === 'longer')
      rows.push(['Note', 'longer than 16384 bytes; only the first 16384 bytes were taken, the rest was ignored']);
    showRows(fileInfo, rows);
  }

  // A drop bypasses the chooser, so what was dropped is told.
  function dropped(event) {
    const items = [...event.dataTransfer.items].filter((item) => item.kind === 'file');
    const files = [...event.dataTransfer.files];
    if (transferring) {
      dropNote.replaceChildren(line('error', say('The dropped file was not taken: a download is running. Drop it again once the download has ended.')));
      return;
    }
    if (!files.length) {
      dropNote.replaceChildren(line('error', say('Nothing that can be read was dropped: drop a firmware file (.bin or .hex).')));
      return;
    }
    const entry = items[0] && items[0].webkitGetAsEntry && items[0].webkitGetAsEntry();
    if (entry && entry.isDirectory) {
      dropNote.replaceChildren(line('error', say('%1$s is a folder: drop the firmware file itself.', untrusted(files[0].name))));
      return;
    }
    if (files.length > 1) {
      dropNote.replaceChildren(line('warning', say('%1$s files were dropped; only the first, %2$s, was taken, as the page writes one image at a time.',
        files.length, untrusted(files[0].name))));
    } else {
      dropNote.replaceChildren();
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
        deviceInfo.replaceChildren(line('error', say('The browser did not grant a device: %1$s', e.message)));
        forgetDevice();
        return;
      }
      if (!chosen.length) {
        // Download goes on writing to the device shown, and the page says so.
        if (device) {
          showDevice(deviceFacts);
          deviceInfo.append(line('', say('No other device was chosen; Download writes to %1$s.', deviceLabel(deviceFacts))));
        } else {
          deviceInfo.replaceChildren(line('', say('No device was chosen.')));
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
      deviceInfo.replaceChildren(line('error',
        say('The browser grants this page %1$s, which this page does not write to.', seen),
        say('It writes to a KQ308 (%1$s); it recognises and refuses the legacy devices %2$s.', primary, legacy)));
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
      showOpenFailure(answer.error);
    } else if (answer.kind === 'primary' && answer.layout) {
      forgetDevice();
      showDevice(answer);
      deviceInfo.append(line('error', layoutRefusal(answer)));
    } else {
      device = usable[answer.index];
      deviceFacts = answer;
      showConnected();
    }
    emit('device', { kind: answer.kind, layout: answer.layout || '', vendorId: answer.vendorId, productId: answer.productId });
  }

  // The desktop's sentences, "%1$s (ids) is a legacy device, ..." and "%1$s (ids)
  // is not a device that release ... is for ...", with the device's name.
  const deviceRefusal = (pattern, facts) => say(pattern, facts.name ? untrusted(facts.name) : say('The device').join(''));
  const legacyRefusal = (facts) => deviceRefusal(facts.refusal, facts);

  // The device Download writes to, and why it is refused, if it is.
  function showConnected() {
    showDevice(deviceFacts);
    if (deviceFacts.kind === 'legacy') deviceInfo.append(line('error', legacyRefusal(deviceFacts)));
    if (deviceFacts.releaseRefusal) deviceInfo.append(line('error', deviceRefusal(deviceFacts.releaseRefusal, deviceFacts)));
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
    showConnected();
  }

  function showDevice(facts) {
    const rows = [['Device', deviceLabel(facts)]];
    if (facts.kind === 'primary' && !facts.layout) rows.push(['Output report', say('%1$s bytes', facts.reportLength).join('')]);
    showRows(deviceInfo, rows);
  }

  // The transfer sends 8 data bytes in a report without an id, in one
  // collection; a device laid out otherwise is refused before anything is written.
  function layoutRefusal(facts) {
    const idsSeen = facts.reportIds.length ? facts.reportIds.join(', ') : 'none';
    const bytes = Math.max(facts.reportLength - 1, 0);
    const said = {
      collections: () => say('This device cannot take the download, and nothing will be written to it: it has %1$s HID collections; a KQ308 has one.', facts.collections),
      reportId: () => say('This device cannot take the download, and nothing will be written to it: its output report has report id %1$s; a KQ308 takes reports without an id (report id 0).', idsSeen),
      noOutputReport: () => say('This device cannot take the download, and nothing will be written to it: the browser shows no output report for it. ' +
        'Either it has none, or the browser keeps its collection from web pages (browsers do so for keyboards, mice and security keys); use the desktop programs.'),
      reportLength: () => say('This device cannot take the download, and nothing will be written to it: its output report holds %1$s bytes (report id %2$s); a KQ308 takes 8 to 64 bytes a report (report id 0).', bytes, idsSeen),
    }[facts.layout];
    return said ? said() : say('This device cannot take the download, and nothing will be written to it: %1$s', facts.layout);
  }

  function showOpenFailure(error) {
    deviceInfo.replaceChildren(line('error', say("Can't open device!"), say('%1$s', error || '')));
    const refused = /could not open/.test(error || '') && ['NotAllowedError', 'NetworkError', 'InvalidStateError'].includes(module.kq308OpenError);
    if (refused && onLinux()) deviceInfo.append(udevHelp());
  }

  // On Linux the browser opens /dev/hidraw* as the user, which the udev rule allows.
  function udevHelp() {
    const box = document.createElement('div');
    box.className = 'help';
    const link = document.createElement('a');
    link.href = 'data:text/plain;charset=utf-8,' + encodeURIComponent(info.udevRule);
    link.download = info.udevRuleName;
    link.textContent = say('Save the rule %1$s', info.udevRuleName).join('');
    box.append(
      line('', say('On Linux, the browser may open the device only with the udev rule that the desktop package installs. Its text:')),
      code(info.udevRule),
      line('', say('%1$s (or copy the text above into a file of that name), then, in the folder where you saved it:', link)),
      code(info.udevHint),
      line('', say('Then press Connect device again.')));
    return box;
  }

  function unplugged(event) {
    if (!device || event.device !== device) return;
    forgetDevice();
    deviceInfo.replaceChildren(line('error', say('The device was unplugged.')));
    if (transferring) outcome.replaceChildren(line('', say('The device was unplugged during the download.')));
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

  function showProgress(value, started) {
    progress.value = value;
    percent.textContent = Math.floor(value / 100) + ' %';
    elapsed.textContent = ((performance.now() - started) / 1000).toFixed(1) + ' s';
  }

  // From what the device took: the command, then the data reports.
  const sentShare = () => Math.floor(Math.max((module.kq308Sent || 0) - 1, 0) * 10000 / info.dataReports);

  async function download() {
    if (transferring || connecting || !module || !device) return;
    transferring = true;
    hiddenDuringTransfer = !pacedByWorker() && document.hidden;
    hiddenWarning.hidden = !hiddenDuringTransfer;
    dropNote.replaceChildren();
    outcome.className = 'outcome';
    outcome.replaceChildren(line('', say('Downloading…')));
    const started = performance.now();
    module.kq308Sent = 0;
    showProgress(0, started);
    updateButtons();
    keepAwake();
    const timer = setInterval(() => showProgress(sentShare(), started), 50);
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
    const sentences = [];
    if (answer.ok) {
      sentences.push(say('Download successful!'), say('The image went to the device in %1$s.', elapsed.textContent));
    } else if (answer.stage === 'file') {
      sentences.push(say('You must select a file!'));
    } else if (answer.stage === 'open') {
      sentences.push(say("Can't open device!"), say('%1$s', answer.error || ''));
    } else if (answer.stage === 'legacy') {
      sentences.push(legacyRefusal(answer));
    } else if (answer.stage === 'release') {
      sentences.push(deviceRefusal(answer.releaseRefusal, answer));
    } else if (answer.stage === 'layout') {
      sentences.push(layoutRefusal(answer));
    } else {
      sentences.push(say('Download error!'), say('%1$s', answer.error));
      if (answer.written > 0)
        sentences.push(say('The device holds a partial image (%1$s of %2$s data reports) and no valid firmware; download again before using it.',
          answer.written, info.dataReports));
    }
    if (hiddenDuringTransfer)
      sentences.push(say('The page was hidden during the download, which made it slower; keep it in front while a download runs.'));
    outcome.className = 'outcome ' + (answer.ok ? 'ok' : 'failed');
    outcome.replaceChildren(line('', ...sentences));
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
      answer = { ok: false, error: say('%1$s: %2$s', release.image.path, String(e && e.message || e)).join('') };
    } finally {
      loading -= 1;
    }
    if (load === latestLoad) {
      fileLoaded = answer.ok;
      if (answer.ok) {
        showRows(fileInfo, [
          ['Release', ...say('%1$s of %2$s', release.version, release.date)],
          ['File', untrusted(release.image.path)],
          ['Format', release.image.format === 'hex' ? 'Intel HEX' : 'raw image'],
          ['Checksum', answer.checksum],
          ['SHA-256', release.image.sha256],
        ]);
      } else {
        fileInfo.replaceChildren(line('error', answer.error));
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
    dropNote.replaceChildren();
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

  window.kq308Page = {
    events, loadFile, connect, download, saveLog, log: () => log.slice(), readManifest, loadRelease,
    started: () => !!module,
  };

  // Opened from the unpacked zip: browsers load neither the module nor WebHID
  // for a file:// page, and would say only "Failed to fetch".
  if (location.protocol === 'file:') {
    $('loading').replaceChildren(
      line('error', say('This page was opened as a file (file://). Browsers run it only when it is served: in the folder that holds index.html, run')),
      code('python3 -m http.server 8000'),
      line('', say('and open http://localhost:8000/ (or put the folder on any web server that serves it over HTTPS).')));
    document.body.dataset.ready = 'file';
    return;
  }

  const missing = webHidMissing();
  if (missing) {
    $('unsupported-reason').textContent = missing;
    $('unsupported').hidden = false;
  } else {
    navigator.hid.addEventListener('disconnect', unplugged);
    navigator.hid.addEventListener('connect', () => offerGranted());
  }

  createKq308().then((instance) => {
    module = instance;
    module.hidDevices = [];
    info = call('kq308_info');
    window.kq308Shared.startPacer(module, 'pacer.js');
    $('loading').remove();
    updateButtons();
    document.body.dataset.ready = '1';
    performance.mark('kq308-ready');
    if (!missing) offerGranted();
    emit('started', {});
  }, (error) => {
    $('loading').replaceChildren(line('error', say('The page could not start: %1$s', error)));
  });
})();
