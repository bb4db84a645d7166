// Values that go into CSS. Backgrounds reach the screens from the user's
// settings and from the other window's messages; each is handed to the
// element's style object one property at a time (never pasted into a style
// text), and a file's address is written as a quoted CSS string whose quote,
// backslash and line breaks are escaped, so a value can never end the string
// or the declaration it sits in.

// A picture's data: URL is megabytes of base64 with nothing to escape: the
// common case is found by one native scan instead of a loop per character.
const NEEDS_ESCAPE = /["\\\x00-\x1f\x7f]/

/** A CSS string literal in double quotes holding exactly `value`. */
export function cssString(value: string): string {
  if (!NEEDS_ESCAPE.test(value)) return `"${value}"`
  let out = '"'
  for (const char of value) {
    const code = char.codePointAt(0)!
    if (char === '"' || char === '\\') out += `\\${char}`
    else if (code < 0x20 || code === 0x7f) out += `\\${code.toString(16)} `
    else out += char
  }
  return `${out}"`
}

/** `url("…")` for an address, escaped as above. */
export function cssUrl(address: string): string {
  return `url(${cssString(address)})`
}

/** The custom theme background made from an imported picture: darkened a little so white text stays readable. */
export function imageBackground(dataUrl: string): string {
  return `linear-gradient(rgba(2, 6, 23, 0.32), rgba(2, 6, 23, 0.32)), ${cssUrl(dataUrl)} center / cover`
}

const HEX_COLOUR = /^#[0-9a-f]{6}$/i

/** What the colour picker shows for a custom background: the colour itself, or a dark grey for anything else. */
export function pickerColour(background: string): string {
  const trimmed = background.trim()
  return HEX_COLOUR.test(trimmed) ? trimmed : '#111827'
}
