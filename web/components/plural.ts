// Counts in words: "1 slide", "2 slides". One rule for every screen, so no
// screen says "1 slides".

/** `count` followed by the singular or the plural noun, e.g. plural(1, 'song', 'songs') is "1 song". */
export function plural(count: number, one: string, many: string): string {
  return `${count.toLocaleString('en')} ${count === 1 ? one : many}`
}
