// Runs a program (the server's test suites) with a private PostgreSQL server
// named in ORLAVEX_TEST_POSTGRES_URL, then stops the server; exits with the
// program's status. Usage: node with_postgres.mjs PROGRAM [ARGS...]
import { spawn } from 'node:child_process'
import { startPostgres } from './postgres.mjs'

const [program, ...args] = process.argv.slice(2)
if (!program) {
  console.error('usage: node with_postgres.mjs PROGRAM [ARGS...]')
  process.exit(2)
}
const postgres = await startPostgres()
let status = 1
try {
  const child = spawn(program, args, { stdio: 'inherit', env: { ...process.env, ORLAVEX_TEST_POSTGRES_URL: postgres.url } })
  status = await new Promise((resolve) => {
    child.once('error', (error) => { console.error(error.message); resolve(1) })
    child.once('exit', (code, signal) => resolve(signal ? 1 : code))
  })
} finally {
  postgres.stop()
}
process.exit(status)
