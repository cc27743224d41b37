// Test-only stand-in for navigator.hid, injected by the browser tests before
// the page's scripts run; never part of the site. CONFIG is filled in by the
// test: the devices present, and which of them the page may use at once
// (granted: their indices, as the browser's policy or an earlier choice
// grants them; getDevices() returns those); the faults to inject (refuse: the
// user closes the chooser; openFails; failAt: the report that fails;
// unplugAfter: the device leaves after that many reports). Every report is recorded with
// the time it was sent (performance.now()).
(() => {
  const CONFIG = /*CONFIG*/ {};
  const reports = [];
  const events = [];
  const openers = [];

  class FakeHidDevice extends EventTarget {
    constructor(config) {
      super();
      this.vendorId = config.vendorId;
      this.productId = config.productId;
      this.productName = config.productName || 'KQ308';
      this.opened = false;
      this.gone = false;
      const bytes = 'outputBytes' in config ? config.outputBytes : 8;
      const collection = () => ({
        usagePage: 0xff00, usage: 1, type: 1, children: [], inputReports: [], featureReports: [],
        outputReports: bytes ? [{ reportId: config.reportId || 0, items: [{ reportSize: 8, reportCount: bytes }] }] : [],
      });
      this.collections = Array.from({ length: config.collections || 1 }, collection);
    }
    async open() {
      if (CONFIG.holdOpen) await new Promise((resolve) => openers.push(resolve));
      if (this.gone || CONFIG.openFails) throw new DOMException('Failed to open the device.', 'NotAllowedError');
      this.opened = true;
      events.push('open');
    }
    async close() {
      this.opened = false;
      events.push('close');
    }
    async sendReport(reportId, data) {
      const t = performance.now();
      if (this.gone || !this.opened) throw new DOMException('Failed to write the report.', 'NotAllowedError');
      if (CONFIG.failAt === reports.length) {
        events.push('failed');
        throw new DOMException('Failed to write the report.', 'NotAllowedError');
      }
      if (CONFIG.hangAt === reports.length) {
        events.push('hang');
        return new Promise(() => {});
      }
      const bytes = new Uint8Array(data.buffer ? data.buffer.slice(data.byteOffset, data.byteOffset + data.byteLength) : data);
      reports.push({ t, device: this.productName, id: reportId, hex: Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('') });
      if (CONFIG.unplugAfter === reports.length) hid.unplug(this);
    }
  }

  class FakeHid extends EventTarget {
    constructor() {
      super();
      this.devices = (CONFIG.devices || []).map((device) => new FakeHidDevice(device));
      this.granted = (CONFIG.granted || []).map((i) => this.devices[i]);
    }
    async getDevices() {
      events.push('getDevices');
      return this.granted.filter((d) => !d.gone);
    }
    async requestDevice(options) {
      if (!navigator.userActivation.isActive) throw new DOMException('Must be handling a user gesture to show a permission request.', 'SecurityError');
      if (CONFIG.refuse) {
        events.push('request');
        return [];
      }
      const match = (d) => options.filters.some((f) => f.vendorId === d.vendorId && f.productId === d.productId);
      const offered = this.devices.filter((d) => !d.gone && match(d)).slice(0, 1);
      for (const d of offered) if (!this.granted.includes(d)) this.granted.push(d);
      events.push('request');
      return offered;
    }
    // A device plugged in; the page hears of it only when it was granted.
    plug(config, granted) {
      const device = new FakeHidDevice(config);
      this.devices.push(device);
      if (granted) {
        this.granted.push(device);
        const event = new Event('connect');
        event.device = device;
        this.dispatchEvent(event);
      }
      return device;
    }
    unplug(device) {
      device.gone = true;
      device.opened = false;
      events.push('unplug');
      const event = new Event('disconnect');
      event.device = device;
      this.dispatchEvent(event);
    }
  }

  const hid = new FakeHid();
  Object.defineProperty(Navigator.prototype, 'hid', { configurable: true, get: () => hid });
  window.fakeHid = {
    reports, events, hid, config: CONFIG,
    releaseOpen: () => openers.splice(0).forEach((resolve) => resolve()),
  };
})();
