'use strict';
// Looking at and driving the X display: windows by name, geometry, frames, screenshots, input.
const { run, runOk, waitFor, sleep, WaitAborted } = require('./util');
const { decodePng } = require('./png');

// Window ids are numbers everywhere; tools get them in hex.
const hex = (id) => '0x' + Number(id).toString(16);

// Matches a window name against a string (exact), a RegExp, or a predicate.
function nameMatches(name, wanted) {
  if (wanted === undefined || wanted === null) return true;
  if (typeof wanted === 'string') return name === wanted;
  if (wanted instanceof RegExp) return wanted.test(name);
  return Boolean(wanted(name));
}

class X11 {
  constructor(display, { context } = {}) {
    this.display = display;
    this.env = { ...process.env, DISPLAY: display, LC_ALL: 'C.UTF-8' };
    // A function giving extra text for timeout messages (the session sets it to the programs' stderr).
    this.context = context;
  }

  _run(file, args, options = {}) {
    return run(file, args, { env: this.env, ...options });
  }

  _ok(file, args, options = {}) {
    return runOk(file, args, { env: this.env, ...options });
  }

  // Top-level windows that carry a name: [{ id, name, pid }]. onlyVisible (default true) keeps mapped ones.
  async windows({ onlyVisible = true } = {}) {
    const args = ['search'];
    if (onlyVisible) args.push('--onlyvisible');
    args.push('--name', '');
    const r = await this._run('xdotool', args);
    const ids = r.stdout.toString().split('\n').filter(Boolean).map(Number);
    const out = [];
    for (const id of ids) {
      const props = await this.props(id, ['_NET_WM_NAME', 'WM_NAME', '_NET_WM_PID']);
      const name = nameFrom(props);
      if (name === null) continue;
      out.push({ id, name, pid: pidFrom(props) });
    }
    return out;
  }

  // The window's name (_NET_WM_NAME, else WM_NAME) as UTF-8 text, or null when it has none or is gone.
  async name(id) {
    return nameFrom(await this.props(id, ['_NET_WM_NAME', 'WM_NAME']));
  }

  // _NET_WM_PID of the window, or null.
  async pid(id) {
    return pidFrom(await this.props(id, ['_NET_WM_PID']));
  }

  // Several properties in one xprop call: { ATOM: 'ATOM(TYPE) = ...' } for those that are set.
  async props(id, atoms) {
    const r = await this._run('xprop', ['-id', hex(id), ...atoms]);
    const out = {};
    if (r.code !== 0) return out;
    for (const line of r.stdout.toString().split('\n')) {
      const m = /^([A-Za-z0-9_]+)(\(.*?\))?\s*(=|:)/.exec(line);
      if (m && m[3] === '=') out[m[1]] = line;
    }
    return out;
  }

  // The text xprop prints for one property ("NAME(TYPE) = ..."), or null when it is not set.
  async prop(id, atom) {
    const r = await this._run('xprop', ['-id', hex(id), atom]);
    if (r.code !== 0) return null;
    const text = r.stdout.toString().trim();
    if (/not found|no such atom/.test(text)) return null;
    return text;
  }

  // Waits for a visible window whose name matches; resolves { id, name, pid }.
  // `filter` (optional) is an async predicate on that record (e.g. a size check); `app` (optional)
  // ends the wait at once when that program has exited.
  async waitWindow(wanted, { timeout, filter, what, app } = {}) {
    return waitFor(async () => {
      if (app && app.exited) throw new WaitAborted(`${app.label} exited ${JSON.stringify(app.exited)}`);
      for (const w of await this.windows()) {
        if (nameMatches(w.name, wanted) && (!filter || (await filter(w)))) return w;
      }
      return null;
    }, {
      timeout,
      interval: 200,
      what: what || `a window named ${describe(wanted)}`,
      context: this.context,
    });
  }

  // Waits until no visible window matches.
  async waitNoWindow(wanted, { timeout, what } = {}) {
    return waitFor(async () => !(await this.windows()).some((w) => nameMatches(w.name, wanted)), {
      timeout,
      interval: 200,
      what: what || `no window named ${describe(wanted)}`,
      context: this.context,
    });
  }

  // Geometry of the window itself (the client area, without a frame) from xwininfo:
  // { x, y (absolute, on the root), width, height, border, mapState, relX, relY }.
  async geometry(id) {
    const text = await this._ok('xwininfo', ['-id', hex(id)]);
    const field = (label) => {
      const m = new RegExp(`${label}:\\s+(-?\\d+)`).exec(text);
      return m ? Number(m[1]) : null;
    };
    const state = /Map State:\s+(\S+)/.exec(text);
    return {
      x: field('Absolute upper-left X'),
      y: field('Absolute upper-left Y'),
      relX: field('Relative upper-left X'),
      relY: field('Relative upper-left Y'),
      width: field('Width'),
      height: field('Height'),
      border: field('Border width'),
      mapState: state ? state[1] : null,
    };
  }

  // _NET_FRAME_EXTENTS as { left, right, top, bottom }, or null when the window manager set none.
  async frameExtents(id) {
    const value = await this.prop(id, '_NET_FRAME_EXTENTS');
    const m = value && /=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)/.exec(value);
    return m ? { left: +m[1], right: +m[2], top: +m[3], bottom: +m[4] } : null;
  }

  // The window manager's list (wmctrl -lG): [{ id, desktop, x, y, width, height, name }]. Needs a window manager.
  async wmList() {
    const text = await this._ok('wmctrl', ['-lG']);
    return text.split('\n').filter(Boolean).map((line) => {
      const m = /^(0x[0-9a-f]+)\s+(-?\d+)\s+(-?\d+)\s+(-?\d+)\s+(\d+)\s+(\d+)\s+\S+\s?(.*)$/.exec(line);
      return m && { id: parseInt(m[1], 16), desktop: +m[2], x: +m[3], y: +m[4], width: +m[5], height: +m[6],
                    name: m[7] };
    }).filter(Boolean);
  }

  // _NET_WM_STATE atoms of the window (e.g. ['_NET_WM_STATE_HIDDEN']).
  async wmState(id) {
    const value = await this.prop(id, '_NET_WM_STATE');
    if (!value || !value.includes('=')) return [];
    return value.split('=')[1].split(',').map((s) => s.trim()).filter(Boolean);
  }

  // Root window size { width, height }.
  async screenSize() {
    const text = await this._ok('xdotool', ['getdisplaygeometry']);
    const [width, height] = text.trim().split(/\s+/).map(Number);
    return { width, height };
  }

  // Screenshot of a window (its id) or of the whole screen ('root') as an Image (see png.js).
  async screenshot(id = 'root') {
    const target = id === 'root' ? 'root' : hex(id);
    const r = await this._run('import', ['-silent', '-window', target, '-depth', '8', '-interlace', 'none', 'png:-'],
      { timeout: 20000 });
    if (r.code !== 0) throw new Error(`import failed for window ${target}: ${r.stderr.toString().trim()}`);
    return decodePng(r.stdout);
  }

  // Asks the window to close as a user would (_NET_CLOSE_WINDOW; needs the window manager).
  async close(id) {
    await this._ok('wmctrl', ['-i', '-c', hex(id)]);
  }

  async activate(id) {
    await this._ok('xdotool', ['windowactivate', '--sync', String(id)]);
  }

  async minimize(id) {
    await this._ok('xdotool', ['windowminimize', String(id)]);
  }

  // Asks for a new client size (the program's size limits may refuse it; read back with geometry()).
  async resize(id, width, height) {
    await this._ok('xdotool', ['windowsize', String(id), String(width), String(height)]);
  }

  async move(id, x, y) {
    await this._ok('xdotool', ['windowmove', String(id), String(x), String(y)]);
  }

  // Key presses sent to the focused window (xdotool key names: 'alt+F4', 'Return', 'ctrl+r').
  async key(...keys) {
    await this._ok('xdotool', ['key', '--clearmodifiers', ...keys]);
  }

  // Types text into the focused window.
  async type(text) {
    await this._ok('xdotool', ['type', '--delay', '20', text]);
  }

  // Clicks at x,y relative to the window's top-left corner (button 1 = left).
  async click(id, x, y, button = 1) {
    await this._ok('xdotool', ['mousemove', '--window', String(id), String(x), String(y)]);
    await sleep(50);
    await this._ok('xdotool', ['click', String(button)]);
  }
}

function nameFrom(props) {
  for (const atom of ['_NET_WM_NAME', 'WM_NAME']) {
    const m = props[atom] && /^[^=]*= "(.*)"$/s.exec(props[atom]);
    if (m) return unescapeXprop(m[1]);
  }
  return null;
}

function pidFrom(props) {
  const m = props._NET_WM_PID && /= (\d+)/.exec(props._NET_WM_PID);
  return m ? Number(m[1]) : null;
}

function describe(wanted) {
  if (typeof wanted === 'string') return JSON.stringify(wanted);
  if (wanted instanceof RegExp) return String(wanted);
  return 'matching the predicate';
}

// xprop prints non-ASCII bytes of UTF8_STRING values as they are under a UTF-8 locale,
// and escapes quotes and backslashes; undo the escapes.
function unescapeXprop(text) {
  const bytes = [];
  const raw = Buffer.from(text, 'utf8');
  for (let i = 0; i < raw.length; i++) {
    if (raw[i] === 0x5c && i + 1 < raw.length) {
      const next = raw[i + 1];
      if (next >= 0x30 && next <= 0x37) {
        let j = i + 1;
        let value = 0;
        while (j < raw.length && j < i + 4 && raw[j] >= 0x30 && raw[j] <= 0x37) value = value * 8 + raw[j++] - 0x30;
        bytes.push(value);
        i = j - 1;
        continue;
      }
      bytes.push(next);
      i++;
      continue;
    }
    bytes.push(raw[i]);
  }
  return Buffer.from(bytes).toString('utf8');
}

module.exports = { X11, hex, nameMatches };
