// The companion server with real Bible text and a front end built to talk to
// it, for the reader's browser tests and benchmark.
//
//   const bible = await startBibleServer({ translations: ['KJV'] })
//   bible.baseUrl             // the server, which also serves the front end
//   await bible.register()    // a fresh account: { email, password }
//   await bible.stop()
//
// The front end's server addresses are build settings, so it is built once
// more (Vite only, a few seconds) for the port the server is started on.
import { spawn } from 'node:child_process'
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { startServer } from './support/server.mjs'

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..')
const buildDir = process.env.ORLAVEX_BUILD_DIR ?? path.resolve(webDir, '../build')

/** SWORD module of each translation code the importer knows here. */
const MODULES = { KJV: 'engKJV2006eb', WEB: 'engWEB2015eb' }

export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
]

function run(command, args, options = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options })
    let output = ''
    child.stdout.on('data', (chunk) => { output += chunk })
    child.stderr.on('data', (chunk) => { output += chunk })
    child.once('error', reject)
    child.once('exit', (code) => (code === 0 ? resolve(output) : reject(new Error(`${command} exited with ${code}: ${output}`))))
  })
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer()
    probe.once('error', reject)
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address()
      probe.close(() => resolve(port))
    })
  })
}

/** Builds the front end into a new folder with its server addresses pointing at `origin`. */
export async function buildFrontEnd(origin) {
  const outDir = mkdtempSync(path.join(tmpdir(), 'orlavex-web-'))
  await run(path.join(webDir, 'node_modules/.bin/vite'), ['build', '--outDir', outDir, '--emptyOutDir', '--logLevel', 'error'], {
    cwd: webDir,
    env: { ...process.env, VITE_API_BASE_URL: origin, VITE_BIBLE_API_BASE: `${origin}/bible` },
  })
  return outDir
}

export function importerBinary() {
  return process.env.ORLAVEX_IMPORT ?? path.join(buildDir, 'tools', 'import', 'orlavex-import')
}

/** Fills the verses table of `db` with the given translations from the installed SWORD modules. */
export async function importBibles(db, translations) {
  for (const translation of translations) {
    await run(importerBinary(), ['--db', db, '--module', MODULES[translation], '--translation', translation, '--skip-complete'])
  }
}

/**
 * A verses database kept in the build folder between runs: the first run
 * imports (about 15 s a translation), later runs find it complete.
 */
export async function sharedBibleDb(translations) {
  const dir = path.join(buildDir, 'e2e-bibles')
  mkdirSync(dir, { recursive: true })
  const db = path.join(dir, `${[...translations].sort().join('-') || 'none'}.db`)
  await importBibles(db, translations)
  return db
}

export async function startBibleServer({ translations = ['KJV'] } = {}) {
  const bibleDb = await sharedBibleDb(translations)
  const port = await freePort()
  const origin = `http://127.0.0.1:${port}`
  const webRoot = await buildFrontEnd(origin)
  let server
  try {
    server = await startServer({ webRoot, bibleDb, listen: `127.0.0.1:${port}` })
  } catch (error) {
    rmSync(webRoot, { recursive: true, force: true })
    throw error
  }

  let accounts = 0
  return {
    baseUrl: server.baseUrl,
    /** Registers a fresh account through the server's API. */
    async register() {
      const email = `reader${++accounts}-${Date.now()}@example.org`
      const password = 'Passw0rd!reading'
      const response = await fetch(`${server.baseUrl}/api/auth/register`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ email, password, displayName: `Reader ${accounts}` }),
      })
      if (!response.ok) throw new Error(`register failed: ${response.status} ${await response.text()}`)
      const body = await response.json()
      return { email, password, user: body.user }
    },
    async stop() {
      await server.stop()
      rmSync(webRoot, { recursive: true, force: true })
    },
  }
}

/** Signs in through the sign-in screen and waits until the app has left it. */
export async function signIn(page, baseUrl, { email, password }, redirect = '/bible') {
  await page.goto(`${baseUrl}/#/login?redirect=${encodeURIComponent(redirect)}`)
  await page.getByLabel('Email').fill(email)
  await page.getByLabel('Password').fill(password)
  await page.getByRole('button', { name: 'Sign in' }).click()
  await page.waitForURL((url) => !url.hash.startsWith('#/login'))
}
