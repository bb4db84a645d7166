// What the browser tests share: Chromium, the built front end, pages that
// talk to a given server, accounts, Bible text, and signing in.
//
//   const webRoot = await builtFrontEnd()           // one build per test run
//   const browser = await launchChromium()
//   const { page, context } = await openAppPage(browser, server.baseUrl)
//   const account = await registerAccount(server.baseUrl, { displayName: 'Ruth' })
//   await signIn(page, server.baseUrl, account)
//   const bible = await startBibleServer({ translations: ['KJV'] })
//
// The front end is built once (Vite only) and reused by every test file: a
// page learns the server it must talk to from window.__ORLAVEX_TEST_CONFIG__,
// set before the page's scripts run, so one build serves servers on any port.
// scripts/test.sh passes the freshly built web/dist in ORLAVEX_E2E_WEB_ROOT;
// without it the first test file to ask builds into build/e2e-web/<hash of the
// sources> while the others wait, and a later run with the same sources
// reuses that build.
import { spawn } from 'node:child_process'
import { createHash } from 'node:crypto'
import { existsSync, mkdirSync, readdirSync, readFileSync, renameSync, rmSync, statSync } from 'node:fs'
import { createServer } from 'node:http'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'
import { startServer } from './server.mjs'

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..')
const buildDir = process.env.ORLAVEX_BUILD_DIR ?? path.resolve(webDir, '../build')

export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
]

/** Debian's Chromium; playwright gives every launch a fresh temporary profile. */
export function launchChromium() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS })
}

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

// What goes into the bundle: everything under web/ but the tests, the
// dependencies and earlier builds.
const NOT_BUILT = new Set(['node_modules', 'dist', 'e2e', 'tests'])

function sourceFiles(dir, out = []) {
  for (const name of readdirSync(dir).sort()) {
    if (NOT_BUILT.has(name) || name.startsWith('.')) continue
    const file = path.join(dir, name)
    if (statSync(file).isDirectory()) sourceFiles(file, out)
    else out.push(file)
  }
  return out
}

function sourceHash() {
  const hash = createHash('sha256')
  for (const file of sourceFiles(webDir)) {
    hash.update(path.relative(webDir, file)).update('\0').update(readFileSync(file)).update('\0')
  }
  return hash.digest('hex').slice(0, 16)
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
const LOCK_STALE_MS = 5 * 60_000

/** Builds the front end once for these sources; concurrent callers wait for the one that builds. */
async function buildOnce() {
  const cacheDir = path.join(buildDir, 'e2e-web')
  const target = path.join(cacheDir, sourceHash())
  const lock = `${target}.lock`
  mkdirSync(cacheDir, { recursive: true })
  for (;;) {
    if (existsSync(path.join(target, 'index.html'))) return target
    try {
      mkdirSync(lock)
    } catch (error) {
      if (error.code !== 'EEXIST') throw error
      // Another test file builds; a lock left by a killed run is taken over.
      if (Date.now() - statSync(lock).mtimeMs > LOCK_STALE_MS) rmSync(lock, { recursive: true, force: true })
      await sleep(250)
      continue
    }
    try {
      if (existsSync(path.join(target, 'index.html'))) return target
      const staging = `${target}.tmp-${process.pid}`
      await run(path.join(webDir, 'node_modules/.bin/vite'), ['build', '--outDir', staging, '--emptyOutDir', '--logLevel', 'error'], {
        cwd: webDir,
      })
      // Builds of older sources are of no further use.
      for (const name of readdirSync(cacheDir)) {
        if (!name.startsWith(path.basename(target))) rmSync(path.join(cacheDir, name), { recursive: true, force: true })
      }
      renameSync(staging, target)
      return target
    } finally {
      rmSync(lock, { recursive: true, force: true })
    }
  }
}

let built = null
/** The built front end: ORLAVEX_E2E_WEB_ROOT when given, else one build shared by the whole run. */
export function builtFrontEnd() {
  const given = process.env.ORLAVEX_E2E_WEB_ROOT
  if (given) {
    if (!existsSync(path.join(given, 'index.html'))) {
      return Promise.reject(new Error(`ORLAVEX_E2E_WEB_ROOT=${given} holds no built front end`))
    }
    return Promise.resolve(given)
  }
  built ??= buildOnce()
  return built
}

/** A fresh browser context whose pages talk to the server at `apiBaseUrl`. */
export async function appContext(browser, apiBaseUrl, options = {}) {
  const context = await browser.newContext(options)
  await context.addInitScript((url) => {
    window.__ORLAVEX_TEST_CONFIG__ = { apiBaseUrl: url }
  }, apiBaseUrl)
  return context
}

/** Records the page's errors and console errors in `problems`, but for console texts `ignoreConsole` expects. */
export function watchProblems(page, problems, ignoreConsole = () => false) {
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`))
  page.on('console', (message) => {
    if (message.type() === 'error' && !ignoreConsole(message.text())) problems.push(`console: ${message.text()}`)
  })
}

/**
 * A page in a fresh context that records page errors, console errors and
 * every call to the server's API. `ignoreConsole` drops console texts that
 * the test expects.
 */
export async function openAppPage(browser, apiBaseUrl, { ignoreConsole = () => false, ...options } = {}) {
  const context = await appContext(browser, apiBaseUrl, { viewport: { width: 1100, height: 760 }, ...options })
  const page = await context.newPage()
  const problems = []
  const apiCalls = []
  watchProblems(page, problems, ignoreConsole)
  page.on('request', (request) => {
    const url = new URL(request.url())
    if (url.pathname.startsWith('/api/')) apiCalls.push(`${request.method()} ${url.pathname}`)
  })
  return { page, context, problems, apiCalls }
}

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
}

/** Serves the built front end on an origin of its own, with optional extra response headers. */
export async function serveStatic(root, headers = {}) {
  const http = createServer((req, res) => {
    const relative = path.normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^\/+/, '')
    const file = path.join(root, relative || 'index.html')
    if (!file.startsWith(root) || !existsSync(file) || statSync(file).isDirectory()) return void res.writeHead(404).end()
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream', ...headers })
    res.end(readFileSync(file))
  })
  await new Promise((resolve) => http.listen(0, '127.0.0.1', resolve))
  return { origin: `http://127.0.0.1:${http.address().port}`, close: () => new Promise((resolve) => http.close(resolve)) }
}

let accounts = 0
/** Registers a fresh account through the server's API: { email, password, token, refreshToken, user }. */
export async function registerAccount(
  baseUrl,
  { displayName = `Member ${accounts + 1}`, password = 'Passw0rd!orlavex', email = `member${accounts + 1}-${process.pid}-${Date.now()}@example.org` } = {},
) {
  accounts++
  const response = await fetch(`${baseUrl}/api/auth/register`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email, password, displayName }),
  })
  if (!response.ok) throw new Error(`register failed: ${response.status} ${await response.text()}`)
  const body = await response.json()
  return { email, password, name: displayName, token: body.accessToken, refreshToken: body.refreshToken, user: body.user }
}

/** Signs in through the sign-in screen and waits until the app has left it. */
export async function signIn(page, baseUrl, { email, password }, redirect = '/bible') {
  await page.goto(`${baseUrl}/#/login?redirect=${encodeURIComponent(redirect)}`)
  await page.getByLabel('Email').fill(email)
  await page.getByLabel('Password').fill(password)
  await page.getByRole('button', { name: 'Sign in' }).click()
  await page.waitForURL((url) => !url.hash.startsWith('#/login'))
}

/** SWORD module of each translation code the importer knows here. */
const MODULES = { KJV: 'engKJV2006eb', WEB: 'engWEB2015eb' }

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

/** The companion server with real Bible text, serving the built front end. */
export async function startBibleServer({ translations = ['KJV'] } = {}) {
  const bibleDb = await sharedBibleDb(translations)
  const webRoot = await builtFrontEnd()
  const server = await startServer({ webRoot, bibleDb })
  return {
    baseUrl: server.baseUrl,
    register: (options) => registerAccount(server.baseUrl, options),
    stop: () => server.stop(),
  }
}
