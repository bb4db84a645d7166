// What the several-process tests share: a free loopback port for the private
// servers they start (Redis, PostgreSQL, nginx, the server itself) and a JSON
// call to one server process.
import { createServer } from 'node:net'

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
export async function api(server, method, pathName, token, body) {
  const response = await fetch(server.baseUrl + pathName, {
    method,
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  const text = await response.text()
  return { status: response.status, body: text ? JSON.parse(text) : null }
}
