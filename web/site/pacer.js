// The transfer's timer. A worker's timers keep their pace when the page is
// hidden, where the page's own are slowed down to one wake-up a second.
'use strict';
onmessage = (event) => {
  const { id, ms } = event.data;
  setTimeout(() => postMessage(id), ms);
};
