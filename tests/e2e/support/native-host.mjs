// Starts the real host (test build) and drives its windows through the test
// probe socket: run script in a window's page, list windows, take snapshots.
import { spawn } from 'node:child_process'
import { mkdtempSync, rmSync, existsSync } from 'node:fs'
import net from 'node:net'
import os from 'node:os'
import path from 'node:path'
import { setTimeout as sleep } from 'node:timers/promises'

export const IDENTIFIER = 'app.orlavex.desktop'

export function makeDataHome() {
  return mkdtempSync(path.join(os.tmpdir(), 'orlavex-e2e-'))
}

/**
 * Removes a data home after its host has stopped. The webview's helper
 * processes may still be writing their last files into it for a moment, so a
 * folder that is not yet empty is tried again.
 */
export function removeDataHome(dataHome) {
  rmSync(dataHome, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 })
}

/**
 * An address on 127.0.0.1 where nothing listens: a port the system just gave
 * out and took back. A page pointed there sees no server.
 */
export async function unusedAddress() {
  const server = net.createServer()
  await new Promise((resolve, reject) => { server.once('error', reject); server.listen(0, '127.0.0.1', resolve) })
  const { port } = server.address()
  await new Promise((resolve) => server.close(resolve))
  return `http://127.0.0.1:${port}`
}

/**
 * Starts the host with XDG_DATA_HOME = dataHome. The page talks to the
 * companion server at `apiBaseUrl` (a test's own server, e.g. server.baseUrl);
 * without one it gets an address where nothing listens, so no test depends on
 * what runs on this machine's default port. Resolves once the main page has
 * loaded and its bridge object exists.
 */
export async function startHost({ dataHome, env = {}, apiBaseUrl, binary = process.env.ORLAVEX_HOST_BINARY } = {}) {
  if (!binary) throw new Error('ORLAVEX_HOST_BINARY is not set')
  const socketDir = mkdtempSync(path.join(os.tmpdir(), 'orlavex-probe-'))
  const socketPath = path.join(socketDir, 'probe.sock')
  const child = spawn(binary, [], {
    env: {
      ...process.env,
      XDG_DATA_HOME: dataHome,
      ORLAVEX_TEST_PROBE: socketPath,
      ORLAVEX_TEST_API_BASE_URL: apiBaseUrl ?? (await unusedAddress()),
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  let stderr = ''
  let stdout = ''
  child.stderr.on('data', (chunk) => { stderr += chunk })
  child.stdout.on('data', (chunk) => { stdout += chunk })
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)))

  for (let i = 0; i < 200 && !existsSync(socketPath); i++) {
    if (child.exitCode !== null) break
    await sleep(50)
  }
  if (!existsSync(socketPath)) {
    child.kill('SIGKILL')
    throw new Error(`host did not start: ${stderr}`)
  }
  let socket
  let waiting = []
  const connect = async () => {
    const next = net.createConnection(socketPath)
    await new Promise((resolve, reject) => { next.once('connect', resolve); next.once('error', reject) })
    next.setEncoding('utf8')
    let buffer = ''
    const pending = []
    next.on('data', (chunk) => {
      buffer += chunk
      let newline
      while ((newline = buffer.indexOf('\n')) >= 0) {
        const line = buffer.slice(0, newline)
        buffer = buffer.slice(newline + 1)
        pending.shift()?.(JSON.parse(line))
      }
    })
    // A process that goes away (or replaces itself) answers nothing more.
    next.on('close', () => { for (const resolve of pending.splice(0)) resolve({ ok: false, error: 'the probe connection closed' }) })
    next.on('error', () => {})
    socket = next
    waiting = pending
  }
  await connect()
  // Requests are answered in order on one connection.
  let queue = Promise.resolve()
  const request = (message) => {
    const reply = queue.then(() => new Promise((resolve) => {
      if (socket.destroyed) return resolve({ ok: false, error: 'the probe connection closed' })
      waiting.push(resolve)
      socket.write(JSON.stringify(message) + '\n')
    }))
    queue = reply.catch(() => {})
    return reply.then((answer) => {
      if (!answer.ok) throw new Error(answer.error)
      return answer.value
    })
  }

  const host = {
    child,
    get stderr() { return stderr },
    get stdout() { return stdout },
    /**
     * Runs `script` as the body of an async function in the window's page.
     * The host gives up on it after `timeoutMs`, so a page that goes away
     * under a script fails the test instead of hanging it.
     */
    eval: (script, window = 'main', { timeoutMs = 60000 } = {}) => request({ op: 'eval', window, script, timeoutMs }),
    windows: () => request({ op: 'windows' }),
    snapshot: (file, window = 'main') => request({ op: 'snapshot', window, path: file }),
    /** As the user's close button: a close request, then the window's end. */
    close: (window) => request({ op: 'close', window }),
    minimize: (window) => request({ op: 'minimize', window }),
    /** A key press and release delivered to the window, e.g. 'Escape'. */
    key: (window, key) => request({ op: 'key', window, key }),
    /** Polls the window list until `check(windows)` is truthy. */
    async waitForWindows(check, what, { timeoutMs = 15000 } = {}) {
      const deadline = Date.now() + timeoutMs
      let windows
      while (Date.now() < deadline) {
        windows = await host.windows()
        if (check(windows)) return windows
        await sleep(100)
      }
      throw new Error(`timed out waiting for ${what}: ${JSON.stringify(windows)}\nhost stderr: ${stderr.slice(-2000)}`)
    },
    /** Polls `script` until it returns a truthy value. */
    async waitFor(script, { window = 'main', timeoutMs = 15000 } = {}) {
      const deadline = Date.now() + timeoutMs
      let last
      while (Date.now() < deadline) {
        try {
          last = await host.eval(script, window, { timeoutMs: Math.max(1000, Math.min(10000, deadline - Date.now())) })
          if (last) return last
        } catch (error) { last = error }
        await sleep(100)
      }
      // Say where the page was, so a failure in CI can be read without a rerun.
      let page = '(page did not answer)'
      try {
        page = JSON.stringify(await host.eval(
          `return { href: location.href, text: document.body?.innerText.slice(0, 400) }`, window, { timeoutMs: 5000 }))
      } catch {}
      throw new Error(`timed out waiting for ${script}: ${last}\npage: ${page}\nhost stderr: ${stderr.slice(-2000)}`)
    },
    /**
     * After the process has replaced itself with another program (a
     * self-update's restart), connects to the probe the new program opens at
     * the same path and waits for its main page.
     */
    async reconnect({ timeoutMs = 60000 } = {}) {
      socket.destroy()
      const deadline = Date.now() + timeoutMs
      for (;;) {
        if (child.exitCode !== null) throw new Error(`the host ended instead of restarting: ${stderr.slice(-2000)}`)
        try {
          await connect()
          await host.eval("return document.readyState === 'complete' && !!window.__ORLAVEX_INTERNALS__", 'main', { timeoutMs: 5000 })
          break
        } catch (error) {
          socket?.destroy()
          if (Date.now() > deadline) throw new Error(`the restarted host's probe did not answer: ${error.message}\n${stderr.slice(-2000)}`)
          await sleep(200)
        }
      }
      await host.waitFor("return document.readyState === 'complete' && !!window.__ORLAVEX_INTERNALS__", { timeoutMs })
    },
    async stop() {
      socket.destroy()
      if (child.exitCode === null) child.kill('SIGTERM')
      const code = await exited
      rmSync(socketDir, { recursive: true, force: true })
      return code
    },
    exited,
  }
  await host.waitFor("return document.readyState === 'complete' && !!window.__ORLAVEX_INTERNALS__")
  return host
}

/** Runs the host to its end without a probe, e.g. to see a start-up failure. */
export function runHostToExit({ dataHome, timeoutMs = 20000 }) {
  const binary = process.env.ORLAVEX_HOST_BINARY
  return new Promise((resolve, reject) => {
    const child = spawn(binary, [], { env: { ...process.env, XDG_DATA_HOME: dataHome }, stdio: ['ignore', 'pipe', 'pipe'] })
    let stderr = ''
    child.stderr.on('data', (chunk) => { stderr += chunk })
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error('host did not exit')) }, timeoutMs)
    child.on('exit', (code) => { clearTimeout(timer); resolve({ code, stderr }) })
  })
}
