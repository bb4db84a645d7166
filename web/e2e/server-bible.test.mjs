// The server's Bible passages from a --bible-db file that the real importer
// fills while the server is already running (as scripts/run.sh does on a
// first start).
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { existsSync, mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { promisify } from 'node:util'
import { serverBinary, startServer } from './support/server.mjs'

const importer = path.join(path.dirname(path.dirname(serverBinary())), 'tools', 'import', 'orlavex-import')

test('passages imported while the server runs are served in every passage form', { timeout: 180000 }, async (t) => {
  if (!existsSync(importer)) return t.skip(`${importer} is not built`)
  const dir = mkdtempSync(path.join(tmpdir(), 'orlavex-bible-e2e-'))
  const bibleDb = path.join(dir, 'bible.db')  // missing when the server starts
  const server = await startServer({ bibleDb })
  const passage = async (form) => {
    const response = await fetch(`${server.baseUrl}/bible/${form}?translation=kjv`)
    return { status: response.status, body: await response.json() }
  }
  try {
    assert.equal((await passage('john+3:16')).status, 404)

    await promisify(execFile)(importer, ['--db', bibleDb, '--module', 'KJV', '--translation', 'KJV'])

    const verse = await passage('john+3:16')
    assert.equal(verse.status, 200)
    assert.equal(verse.body.reference, 'John 3:16')
    assert.deepEqual(verse.body.verses.map((v) => [v.book_name, v.chapter, v.verse]), [['John', 3, 16]])
    assert.match(verse.body.verses[0].text, /^For God so loved the world/)

    for (const [form, book, chapter, count] of [
      ['john+3', 'John', 3, 36],
      ['jude', 'Jude', 1, 25],
      ['1+samuel+17', '1 Samuel', 17, 58],
    ]) {
      const { status, body } = await passage(form)
      assert.equal(status, 200, form)
      assert.equal(body.verses.length, count, form)
      assert.ok(body.verses.every((v) => v.book_name === book && v.chapter === chapter && v.text), form)
    }
  } finally {
    await server.stop()
    rmSync(dir, { recursive: true, force: true })
  }
})
