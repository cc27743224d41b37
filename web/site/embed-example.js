// The vendor's page reacts to the element's state-changed events.
'use strict';
document.getElementById('installer').addEventListener('state-changed', (event) => {
  const { state, percent, error } = event.detail;
  document.getElementById('heard').value = state + (state === 'installing' ? ' ' + percent + ' %' : '') +
    (error ? ' (' + error + ')' : '');
});
