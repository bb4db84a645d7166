// The built front end starting in Chromium under the native host's content
// policy: no inline scripts, fonts and styles from the app itself. Serves the
// build with a tiny static server; no companion server is needed.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { builtFrontEnd, launchChromium, serveStatic } from './support/app.mjs'

const CSP = [
  "default-src 'self'",
  "script-src 'self'",
  "style-src 'self' 'unsafe-inline'",
  "img-src 'self' data: blob: https:",
  "font-src 'self' data:",
  "connect-src 'self' http://localhost:* http://127.0.0.1:* ws://localhost:* ws://127.0.0.1:*",
].join('; ')

let statics
let origin
let browser

before(async () => {
  statics = await serveStatic(await builtFrontEnd(), { 'Content-Security-Policy': CSP })
  origin = statics.origin
  browser = await launchChromium()
})

after(async () => {
  await browser?.close()
  await statics?.close()
})

/** Opens a fresh page that records errors and policy violations. */
async function openPage({ colorScheme = 'light', init } = {}) {
  const context = await browser.newContext({ colorScheme, viewport: { width: 1100, height: 760 } })
  const page = await context.newPage()
  const problems = []
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`))
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`)
  })
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (event) => {
      console.error(`policy violation: ${event.violatedDirective} ${event.blockedURI}`)
    })
  })
  if (init) await page.addInitScript(init)
  return { page, context, problems }
}

describe('boot in a browser', () => {
  it('routes the start address to the sign-in screen with fonts and the light theme', async () => {
    const { page, context, problems } = await openPage()
    await page.goto(`${origin}/`)
    await page.getByRole('heading', { name: 'Welcome back to Orlavex' }).waitFor()
    assert.equal(new URL(page.url()).hash, '#/login?redirect=/')
    assert.equal(await page.title(), 'Orlavex')
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), false)
    const fontsReady = await page.evaluate(async () => {
      await document.fonts.ready
      return document.fonts.check('600 14px Inter') && [...document.fonts].some((f) => f.family.includes('Inter') && f.status === 'loaded')
    })
    assert.ok(fontsReady, 'Inter did not load')
    assert.deepEqual(problems, [])
    await context.close()
  })

  it('shows pictures from blob: addresses and runs no script or request from one', async () => {
    const { page, context, problems } = await openPage()
    await page.goto(`${origin}/#/login`)
    await page.getByRole('heading', { name: 'Welcome back to Orlavex' }).waitFor()
    const result = await page.evaluate(async () => {
      // A 1×1 PNG, as the presenter display turns a slide's picture into.
      const png = Uint8Array.from(atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII='), (c) => c.charCodeAt(0))
      const picture = URL.createObjectURL(new Blob([png], { type: 'image/png' }))
      const image = new Image()
      const loaded = await new Promise((resolve) => {
        image.onload = () => resolve(true)
        image.onerror = () => resolve(false)
        image.src = picture
      })
      const code = URL.createObjectURL(new Blob(['window.__ranFromBlob = true'], { type: 'text/javascript' }))
      const script = document.createElement('script')
      const scriptRefused = await new Promise((resolve) => {
        script.onload = () => resolve(false)
        script.onerror = () => resolve(true)
        script.src = code
        document.head.append(script)
      })
      const fetchRefused = await fetch(picture).then(() => false, () => true)
      return { loaded, scriptRefused, fetchRefused, ran: window.__ranFromBlob === true }
    })
    assert.deepEqual(result, { loaded: true, scriptRefused: true, fetchRefused: true, ran: false })
    // The only complaints are the refused script and request; none about the picture.
    assert.ok(problems.some((p) => p.includes('policy violation: script-src')), problems.join('\n'))
    assert.ok(problems.every((p) => p.includes('blob') && !p.includes('img-src')), problems.join('\n'))
    await context.close()
  })

  it('follows a dark system setting', async () => {
    const { page, context, problems } = await openPage({ colorScheme: 'dark' })
    await page.goto(`${origin}/#/login`)
    await page.getByRole('heading', { name: 'Welcome back to Orlavex' }).waitFor()
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), true)
    const background = await page.evaluate(() => getComputedStyle(document.querySelector('.login-view')).backgroundColor)
    assert.equal(background, 'rgb(15, 18, 24)')
    await page.emulateMedia({ colorScheme: 'light' })
    await page.waitForFunction(() => !document.documentElement.classList.contains('dark'))
    assert.deepEqual(problems, [])
    await context.close()
  })
})

describe('boot inside the native host', () => {
  // A stand-in for the host's injected bridge, recording the commands it gets.
  function fakeHost() {
    window.__calls = []
    window.__ORLAVEX_INTERNALS__ = {
      invoke: async (command, args) => {
        const rendered = () => document.getElementById('app')?.childElementCount ?? 0
        window.__calls.push([command, args, rendered()])
        // A slow credential store: nothing may be shown while it answers.
        if (command === 'get_stored_refresh_token') {
          await new Promise((resolve) => setTimeout(resolve, 200))
          window.__renderedWhenLoaded = rendered()
        }
        return null
      },
      listen: () => () => {},
      emit: async () => {},
    }
  }

  it('paints the first screen without waiting for the credential store, then reads it and moves an old copy there', async () => {
    const { page, context, problems } = await openPage({ init: fakeHost })
    // A refresh token left in local storage by an older release.
    await page.addInitScript(() => {
      if (sessionStorage.getItem('seeded')) return
      sessionStorage.setItem('seeded', '1')
      localStorage.setItem('orlavex:rt', 'old-refresh')
    })
    await page.goto(`${origin}/`)
    await page.getByRole('heading', { name: 'Welcome back to Orlavex' }).waitFor()
    // With no session, the keyring (which may take a second to start) is asked
    // only once the sign-in page is on screen.
    await page.waitForFunction(() => window.__calls.some(([command]) => command === 'set_stored_refresh_token'))
    const calls = await page.evaluate(() => window.__calls)
    assert.deepEqual(
      calls.map(([command, args]) => [command, args]),
      [
        ['get_stored_refresh_token', {}],
        ['set_stored_refresh_token', { token: 'old-refresh' }],
      ],
    )
    assert.ok(calls[0][2] > 0, 'the credential store was asked before anything was shown')
    assert.equal(await page.evaluate(() => localStorage.getItem('orlavex:rt')), null)
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('is-desktop')), true)
    assert.deepEqual(problems, [])
    await context.close()
  })

  it('never touches the credential store in the presenter window', async () => {
    const { page, context } = await openPage({ init: fakeHost })
    await page.goto(`${origin}/#/presenter-display`)
    await page.waitForFunction(() => document.documentElement.classList.contains('is-presenter-display'))
    await page.waitForTimeout(300)
    assert.deepEqual(await page.evaluate(() => window.__calls), [])
    await context.close()
  })
})
