// A self-update as a church's volunteer sees it, through the real host: an
// installed older version finds a newer release made by the release tool on a
// loopback manifest server, installs it from the sidebar's update button with
// progress, and comes back as the new version on the screen it was on; a
// tampered release, and an older signed release that the manifest announces
// as the newer version, are refused with a clear message and the old version
// keeps running, its installed tree untouched.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, lstatSync, readlinkSync, realpathSync, rmSync, symlinkSync, writeFileSync } from 'node:fs'
import http from 'node:http'
import os from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { makeDataHome, startHost, removeDataHome } from './support/native-host.mjs'
import { PAGE_HELPERS } from './support/page.mjs'
import { startServer } from '../../web/e2e/support/server.mjs'

const here = path.dirname(fileURLToPath(import.meta.url))
const releaseTool = path.join(here, '../../tools/release/orlavex-release')
const hostBinary = process.env.ORLAVEX_HOST_BINARY
const PASSWORD = 'Passw0rd!native-update'

/** The version this build reports, from its CMake cache. */
function builtVersion() {
  const cache = readFileSync(path.join(path.dirname(hostBinary), '..', 'CMakeCache.txt'), 'utf8')
  const version = /^CMAKE_PROJECT_VERSION:STATIC=(.+)$/m.exec(cache)?.[1]
  assert.ok(version, 'no project version in the build cache')
  return version
}

/** A version before `version`: the previous patch release, or its first pre-release. */
function olderThan(version) {
  const [major, minor, patch] = version.split('.').map(Number)
  return patch > 0 ? `${major}.${minor}.${patch - 1}` : `${version}-rc.1`
}

/**
 * Every path under `dir` with what it is: a link's target, a file's size. The
 * updater's lock file, which only says that no install is running, is left out.
 */
function listTree(dir) {
  const entries = {}
  const walk = (relative) => {
    for (const name of readdirSync(path.join(dir, relative)).sort()) {
      if (name === '.update-lock') continue
      const child = path.join(relative, name)
      const stat = lstatSync(path.join(dir, child))
      if (stat.isSymbolicLink()) entries[child] = `-> ${readlinkSync(path.join(dir, child))}`
      else if (stat.isDirectory()) { entries[child] = 'dir'; walk(child) } else entries[child] = `${stat.size} bytes`
    }
  }
  walk('')
  return entries
}

/**
 * Serves a release folder on loopback. The package goes out in slices with
 * pauses, so that the button's progress can be seen; `tamper` changes one byte
 * in the middle of it on the way (same size, same signature file).
 */
async function startReleaseServer(dir, { tamper = false } = {}) {
  const requests = []
  const server = http.createServer((request, response) => {
    requests.push(request.url)
    const file = path.join(dir, path.basename(decodeURIComponent(request.url.split('?')[0])))
    let body
    try { body = readFileSync(file) } catch { response.writeHead(404).end(); return }
    if (!file.endsWith('.tar.gz')) {
      response.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': body.length }).end(body)
      return
    }
    if (tamper) body[body.length >> 1] ^= 0x20
    response.writeHead(200, { 'Content-Type': 'application/gzip', 'Content-Length': body.length })
    const slice = Math.ceil(body.length / 40)
    let offset = 0
    const next = () => {
      if (response.destroyed) return
      if (offset >= body.length) { response.end(); return }
      response.write(body.subarray(offset, offset + slice))
      offset += slice
      setTimeout(next, 75)
    }
    next()
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  return {
    baseUrl: `http://127.0.0.1:${server.address().port}`,
    requests,
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve) }),
  }
}

/**
 * Everything one update needs, in a temporary folder: a throwaway signing
 * key, the newer release (this build's test host, packed by the release
 * tool), a manifest server, and the older version installed in the layout
 * `cmake --install` writes (lib/orlavex/<version>/orlavex, lib/orlavex/current,
 * bin/orlavex through it). With `relabel` the release is packed and signed as
 * a version older than the installed one, and only its manifest names the
 * newer version.
 */
async function prepare({ tamper = false, relabel = false }) {
  const work = mkdtempSync(path.join(os.tmpdir(), 'orlavex-update-e2e-'))
  const newVersion = builtVersion()
  const oldVersion = olderThan(newVersion)
  execFileSync('minisign', ['-G', '-W', '-p', path.join(work, 'release.pub'), '-s', path.join(work, 'release.key')], { stdio: 'ignore' })

  const tree = path.join(work, 'tree')
  mkdirSync(tree)
  copyFileSync(hostBinary, path.join(tree, 'orlavex'))
  // The test host carries its debug information; the release needs none of it.
  execFileSync('strip', ['--strip-debug', path.join(tree, 'orlavex')])
  const releaseDir = path.join(work, 'release')
  const server = await startReleaseServer(releaseDir, { tamper })
  const signedVersion = relabel ? olderThan(oldVersion) : newVersion
  execFileSync(releaseTool, ['--key', path.join(work, 'release.key'), '--base-url', server.baseUrl, '--out', releaseDir,
    '--tree', tree, '--version', signedVersion, '--notes', 'A newer release'], { stdio: ['ignore', 'ignore', 'inherit'] })
  if (relabel) {
    const manifestFile = path.join(releaseDir, 'latest.json')
    writeFileSync(manifestFile, JSON.stringify({ ...JSON.parse(readFileSync(manifestFile, 'utf8')), version: newVersion }))
  }

  const prefix = path.join(work, 'prefix')
  mkdirSync(path.join(prefix, 'lib/orlavex', oldVersion), { recursive: true })
  mkdirSync(path.join(prefix, 'bin'))
  copyFileSync(hostBinary, path.join(prefix, 'lib/orlavex', oldVersion, 'orlavex'))
  symlinkSync(oldVersion, path.join(prefix, 'lib/orlavex/current'))
  symlinkSync('../lib/orlavex/current/orlavex', path.join(prefix, 'bin/orlavex'))

  const env = {
    ORLAVEX_TEST_VERSION: oldVersion,
    ORLAVEX_TEST_UPDATER_ENDPOINT: `${server.baseUrl}/latest.json`,
    ORLAVEX_TEST_UPDATER_PUBKEY: readFileSync(path.join(work, 'release.pub')).toString('base64'),
    ORLAVEX_TEST_MARKS: '1',
  }
  return { work, prefix, server, env, newVersion, oldVersion, signedVersion, program: path.join(prefix, 'bin/orlavex') }
}

async function call(server, method, route, body, token) {
  const response = await fetch(`${server.baseUrl}${route}`, {
    method,
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  assert.ok(response.ok, `${method} ${route}: ${response.status} ${await response.text()}`)
}

// Runs in the page: the sidebar's update button, and each label it shows
// reported to the test through the host's mark messages (the page that shows
// them is gone after the restart).
const PAGE = `${PAGE_HELPERS}
  const updateButton = () => document.querySelector('[data-testid="update-button"]')
  const reportLabels = () => {
    const report = () => {
      const button = updateButton()
      const label = button?.querySelector('.o-update-button__label')?.textContent.trim() ?? ''
      const strip = button?.querySelector('[data-testid="update-strip"]')?.style.width ?? ''
      window.webkit.messageHandlers.orlavexMark.postMessage('update|' + label + '|' + strip)
    }
    new MutationObserver(report).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['style'] })
  }
`

/** Signs in, opens the Calendar and waits for the button to offer `version`. */
async function signInAndWaitForOffer(host, version) {
  return host.eval(`${PAGE}
    await bridge.invoke('delete_stored_refresh_token')
    await waitFor(() => heading() === 'Welcome back to Orlavex', 'the sign-in screen')
    fill('#login-email', 'ruth@example.org')
    fill('#login-password', '${PASSWORD}')
    submit()
    await waitFor(() => document.querySelector('aside.o-sidebar'), 'the shell')
    location.hash = '#/calendar'
    await waitFor(() => heading() === 'Calendar', 'the calendar')
    await waitFor(() => updateButton()?.getAttribute('aria-label')?.includes('Update to v${version}'), 'the offered update')
    return { label: updateButton().getAttribute('aria-label'), dot: !!document.querySelector('[data-testid="update-dot"]') }`,
  'main', { timeoutMs: 90000 })
}

async function withAccountServer(run) {
  const server = await startServer({ allowedOrigins: ['orlavex://localhost'] })
  try {
    await call(server, 'POST', '/api/auth/register', { email: 'ruth@example.org', password: PASSWORD, displayName: 'Ruth Update' })
    await run(server)
  } finally {
    await server.stop()
  }
}

test('an installed older version updates from the button with progress and restarts as the new version on the same screen', async () => {
  const setup = await prepare({ tamper: false })
  const dataHome = makeDataHome()
  let host
  try {
    await withAccountServer(async (accounts) => {
      host = await startHost({ dataHome, apiBaseUrl: accounts.baseUrl, binary: setup.program, env: setup.env })
      const offer = await signInAndWaitForOffer(host, setup.newVersion)
      assert.match(offer.label, new RegExp(`Update to v${setup.newVersion.replaceAll('.', '\\.')}`))
      assert.equal(offer.dot, true)

      await host.eval(`${PAGE} reportLabels(); updateButton().click(); return true`)
      // The process replaces itself with the new program: same process, new executable.
      const newProgram = path.join(realpathSync(setup.prefix), 'lib/orlavex', setup.newVersion, 'orlavex')
      const programOf = () => { try { return realpathSync(`/proc/${host.child.pid}/exe`) } catch { return null } }
      for (let i = 0; i < 1200 && programOf() !== newProgram; i++) {
        if (host.child.exitCode !== null) break
        await new Promise((resolve) => setTimeout(resolve, 100))
      }
      assert.equal(programOf(), newProgram, `the host did not restart into the new version: ${host.stderr.slice(-2000)}`)
      await host.reconnect({ timeoutMs: 120000 })
      const after = await host.waitFor(`${PAGE}
        if (location.hash !== '#/calendar' || heading() !== 'Calendar') return false
        const status = await bridge.invoke('check_app_update')
        return { hash: location.hash, status, signedIn: !!document.querySelector('[data-testid="signed-in-name"]') }`,
      { timeoutMs: 60000 })
      assert.deepEqual(after, {
        hash: '#/calendar',
        status: { hasUpdate: false, currentVersion: setup.newVersion, availableVersion: null },
        signedIn: true,
      })
      assert.equal(host.child.exitCode, null)
      assert.equal(programOf(), newProgram)
      assert.equal(readlinkSync(path.join(setup.prefix, 'lib/orlavex/current')), setup.newVersion)

      // What the button showed while it ran: checking, a growing percentage
      // (never 100), installing, then restarting.
      const labels = [...host.stdout.matchAll(/^mark main update\|([^|]*)\|(\S*) /gm)]
        .map((m) => ({ label: m[1], strip: m[2] }))
        .filter((entry, i, all) => i === 0 || entry.label !== all[i - 1].label || entry.strip !== all[i - 1].strip)
      // ("Downloading" shows only between the first message and the first
      // received bytes, which a fast loopback may skip.)
      const phases = labels.map((e) => (/^\d+%$/.test(e.label) ? '%' : e.label))
        .filter((p) => p !== 'Downloading' && p !== 'Update')
        .filter((p, i, all) => i === 0 || p !== all[i - 1])
      assert.deepEqual(phases, ['Checking', '%', 'Installing', 'Restarting'], JSON.stringify(labels))
      const percents = labels.filter((e) => /^\d+%$/.test(e.label)).map((e) => Number.parseInt(e.label, 10))
      assert.ok(percents.length >= 5, `too few progress steps: ${JSON.stringify(labels)}`)
      for (let i = 1; i < percents.length; i++) assert.ok(percents[i] >= percents[i - 1], JSON.stringify(percents))
      assert.ok(percents.at(-1) <= 99 && percents.at(-1) >= 90, JSON.stringify(percents))
      for (const e of labels.filter((e) => /^\d+%$/.test(e.label))) assert.equal(e.strip, e.label)
      assert.equal(setup.server.requests.filter((url) => url.endsWith('.tar.gz')).length, 1, setup.server.requests.join(' '))
    })
  } finally {
    await host?.stop()
    await setup.server.close()
    removeDataHome(dataHome)
    rmSync(setup.work, { recursive: true, force: true })
  }
})

const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')
const REFUSALS = [
  ['a tampered release', { tamper: true }, () => /signature does not match: the download was altered or damaged/],
  ['an older release relabelled as newer', { relabel: true },
    (setup) => new RegExp(`signed as version ${escape(setup.signedVersion)}, not as the ${escape(setup.newVersion)} the manifest announces`)],
]

for (const [name, options, expectedNotice] of REFUSALS) test(`${name} is refused with a clear message and the old version keeps running, its tree untouched`, async () => {
  const setup = await prepare(options)
  const dataHome = makeDataHome()
  let host
  try {
    await withAccountServer(async (accounts) => {
      const before = listTree(setup.prefix)
      host = await startHost({ dataHome, apiBaseUrl: accounts.baseUrl, binary: setup.program, env: setup.env })
      await signInAndWaitForOffer(host, setup.newVersion)
      const refused = await host.eval(`${PAGE}
        updateButton().click()
        const toast = await waitFor(() => [...document.querySelectorAll('.o-toast')].find((t) => t.textContent.includes('Update failed')), 'the failure notice')
        await waitFor(() => updateButton()?.getAttribute('aria-busy') !== 'true', 'the button back at rest')
        return {
          notice: toast.querySelector('.o-toast__description')?.textContent.trim(),
          hash: location.hash,
          status: await bridge.invoke('check_app_update'),
        }`, 'main', { timeoutMs: 120000 })
      assert.match(refused.notice, expectedNotice(setup))
      assert.equal(refused.hash, '#/calendar')
      assert.deepEqual(refused.status, { hasUpdate: true, currentVersion: setup.oldVersion, availableVersion: setup.newVersion })
      assert.equal(host.child.exitCode, null)
      assert.deepEqual((await host.windows()).map((w) => w.label), ['main'])
      assert.equal(realpathSync(`/proc/${host.child.pid}/exe`), realpathSync(path.join(setup.prefix, 'lib/orlavex', setup.oldVersion, 'orlavex')))
      assert.deepEqual(listTree(setup.prefix), before)
    })
  } finally {
    await host?.stop()
    await setup.server.close()
    removeDataHome(dataHome)
    rmSync(setup.work, { recursive: true, force: true })
  }
})
