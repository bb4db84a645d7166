// Starts the companion server for end-to-end tests.
//
//   const server = await startServer({ webRoot })  // webRoot optional
//   server.baseUrl   // e.g. http://127.0.0.1:41234
//   server.dataDir   // its fresh temporary data directory (verses can be added to orlavex-server.db)
//   await server.stop()
//
// The binary is build/server/orlavex-server under the repository root, or
// $ORLAVEX_BUILD_DIR/server/orlavex-server. Each call gets a free port on
// 127.0.0.1 and a new data directory, removed again by stop().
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

export async function startServer({ webRoot = '', extraArgs = [] } = {}) {
  const binary = serverBinary()
  if (!existsSync(binary)) throw new Error(`${binary} is missing; build the orlavex-server target first`)
  const dataDir = mkdtempSync(path.join(tmpdir(), 'orlavex-server-e2e-'))
  const child = spawn(
    binary,
    ['--listen', '127.0.0.1:0', '--data-dir', dataDir, '--web-root', webRoot, ...extraArgs],
    { stdio: ['ignore', 'pipe', 'pipe'] },
  )
  let stderr = ''
  child.stderr.on('data', (chunk) => { stderr += chunk })

  const baseUrl = await new Promise((resolve, reject) => {
    let stdout = ''
    const timer = setTimeout(() => reject(new Error(`server did not start in time: ${stderr}`)), 15000)
    child.stdout.on('data', (chunk) => {
      stdout += chunk
      const match = /listening on (http:\/\/\S+)/.exec(stdout)
      if (match) {
        clearTimeout(timer)
        resolve(match[1])
      }
    })
    child.once('exit', (code) => {
      clearTimeout(timer)
      reject(new Error(`server exited with ${code}: ${stderr}`))
    })
  })

  return {
    baseUrl,
    dataDir,
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((resolve) => child.once('exit', resolve))
        child.kill('SIGTERM')
        await exited
      }
      rmSync(dataDir, { recursive: true, force: true })
    },
  }
}
