// Wires the page to the WebAssembly module (kq308.js), which does the work:
// it reads the firmware file, finds the device and writes the image.
'use strict';
(() => {
  const $ = (id) => document.getElementById(id);
  const fileInput = $('file');
  const connectButton = $('connect');
  const downloadButton = $('download');
  const progress = $('progress');
  const percent = $('percent');
  const elapsed = $('elapsed');
  const outcome = $('outcome');
  const fileInfo = $('file-info');
  const deviceInfo = $('device-info');
  const hiddenWarning = $('hidden-warning');

  // The primary device, then the three legacy ones, as the desktop programs probe them.
  const FILTERS = [
    { vendorId: 0x0e8f, productId: 0x310d },
    { vendorId: 0x1d79, productId: 0x0120 },
    { vendorId: 0x1d79, productId: 0x1338 },
    { vendorId: 0x7545, productId: 0x1369 },
  ];

  let module = null;
  let fileLoaded = false;
  let device = null;
  let transferring = false;
  // The module runs one waiting call at a time (Asyncify): no Download while
  // Connect device waits for the device, and the other way round.
  let connecting = false;
  let hiddenDuringTransfer = false;
  // Whether the pauses come from a worker's timer, which a hidden page does not slow down.
  let pacedByWorker = false;

  function webHidMissing() {
    if (!window.isSecureContext)
      return 'This page was not opened over HTTPS or from http://localhost, so the browser does not let it use WebHID.';
    if (!('hid' in navigator)) return 'This browser does not offer WebHID (Firefox and Safari do not).';
    return '';
  }

  function updateButtons() {
    // Connect device keeps its focus while it waits; a second press is ignored.
    fileInput.disabled = !module || transferring || connecting;
    connectButton.disabled = !module || transferring || webHidMissing() !== '';
    downloadButton.disabled = !module || transferring || connecting || !fileLoaded || !device;
  }

  function show(element, rows) {
    const list = document.createElement('dl');
    for (const [term, value] of rows) {
      const dt = document.createElement('dt');
      dt.textContent = term;
      const dd = document.createElement('dd');
      dd.textContent = value;
      list.append(dt, dd);
    }
    element.replaceChildren(list);
  }

  function showText(element, text, className) {
    const p = document.createElement('p');
    p.textContent = text;
    if (className) p.className = className;
    element.replaceChildren(p);
  }

  // The loaders never look further than this: the raw image is the first 16384
  // bytes (one more tells that the file is longer), and an Intel HEX file ends
  // with an error after 64 MiB without its end-of-file record. Handing over no
  // more keeps a huge file out of the module's memory, with the same result.
  const READ_LIMIT = 64 * 1024 * 1024 + 1;

  async function loadFile(file) {
    if (!module || transferring || !file) return;
    let bytes;
    try {
      bytes = new Uint8Array(await file.slice(0, READ_LIMIT).arrayBuffer());
    } catch (e) {
      fileLoaded = false;
      showText(fileInfo, file.name + ': the browser could not read the file: ' + e.message, 'error');
      updateButtons();
      return;
    }
    if (transferring) return;
    const pointer = module._malloc(Math.max(bytes.length, 1));
    if (!pointer) {
      fileLoaded = false;
      showText(fileInfo, file.name + ': not enough memory to read the file', 'error');
      updateButtons();
      return;
    }
    let answer;
    try {
      module.HEAPU8.set(bytes, pointer);
      answer = JSON.parse(module.ccall('kq308_load', 'string', ['string', 'number', 'number'], [file.name, pointer, bytes.length]));
    } finally {
      module._free(pointer);
    }
    // After a failed load nothing is written until a file loads: the image of
    // an earlier file is not what the user chose last.
    fileLoaded = answer.ok;
    if (answer.ok) {
      const rows = [['File', file.name], ['Format', answer.format], ['Checksum', answer.checksum], ['SHA-256', answer.sha256]];
      if (answer.note) rows.push(['Note', answer.note]);
      show(fileInfo, rows);
    } else {
      showText(fileInfo, answer.error, 'error');
    }
    updateButtons();
  }

  async function connect() {
    if (connecting || transferring || !module) return;
    connecting = true;
    updateButtons();
    try {
      await chooseDevice();
    } finally {
      connecting = false;
      updateButtons();
    }
  }

  async function chooseDevice() {
    let chosen;
    try {
      chosen = await navigator.hid.requestDevice({ filters: FILTERS });
    } catch (e) {
      showText(deviceInfo, 'The browser did not grant a device: ' + e.message, 'error');
      return;
    }
    if (!chosen.length) {
      showText(deviceInfo, 'No device was chosen.');
      return;
    }
    await useDevices(chosen);
  }

  const supported = (d) => FILTERS.some((f) => f.vendorId === d.vendorId && f.productId === d.productId);

  // Devices this page may already use (granted by an earlier choice, or by the
  // browser's policy on a managed machine) are offered at once, without the chooser.
  async function offerGranted() {
    if (device || connecting || transferring || !module) return;
    let granted;
    try {
      granted = (await navigator.hid.getDevices()).filter(supported);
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

  async function useDevices(candidates) {
    module.hidDevices = candidates;
    const answer = JSON.parse(await module.ccall('kq308_connect', 'string', [], [], { async: true }));
    const opened = candidates[answer.index] || null;
    // Download writes to the device shown, and to no other.
    module.hidDevices = opened ? [opened] : [];
    if (answer.kind === 'primary') {
      device = opened;
      show(deviceInfo, [['Device', answer.name], ['Output report', answer.reportLength + ' bytes']]);
    } else if (answer.kind === 'legacy') {
      device = opened;
      show(deviceInfo, [['Device', answer.name]]);
      const p = document.createElement('p');
      p.className = 'error';
      p.textContent = answer.refusal + '.';
      deviceInfo.append(p);
    } else {
      device = null;
      showText(deviceInfo, "Can't open device! " + (answer.error || ''), 'error');
    }
  }

  function showProgress(started) {
    const value = module._kq308_progress();
    progress.value = value;
    percent.textContent = Math.floor(value / 100) + ' %';
    elapsed.textContent = ((performance.now() - started) / 1000).toFixed(1) + ' s';
  }

  async function download() {
    if (transferring || connecting || !module) return;
    transferring = true;
    hiddenDuringTransfer = !pacedByWorker && document.hidden;
    hiddenWarning.hidden = !hiddenDuringTransfer;
    updateButtons();
    outcome.className = 'outcome';
    showText(outcome, 'Downloading…');
    const started = performance.now();
    progress.value = 0;
    const timer = setInterval(() => showProgress(started), 50);
    let answer;
    try {
      answer = JSON.parse(await module.ccall('kq308_download', 'string', [], [], { async: true }));
    } finally {
      clearInterval(timer);
      transferring = false;
    }
    showProgress(started);
    let text = answer.message;
    if (answer.ok) text += ' The image went to the device in ' + elapsed.textContent + '.';
    if (answer.partial)
      text += ' The device holds a partial image and no valid firmware; download again before using it.';
    if (hiddenDuringTransfer)
      text += ' The page was hidden during the download, which made it slower; keep it in front while a download runs.';
    outcome.className = 'outcome ' + (answer.ok ? 'ok' : 'failed');
    showText(outcome, text);
    updateButtons();
    // The disabled button lost the focus; give it back for the keyboard.
    if (document.activeElement === document.body) downloadButton.focus();
  }

  function unplugged(event) {
    if (!device || event.device !== device) return;
    device = null;
    module.hidDevices = [];
    showText(deviceInfo, 'The device was unplugged.', 'error');
    if (transferring) showText(outcome, 'The device was unplugged during the download.');
    updateButtons();
  }

  // Timers of a hidden page are slowed down to one wake-up a second; the pauses
  // come from a worker's timer, which keeps its pace. Without a worker the
  // module falls back to the page's timers, and the page asks to stay in front.
  function startPacer() {
    let worker;
    try {
      worker = new Worker('pacer.js');
    } catch (e) {
      return;
    }
    const waiting = new Map();
    let next = 0;
    worker.onmessage = (event) => {
      const resolve = waiting.get(event.data);
      waiting.delete(event.data);
      if (resolve) resolve();
    };
    module.kq308Wait = (ms) =>
      new Promise((resolve) => {
        next += 1;
        waiting.set(next, resolve);
        worker.postMessage({ id: next, ms });
      });
    pacedByWorker = true;
  }

  document.addEventListener('visibilitychange', () => {
    if (!transferring || !document.hidden || pacedByWorker) return;
    hiddenDuringTransfer = true;
    hiddenWarning.hidden = false;
  });

  window.addEventListener('beforeunload', (event) => {
    if (!transferring) return;
    event.preventDefault();
    event.returnValue = '';
  });

  fileInput.addEventListener('change', () => loadFile(fileInput.files[0]));
  const drop = $('drop');
  drop.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    if (event.dataTransfer.files.length) loadFile(event.dataTransfer.files[0]);
  });
  connectButton.addEventListener('click', connect);
  downloadButton.addEventListener('click', download);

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
    startPacer();
    $('loading').remove();
    updateButtons();
    document.body.dataset.ready = '1';
    performance.mark('kq308-ready');
    if (!webHidMissing()) offerGranted();
  }, (error) => {
    showText($('loading'), 'The page could not start: ' + error, 'error');
  });
})();
