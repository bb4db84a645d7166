// The help articles' small markup, read line by line into blocks that the
// documentation browser draws as elements. Nothing is ever handed to the page
// as HTML, so an article can hold any characters safely.

export interface TextRun {
  text: string
  bold: boolean
}

export type DocBlock =
  | { kind: 'heading'; text: string }
  | { kind: 'subheading'; text: string }
  | { kind: 'bullet'; runs: TextRun[] }
  | { kind: 'paragraph'; runs: TextRun[] }

/** Text between pairs of "**" is bold; a "**" without a partner stays as written. */
export function inlineRuns(text: string): TextRun[] {
  const parts = text.split('**')
  // An even number of parts means one marker has no partner: it belongs to the last run.
  if (parts.length % 2 === 0) {
    const tail = parts.pop()!
    parts[parts.length - 1] += `**${tail}`
  }
  return parts.map((part, index) => ({ text: part, bold: index % 2 === 1 })).filter((run) => run.text !== '')
}

export function parseDocMarkup(source: string): DocBlock[] {
  const blocks: DocBlock[] = []
  for (const line of source.trim().split(/\r?\n/)) {
    if (line.trim() === '') continue
    if (line.startsWith('## ')) blocks.push({ kind: 'heading', text: line.slice(3) })
    else if (line.startsWith('**') && line.endsWith('**') && line.length > 4) blocks.push({ kind: 'subheading', text: line.slice(2, -2) })
    else if (line.startsWith('- ')) blocks.push({ kind: 'bullet', runs: inlineRuns(line.slice(2)) })
    else blocks.push({ kind: 'paragraph', runs: inlineRuns(line) })
  }
  return blocks
}
