#!/usr/bin/env node
// Administration benchmark on a server with 100,000 accounts:
//   1. a search by a fragment of an e-mail address;
//   2. a page change (Next) in the unfiltered list.
// For each: the bare SQL behind the page (its count and its rows, timed in
// process by bench_admin_db), the server's answer over HTTP, and the time
// until the users table is painted in Chromium, for the app and for a bare
// page of the same origin that fetches the same endpoint and writes the same
// rows with plain DOM calls. The search figures in the browser include the
// 300 ms typing pause, which the bare page keeps too. Printed as ratios.
// Usage: node bench/admin/run.mjs [samples] [accounts]   (see run.sh)
import { execFileSync } from 'node:child_process'
import path from 'node:path'
import { fileURLToPath } from 'node:url'

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..')
const buildDir = process.env.ORLAVEX_BUILD_DIR ?? path.join(root, 'build')
const { builtFrontEnd, launchChromium, openAppPage, registerAccount, signIn } = await import(path.join(root, 'web/e2e/support/app.mjs'))
const { startServer } = await import(path.join(root, 'web/e2e/support/server.mjs'))

const samples = Number(process.argv[2] ?? 15)
const accounts = Number(process.argv[3] ?? 100000)
const FRAGMENT = 'r004217@par' // one account: member004217@parish217...
const PAGE = 2
const dbTool = path.join(buildDir, 'bench', 'admin', 'bench_admin_db')
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)]
const fmt = (ms) => `${ms.toFixed(2)} ms`

const ADMIN = { email: 'bench-admin@example.org', password: 'Passw0rd!bench', displayName: 'Bench Admin' }
const webRoot = await builtFrontEnd()
const server = await startServer({ webRoot, adminEmail: ADMIN.email })
const db = path.join(server.dataDir, 'orlavex-server.db')
let browser
try {
  const admin = await registerAccount(server.baseUrl, ADMIN)
  let started = performance.now()
  execFileSync(dbTool, ['seed', db, String(accounts)])
  console.log(`seeded ${accounts} accounts in ${((performance.now() - started) / 1000).toFixed(1)} s`)

  const bare = (search, page) => Number(execFileSync(dbTool, ['time', db, search, String(page), String(samples)]).toString())
  async function serverTime(query) {
    const times = []
    for (let i = 0; i < samples; i++) {
      const t0 = performance.now()
      const response = await fetch(`${server.baseUrl}/api/admin/users?${query}`, { headers: { Authorization: `Bearer ${admin.token}` } })
      await response.json()
      times.push(performance.now() - t0)
    }
    return median(times)
  }
  const searchQuery = `page=1&pageSize=25&search=${encodeURIComponent(FRAGMENT)}`
  const pageQuery = `page=${PAGE}&pageSize=25`
  const figures = {
    search: { sql: bare(FRAGMENT, 1), server: await serverTime(searchQuery) },
    page: { sql: bare('', PAGE), server: await serverTime(pageQuery) },
  }

  browser = await launchChromium()
  const { page } = await openAppPage(browser, server.baseUrl, { viewport: { width: 1280, height: 900 } })
  await signIn(page, server.baseUrl, ADMIN, '/admin')
  await page.getByRole('tab', { name: /Users/ }).click()
  await page.locator('.admin-table__row').first().waitFor()
  const paintedHelper = `window.__whenPainted = (check) => new Promise((resolve) => {
      const done = () => requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0))
      if (check()) return done()
      const observer = new MutationObserver(() => { if (check()) { observer.disconnect(); done() } })
      observer.observe(document.body, { childList: true, subtree: true, characterData: true })
    })`
  await page.evaluate(paintedHelper)

  // The app: type the fragment (one input event) until its one row is painted; clear it again.
  async function appSearch() {
    const times = []
    for (let i = 0; i < samples; i++) {
      times.push(await page.evaluate(async (fragment) => {
        const input = document.querySelector('.admin-search__input')
        const rows = () => document.querySelectorAll('.admin-table__row')
        const t0 = performance.now()
        input.value = fragment
        input.dispatchEvent(new Event('input'))
        const t1 = await window.__whenPainted(() => rows().length === 1 && rows()[0].textContent.includes('member004217'))
        input.value = ''
        input.dispatchEvent(new Event('input'))
        await window.__whenPainted(() => rows().length === 25)
        return t1 - t0
      }, FRAGMENT))
    }
    return median(times)
  }
  async function appPage() {
    const times = []
    for (let i = 0; i < samples; i++) {
      times.push(await page.evaluate(async (pageNo) => {
        const buttons = () => [...document.querySelectorAll('.admin-pager button')]
        const summary = () => document.querySelector('[data-testid="page-summary"]')?.textContent ?? ''
        const t0 = performance.now()
        buttons().find((b) => b.textContent.trim() === 'Next').click()
        const t1 = await window.__whenPainted(() => summary().startsWith(`Showing ${(pageNo - 1) * 25 + 1}–`) && document.querySelectorAll('.admin-table__row').length === 25)
        buttons().find((b) => b.textContent.trim() === 'Prev').click()
        await window.__whenPainted(() => summary().startsWith('Showing 1–') && document.querySelectorAll('.admin-table__row').length === 25)
        return t1 - t0
      }, PAGE))
    }
    return median(times)
  }
  figures.search.app = await appSearch()
  figures.page.app = await appPage()

  // The bare page: same origin, same endpoint and token, rows written with plain DOM calls.
  const token = await page.evaluate(async (creds) => {
    const r = await fetch('/api/auth/login', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(creds) })
    return (await r.json()).accessToken
  }, { email: ADMIN.email, password: ADMIN.password })
  await page.goto(`${server.baseUrl}/bench-bare-admin`) // any page of the origin; the body is replaced
  await page.setContent('<table><tbody id="rows"></tbody></table>')
  await page.evaluate(paintedHelper)
  async function bareFigure(query, pause) {
    const times = []
    for (let i = 0; i < samples; i++) {
      times.push(await page.evaluate(async ({ query, pause, token }) => {
        const body = document.getElementById('rows')
        body.textContent = ''
        const t0 = performance.now()
        await new Promise((resolve) => setTimeout(resolve, pause))
        const answer = await (await fetch(`/api/admin/users?${query}`, { headers: { Authorization: `Bearer ${token}` } })).json()
        for (const u of answer.users) {
          const tr = document.createElement('tr')
          for (const text of [u.displayName + ' ' + u.email, u.role, u.createdAt, u.lastLoginAt ?? '—', u.isActive ? 'Active' : 'Inactive']) {
            const td = document.createElement('td')
            td.textContent = text
            tr.append(td)
          }
          body.append(tr)
        }
        return (await window.__whenPainted(() => body.children.length === answer.users.length)) - t0
      }, { query, pause, token }))
    }
    return median(times)
  }
  figures.search.barePage = await bareFigure(searchQuery, 300)
  figures.page.barePage = await bareFigure(pageQuery, 0)

  console.log(`\n${accounts} accounts, ${samples} samples each (medians)`)
  for (const [name, f] of Object.entries(figures)) {
    const label = name === 'search' ? `search "${FRAGMENT}"` : `page change to page ${PAGE}`
    console.log(`\n${label}`)
    console.log(`  bare SQL (count + page)      ${fmt(f.sql)}`)
    console.log(`  server over HTTP             ${fmt(f.server)}   ratio to bare SQL ${(f.server / f.sql).toFixed(2)}`)
    console.log(`  bare page, table painted     ${fmt(f.barePage)}`)
    console.log(`  app, table painted           ${fmt(f.app)}   ratio to bare page ${(f.app / f.barePage).toFixed(2)}`)
  }
} finally {
  await browser?.close()
  await server.stop()
}
