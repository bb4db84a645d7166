// A private nginx for tests and benchmarks: the deployment example
// server/deploy/nginx-orlavex.conf as shipped, with its upstream processes and
// listening port replaced, run in a temporary folder on loopback; stop() ends
// it and removes the folder.
import { spawn } from 'node:child_process'
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { freePort } from './support.mjs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'

const siteFile = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../deploy/nginx-orlavex.conf')

// upstreams: base addresses of the server processes, e.g. ['http://127.0.0.1:40001', ...].
export async function startNginx(upstreams) {
  const dir = mkdtempSync(path.join(tmpdir(), 'orlavex-nginx-'))
  const port = await freePort()
  const shipped = readFileSync(siteFile, 'utf8')
  const servers = upstreams.map((url) => `    server ${new URL(url).host};`).join('\n')
  const site = shipped
    .replace(/^(\s*server\s+127\.0\.0\.1:\d+;\n)+/m, `${servers}\n`)
    .replace(/^(\s*)listen\s+80;/m, `$1listen 127.0.0.1:${port};`)
  if (!site.includes(servers) || !site.includes(`listen 127.0.0.1:${port};`))
    throw new Error(`${siteFile} no longer has the upstream and listen lines this helper replaces`)
  writeFileSync(path.join(dir, 'site.conf'), site)
  const temp = (name) => `${name}_temp_path ${path.join(dir, name)};`
  writeFileSync(path.join(dir, 'nginx.conf'), [
    'worker_processes 1;',
    `pid ${path.join(dir, 'nginx.pid')};`,
    `error_log ${path.join(dir, 'error.log')} warn;`,
    'events { worker_connections 4096; }',
    'http {',
    '  access_log off;',
    `  ${temp('client_body')} ${temp('proxy')} ${temp('fastcgi')} ${temp('uwsgi')} ${temp('scgi')}`,
    `  include ${path.join(dir, 'site.conf')};`,
    '}',
    '',
  ].join('\n'))
  // Debian puts nginx in /usr/sbin, which is not on every user's PATH.
  const binary = existsSync('/usr/sbin/nginx') ? '/usr/sbin/nginx' : 'nginx'
  const child = spawn(binary, ['-p', dir, '-c', path.join(dir, 'nginx.conf'), '-e', path.join(dir, 'error.log'), '-g', 'daemon off;'],
    { stdio: ['ignore', 'pipe', 'pipe'] })
  let output = ''
  child.stdout.on('data', (chunk) => { output += chunk })
  child.stderr.on('data', (chunk) => { output += chunk })
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      const exited = new Promise((resolve) => child.once('exit', resolve))
      child.kill('SIGTERM')
      await exited
    }
    rmSync(dir, { recursive: true, force: true })
  }
  try {
    // Ready once the port answers.
    const started = Date.now()
    for (;;) {
      if (child.exitCode !== null) throw new Error(`nginx exited with ${child.exitCode}: ${output}${readErrorLog(dir)}`)
      try {
        await fetch(`http://127.0.0.1:${port}/`)
        break
      } catch {
        if (Date.now() - started > 10000) throw new Error(`nginx did not start: ${output}${readErrorLog(dir)}`)
        await new Promise((resolve) => setTimeout(resolve, 50))
      }
    }
  } catch (error) {
    await stop()
    throw error
  }
  return { baseUrl: `http://127.0.0.1:${port}`, stop }
}

function readErrorLog(dir) {
  try {
    return readFileSync(path.join(dir, 'error.log'), 'utf8')
  } catch {
    return ''
  }
}
