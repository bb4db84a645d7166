// Starts the companion server for end-to-end tests.
//
//   const server = await startServer({ webRoot, extraArgs, bibleDb, listen, adminEmail, allowedOrigins })  // every option optional
//   server.baseUrl   // e.g. http://127.0.0.1:41234
//   server.dataDir   // its fresh temporary data directory (verses can be added to orlavex-server.db
//                    // when no bibleDb is given)
//   await server.stop()
//
// webRoot: the built front end to serve at / (--web); none by default.
// bibleDb: a database file whose verses table the Bible importer fills (--bible-db).
// listen: HOST:PORT (--listen); by default a free port on 127.0.0.1.
// adminEmail: the account that administers the server (--admin-email); none by default.
// allowedOrigins: browser origins allowed to call with credentials (--allowed-origin each); the
// desktop app calls from orlavex://localhost. The server's own pages need none.
// extraArgs: further command-line options, e.g. ['--threads', '2'].
// dataDir: an existing data directory to use instead of a fresh one; stop() leaves it in place, so a
// test can stop the server and start it again on the same data (remove it yourself afterwards).
//
// The binary is build/server/orlavex-server under the repository root, or
// $ORLAVEX_BUILD_DIR/server/orlavex-server. Each call gets a new data
// directory, removed again by stop().
import { spawn } from 'node:child_process'
import { existsSync, mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..')

export function serverBinary() {
  const buildDir = process.env.ORLAVEX_BUILD_DIR ?? path.join(repoRoot, 'build')
  return path.join(buildDir, 'server', 'orlavex-server')
}

export async function startServer({ webRoot = '', extraArgs = [], bibleDb = '', listen = '127.0.0.1:0', adminEmail = '', allowedOrigins = [], dataDir: givenDataDir = '' } = {}) {
  const binary = serverBinary()
  if (!existsSync(binary)) throw new Error(`${binary} is missing; build the orlavex-server target first`)
  const dataDir = givenDataDir || mkdtempSync(path.join(tmpdir(), 'orlavex-server-e2e-'))
  const removeData = () => givenDataDir || rmSync(dataDir, { recursive: true, force: true })
  const args = ['--listen', listen, '--data', dataDir]
  if (bibleDb) args.push('--bible-db', bibleDb)
  if (webRoot) args.push('--web', webRoot)
  if (adminEmail) args.push('--admin-email', adminEmail)
  for (const origin of allowedOrigins) args.push('--allowed-origin', origin)
  const child = spawn(binary, [...args, ...extraArgs], { stdio: ['ignore', 'pipe', 'pipe'] })
  let stderr = ''
  child.stderr.on('data', (chunk) => { stderr += chunk })

  let baseUrl
  try {
    baseUrl = await new Promise((resolve, reject) => {
      let stdout = ''
      let firstLineRead = false
      const timer = setTimeout(() => reject(new Error(`server did not start in time: ${stderr}`)), 15000)
      child.stdout.on('data', (chunk) => {
        if (firstLineRead) return
        stdout += chunk
        const end = stdout.indexOf('\n')
        if (end < 0) return
        firstLineRead = true
        clearTimeout(timer)
        // The server's only output line, printed once it accepts connections.
        const match = /^listening on (http:\/\/\S+)$/.exec(stdout.slice(0, end))
        if (match) resolve(match[1])
        else reject(new Error(`unexpected first line from the server: ${stdout.slice(0, end)}`))
      })
      child.once('exit', (code) => {
        clearTimeout(timer)
        reject(new Error(`server exited with ${code}: ${stderr}`))
      })
    })
  } catch (error) {
    if (child.exitCode === null) child.kill('SIGTERM')
    removeData()
    throw error
  }

  return {
    baseUrl,
    dataDir,
    // How the process ended, if it has, and what it wrote to stderr: for a test's failure message.
    get exit() {
      return child.exitCode === null && child.signalCode === null ? null : { code: child.exitCode, signal: child.signalCode, stderr }
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        const exited = new Promise((resolve) => child.once('exit', resolve))
        child.kill('SIGTERM')
        await exited
      }
      removeData()
    },
  }
}

/** One REST call to a server at `baseUrl`: its status and its parsed JSON body (null when empty). */
export async function api(baseUrl, method, pathName, token, body) {
  const response = await fetch(baseUrl + pathName, {
    method,
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  const text = await response.text()
  return { status: response.status, body: text ? JSON.parse(text) : null }
}
