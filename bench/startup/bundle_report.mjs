#!/usr/bin/env node
// What the first screen has to download and parse: builds the front end with
// source maps into a temporary folder and prints, for the entry chunk and for
// what index.html loads, the minified bytes each source module contributes
// (largest first), plus the stylesheets and fonts the page asks for at once.
// Usage: node bench/startup/bundle_report.mjs [top-n]
import { execFileSync } from 'node:child_process'
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { createRequire } from 'node:module'

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..')
const web = path.join(root, 'web')
const require = createRequire(path.join(web, 'package.json'))
const { SourceMapConsumer } = require('source-map-js')
const top = Number(process.argv[2] ?? 25)

const out = mkdtempSync(path.join(os.tmpdir(), 'orlavex-bundle-'))
try {
  execFileSync('npx', ['vite', 'build', '--mode', 'production', '--sourcemap', '--outDir', out, '--emptyOutDir', '--logLevel', 'error'],
    { cwd: web, stdio: 'inherit' })
  const html = readFileSync(path.join(out, 'index.html'), 'utf8')
  const loaded = [...html.matchAll(/(?:src|href)="\.\/(assets\/[^"]+)"/g)].map((m) => m[1])
  console.log(`index.html loads at once: ${loaded.join(', ')}`)

  for (const file of loaded.filter((f) => f.endsWith('.js'))) {
    const code = readFileSync(path.join(out, file), 'utf8')
    const consumer = new SourceMapConsumer(JSON.parse(readFileSync(path.join(out, `${file}.map`), 'utf8')))
    // Each generated character is owned by the original source of the mapping before it.
    const lines = code.split('\n')
    const bytes = new Map()
    let previous = null
    consumer.eachMapping((m) => {
      if (previous) {
        const length = previous.line === m.generatedLine
          ? m.generatedColumn - previous.column
          : lines[previous.line - 1].length - previous.column
        bytes.set(previous.source, (bytes.get(previous.source) ?? 0) + length)
      }
      previous = { line: m.generatedLine, column: m.generatedColumn, source: m.source ?? '(generated)' }
    })
    const byPackage = new Map()
    for (const [source, size] of bytes) {
      const pkg = source.match(/node_modules\/((?:@[^/]+\/)?[^/]+)/)?.[1] ?? 'app'
      byPackage.set(pkg, (byPackage.get(pkg) ?? 0) + size)
    }
    const kib = (n) => `${(n / 1024).toFixed(1)} KiB`
    console.log(`\n${file}: ${kib(code.length)} minified`)
    console.log('  by package:')
    for (const [pkg, size] of [...byPackage].sort((a, b) => b[1] - a[1])) console.log(`    ${kib(size).padStart(10)}  ${pkg}`)
    console.log(`  largest modules:`)
    for (const [source, size] of [...bytes].sort((a, b) => b[1] - a[1]).slice(0, top))
      console.log(`    ${kib(size).padStart(10)}  ${source.replace(/^.*?\/web\//, '')}`)
  }

  for (const file of loaded.filter((f) => f.endsWith('.css'))) {
    const css = readFileSync(path.join(out, file), 'utf8')
    const faces = css.match(/@font-face/g)?.length ?? 0
    console.log(`\n${file}: ${(css.length / 1024).toFixed(1)} KiB, ${faces} @font-face rules`)
  }
  const fonts = readdirSync(path.join(out, 'assets')).filter((f) => f.endsWith('.woff2'))
  console.log(`${fonts.length} font files in the build (a page fetches only those its text uses)`)
} finally {
  rmSync(out, { recursive: true, force: true })
}
