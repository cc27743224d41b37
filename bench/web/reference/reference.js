// The same reports and pauses as the flasher, in plain JavaScript with setTimeout.
'use strict';
let image = null;
let device = null;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

document.getElementById('file').addEventListener('change', async (event) => {
  const bytes = new Uint8Array(await event.target.files[0].arrayBuffer());
  image = new Uint8Array(16384);
  image.set(bytes.subarray(0, 16384));
  document.getElementById('file-info').innerHTML = '<dl><dt>File</dt><dd>loaded</dd></dl>';
});

document.getElementById('connect').addEventListener('click', async () => {
  [device] = await navigator.hid.requestDevice({ filters: [{ vendorId: 0x0e8f, productId: 0x310d }] });
  await device.open();
});

document.getElementById('download').addEventListener('click', async () => {
  const outcome = document.getElementById('outcome');
  try {
    await device.sendReport(0, new TextEncoder().encode('DOWNLOAD'));
    await sleep(2);
    for (let i = 0; i < 2048; ++i) {
      await device.sendReport(0, image.slice(8 * i, 8 * i + 8));
      await sleep(i === 0 ? 200 : 10);
    }
    outcome.className = 'ok';
    outcome.textContent = 'Download successful!';
  } catch (e) {
    outcome.className = 'failed';
    outcome.textContent = 'Download error! ' + e.message;
  }
});

document.body.dataset.ready = '1';
performance.mark('kq308-ready');
