// Helpers more than one benchmark needs: a real picture of a chosen size for
// pages to decode, and the quantile of a set of timings.
import { deflateSync } from 'node:zlib'

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1
  return c >>> 0
})

export function crc32(buf) {
  let c = 0xffffffff
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 255] ^ (c >>> 8)
  return (c ^ 0xffffffff) >>> 0
}

/**
 * A real PNG of random pixels as a data: URL of about `bytes` bytes of image
 * (`bytesPerPixel` sets how the size maps to a side length). A different
 * `seed` gives a different picture, so a page cannot reuse one decode for all.
 */
export function pngDataUrl(bytes, { seed = 1, bytesPerPixel = 3, level = 1 } = {}) {
  const side = Math.ceil(Math.sqrt(bytes / bytesPerPixel))
  const raw = Buffer.alloc((side * 3 + 1) * side)
  let x = (seed * 2654435761) >>> 0
  for (let i = 0; i < raw.length; i++) { x ^= x << 13; x ^= x >>> 17; x ^= x << 5; raw[i] = x & 255 }
  for (let row = 0; row < side; row++) raw[row * (side * 3 + 1)] = 0
  const chunk = (type, data) => {
    const out = Buffer.alloc(12 + data.length)
    out.writeUInt32BE(data.length, 0)
    out.write(type, 4, 'latin1')
    data.copy(out, 8)
    out.writeUInt32BE(crc32(Buffer.concat([Buffer.from(type, 'latin1'), data])), 8 + data.length)
    return out
  }
  const header = Buffer.alloc(13)
  header.writeUInt32BE(side, 0); header.writeUInt32BE(side, 4); header[8] = 8; header[9] = 2
  const png = Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level })), chunk('IEND', Buffer.alloc(0))])
  return `data:image/png;base64,${png.toString('base64')}`
}

/** The value at quantile `q` (0..1) of `values`, taken from the sorted list without interpolation. */
export function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b)
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]
}
