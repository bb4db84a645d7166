// A private PostgreSQL server for tests: initdb in a temporary folder, loopback
// only, a free port, trust authentication for one user; restart() stops it
// and starts it again on the same data and port, stop() ends it and removes
// the folder; createDatabase(name) makes an empty database beside the
// maintenance one and answers its URL. initdb refuses to run as root, so under root the server runs as
// the unprivileged user "nobody", which owns the temporary folder.
import { execFile, execFileSync } from 'node:child_process'
import { chownSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs'
import { freePort } from './support.mjs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { promisify } from 'node:util'

// The newest installed server's programs (Debian keeps them per major version).
function binDir() {
  const root = '/usr/lib/postgresql'
  const versions = existsSync(root) ? readdirSync(root).filter((v) => existsSync(path.join(root, v, 'bin', 'initdb'))) : []
  if (!versions.length) throw new Error('PostgreSQL is not installed (the postgresql package, see scripts/packages-debian.txt)')
  versions.sort((a, b) => Number(b) - Number(a))
  return path.join(root, versions[0], 'bin')
}

export async function startPostgres() {
  const bin = binDir()
  const dir = mkdtempSync(path.join(tmpdir(), 'orlavex-postgres-'))
  const asRoot = process.getuid?.() === 0
  const command = (program, args) =>
    asRoot ? ['runuser', ['-u', 'nobody', '--', path.join(bin, program), ...args]] : [path.join(bin, program), args]
  const run = (program, args) => execFileSync(...command(program, args), { stdio: ['ignore', 'pipe', 'pipe'], cwd: dir, timeout: 60000 })
  const runAsync = (program, args) => promisify(execFile)(...command(program, args), { cwd: dir, timeout: 60000 })
  if (asRoot) {
    const uid = Number(execFileSync('id', ['-u', 'nobody']).toString())
    const gid = Number(execFileSync('id', ['-g', 'nobody']).toString())
    chownSync(dir, uid, gid)
  }
  const data = path.join(dir, 'data')
  const log = path.join(dir, 'server.log')
  const port = await freePort()
  // Durability settings stay at their defaults: the restart test relies on what a commit promises.
  const options = `-c listen_addresses=127.0.0.1 -p ${port} -k ${dir} -c max_connections=200 -c shared_buffers=16MB`
  const start = () => run('pg_ctl', ['-D', data, '-l', log, '-o', options, '-w', '-t', '60', 'start'])
  const halt = (mode) => run('pg_ctl', ['-D', data, '-m', mode, '-w', '-t', '60', 'stop'])
  try {
    run('initdb', ['-D', data, '-U', 'orlavex', '--auth=trust', '--encoding=UTF8', '--locale=C', '--no-sync'])
    start()
  } catch (error) {
    const serverLog = existsSync(log) ? readFileSync(log, 'utf8') : ''
    rmSync(dir, { recursive: true, force: true })
    throw new Error(`PostgreSQL did not start: ${error.stderr ?? error.message}\n${serverLog}`)
  }
  let running = true
  return {
    port,
    // The maintenance database; tests make their own databases beside it.
    url: `postgresql://orlavex@127.0.0.1:${port}/postgres`,
    // A fresh, empty database for one test case or one benchmark set-up.
    async createDatabase(name) {
      await promisify(execFile)(path.join(bin, 'createdb'), ['-h', '127.0.0.1', '-p', String(port), '-U', 'orlavex', name],
        { timeout: 60000 })
      return `postgresql://orlavex@127.0.0.1:${port}/${name}`
    },
    // Stops the server (fast: open connections are cut, as a restart by an
    // administrator does) and starts it again, without blocking the caller's
    // other work meanwhile.
    async restart() {
      await runAsync('pg_ctl', ['-D', data, '-m', 'fast', '-w', '-t', '60', 'stop'])
      await runAsync('pg_ctl', ['-D', data, '-l', log, '-o', options, '-w', '-t', '60', 'start'])
    },
    stop() {
      if (running) {
        running = false
        try {
          halt('immediate')
        } catch {
          // Already gone.
        }
      }
      rmSync(dir, { recursive: true, force: true })
    },
  }
}
