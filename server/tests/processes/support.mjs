// What the several-process tests share: a free loopback port for the private
// servers they start (Redis, PostgreSQL, nginx, the server itself) and a JSON
// call to one server process.
import { createServer } from 'node:net'
import { api as restCall } from '../../../web/e2e/support/server.mjs'

/** A loopback port the kernel has just handed out. */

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

/** One REST call to a server process: its status and its parsed JSON body (null when empty). */
export const api = (server, method, pathName, token, body) => restCall(server.baseUrl, method, pathName, token, body)
