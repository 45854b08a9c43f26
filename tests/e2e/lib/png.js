'use strict';
// A small PNG decoder (non-interlaced; every colour type and bit depth) and pixel helpers.
const zlib = require('zlib');

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

class Image {
  // pixels: RGBA, 4 bytes a pixel, rows top to bottom.
  constructor(width, height, pixels) {
    this.width = width;
    this.height = height;
    this.pixels = pixels;
  }

  // [r, g, b, a] of one pixel.
  at(x, y) {
    if (x < 0 || y < 0 || x >= this.width || y >= this.height) {
      throw new Error(`pixel ${x},${y} outside ${this.width}x${this.height}`);
    }
    const i = (y * this.width + x) * 4;
    return [this.pixels[i], this.pixels[i + 1], this.pixels[i + 2], this.pixels[i + 3]];
  }

  // Number of pixels (in the optional rectangle) whose colour is within `tolerance`
  // of `color` on every channel. `color` is '#rrggbb' or [r, g, b].
  count(color, tolerance = 0, rect) {
    const [r, g, b] = parseColor(color);
    const { x0, y0, x1, y1 } = this._rect(rect);
    let n = 0;
    for (let y = y0; y < y1; y++) {
      for (let x = x0; x < x1; x++) {
        const i = (y * this.width + x) * 4;
        if (Math.abs(this.pixels[i] - r) <= tolerance && Math.abs(this.pixels[i + 1] - g) <= tolerance &&
            Math.abs(this.pixels[i + 2] - b) <= tolerance) {
          n++;
        }
      }
    }
    return n;
  }

  // Share (0..1) of the pixels close to `color`.
  fraction(color, tolerance = 0, rect) {
    const { x0, y0, x1, y1 } = this._rect(rect);
    const total = Math.max(1, (x1 - x0) * (y1 - y0));
    return this.count(color, tolerance, rect) / total;
  }

  // The most frequent colour as '#rrggbb'.
  dominant(rect) {
    const { x0, y0, x1, y1 } = this._rect(rect);
    const counts = new Map();
    for (let y = y0; y < y1; y++) {
      for (let x = x0; x < x1; x++) {
        const i = (y * this.width + x) * 4;
        const key = (this.pixels[i] << 16) | (this.pixels[i + 1] << 8) | this.pixels[i + 2];
        counts.set(key, (counts.get(key) || 0) + 1);
      }
    }
    let best = 0;
    let bestCount = -1;
    for (const [key, n] of counts) {
      if (n > bestCount) {
        best = key;
        bestCount = n;
      }
    }
    return '#' + best.toString(16).padStart(6, '0');
  }

  _rect(rect) {
    if (!rect) return { x0: 0, y0: 0, x1: this.width, y1: this.height };
    return {
      x0: Math.max(0, rect.x),
      y0: Math.max(0, rect.y),
      x1: Math.min(this.width, rect.x + rect.width),
      y1: Math.min(this.height, rect.y + rect.height),
    };
  }
}

function parseColor(color) {
  if (Array.isArray(color)) return color;
  const m = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(color);
  if (!m) throw new Error(`not a colour: ${color}`);
  return [parseInt(m[1], 16), parseInt(m[2], 16), parseInt(m[3], 16)];
}

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

function decodePng(buffer) {
  if (buffer.length < 8 || !buffer.subarray(0, 8).equals(SIGNATURE)) throw new Error('not a PNG');
  let pos = 8;
  let header;
  let palette;
  let transparency;
  const data = [];
  while (pos + 8 <= buffer.length) {
    const length = buffer.readUInt32BE(pos);
    const type = buffer.toString('latin1', pos + 4, pos + 8);
    const body = buffer.subarray(pos + 8, pos + 8 + length);
    pos += 12 + length;
    if (type === 'IHDR') {
      header = {
        width: body.readUInt32BE(0),
        height: body.readUInt32BE(4),
        depth: body[8],
        colorType: body[9],
        interlace: body[12],
      };
    } else if (type === 'PLTE') {
      palette = body;
    } else if (type === 'tRNS') {
      transparency = body;
    } else if (type === 'IDAT') {
      data.push(body);
    } else if (type === 'IEND') {
      break;
    }
  }
  if (!header) throw new Error('PNG without IHDR');
  if (header.interlace !== 0) throw new Error('interlaced PNG is not supported');
  const { width, height, depth, colorType } = header;
  const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[colorType];
  if (!channels) throw new Error(`PNG colour type ${colorType} unknown`);
  const raw = zlib.inflateSync(Buffer.concat(data));
  const bitsPerPixel = channels * depth;
  const stride = Math.ceil((width * bitsPerPixel) / 8);
  const bpp = Math.max(1, bitsPerPixel >> 3);
  if (raw.length < height * (stride + 1)) throw new Error('PNG data too short');

  const rows = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const src = y * (stride + 1) + 1;
    const dst = y * stride;
    for (let i = 0; i < stride; i++) {
      const x = raw[src + i];
      const a = i >= bpp ? rows[dst + i - bpp] : 0;
      const b = y > 0 ? rows[dst - stride + i] : 0;
      const c = y > 0 && i >= bpp ? rows[dst - stride + i - bpp] : 0;
      let v;
      switch (filter) {
        case 0: v = x; break;
        case 1: v = x + a; break;
        case 2: v = x + b; break;
        case 3: v = x + ((a + b) >> 1); break;
        case 4: v = x + paeth(a, b, c); break;
        default: throw new Error(`PNG filter ${filter} unknown`);
      }
      rows[dst + i] = v & 0xff;
    }
  }

  // Sample n (0-based) of a row, scaled to 8 bits.
  const sample = (row, n) => {
    if (depth === 8) return rows[row * stride + n];
    if (depth === 16) return rows[row * stride + n * 2];
    const bitPos = n * depth;
    const byte = rows[row * stride + (bitPos >> 3)];
    const value = (byte >> (8 - depth - (bitPos & 7))) & ((1 << depth) - 1);
    return colorType === 3 ? value : Math.round((value * 255) / ((1 << depth) - 1));
  };
  const sample16 = (row, n) => (depth === 16 ? rows.readUInt16BE(row * stride + n * 2) : -1);

  const pixels = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const o = (y * width + x) * 4;
      let r, g, b, alpha = 255;
      if (colorType === 0 || colorType === 4) {
        r = g = b = sample(y, x * channels);
        if (colorType === 4) alpha = sample(y, x * channels + 1);
        else if (transparency && transparency.length >= 2 &&
                 (depth === 16 ? sample16(y, x) : r) === transparency.readUInt16BE(0)) alpha = 0;
      } else if (colorType === 2 || colorType === 6) {
        r = sample(y, x * channels);
        g = sample(y, x * channels + 1);
        b = sample(y, x * channels + 2);
        if (colorType === 6) alpha = sample(y, x * channels + 3);
      } else {
        const index = sample(y, x);
        if (!palette || index * 3 + 2 >= palette.length) throw new Error('PNG palette index out of range');
        r = palette[index * 3];
        g = palette[index * 3 + 1];
        b = palette[index * 3 + 2];
        if (transparency && index < transparency.length) alpha = transparency[index];
      }
      pixels[o] = r;
      pixels[o + 1] = g;
      pixels[o + 2] = b;
      pixels[o + 3] = alpha;
    }
  }
  return new Image(width, height, pixels);
}

module.exports = { decodePng, Image, parseColor };
