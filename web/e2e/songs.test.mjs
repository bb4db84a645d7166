// Songs in Chromium against the companion server serving the fixture song
// pack from tests/fixtures/song-pack: install a language pack from Settings,
// load one of its songs into the presenter and see its first section, then
// load it again with the pack addresses cut off (served from the cache).
// Needs build/server/orlavex-server.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { appContext, builtFrontEnd, launchChromium, registerAccount, signIn } from './support/app.mjs'
import { startServer } from './support/server.mjs'

const packFolder = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../tests/fixtures/song-pack')

let server
let browser

before(async () => {
  server = await startServer({ webRoot: await builtFrontEnd(), extraArgs: ['--song-packs', packFolder] })
  browser = await launchChromium()
})

after(async () => {
  await browser?.close()
  await server?.stop()
})

describe('songs', () => {
  it('installs a language pack, projects one of its songs, and projects it again with the pack out of reach', async () => {
    const context = await appContext(browser, server.baseUrl, { viewport: { width: 1366, height: 860 } })
    const page = await context.newPage()
    const problems = []
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`))
    page.on('console', (message) => {
      // The pack requests this test cuts off are reported by the browser, naming the address only in the location.
      const cutOff = message.text().includes('song-packs') || (message.location()?.url ?? '').includes('/song-packs/')
      if (message.type() === 'error' && !cutOff) problems.push(`console: ${message.text()}`)
    })
    await signIn(page, server.baseUrl, await registerAccount(server.baseUrl), '/settings')
    await page.getByRole('button', { name: /Songs & media/ }).first().click()
    const malayalam = page.locator('[data-pack="Malayalam"]')
    await malayalam.getByRole('button', { name: 'Download' }).click()
    await malayalam.getByRole('button', { name: 'Remove pack' }).waitFor()
    // The file whose name does not follow the pattern and the other languages' songs are not listed.
    assert.deepEqual(await malayalam.locator('.pack-card__song-title').allTextContents(), ['Yesu Nallavan', 'Sthuthi Sthuthi'])

    await page.goto(`${server.baseUrl}/#/presenter`)
    await page.getByRole('tab', { name: 'Songs' }).click()
    const row = page.locator('[data-song-id="lang-malayalam-101"]')
    assert.match(await row.textContent(), /യേശു നല്ലവൻ.*tap to load/)
    await row.click()
    await page.locator('[data-presenter-preview] [data-slide-ref="song.lang-malayalam-101.0"]').waitFor()
    // Only the Malayalam lines reach the screen; the transliterations stay behind.
    assert.equal(
      await page.locator('[data-presenter-preview] [data-presenter-slide-text]').textContent(),
      'യേശു നല്ലവൻ അവൻ വല്ലഭൻ\nഅവൻ സ്നേഹം എന്നും മാറാത്തത്',
    )
    assert.equal(await page.locator('[data-presenter-position]').textContent(), '1 / 3')
    assert.match(await row.textContent(), /3 slides/)

    // Another day, without the pack repository: the song comes from the cache.
    await page.route('**/song-packs/**', (route) => route.abort())
    await page.reload()
    await page.getByRole('tab', { name: 'Songs' }).click()
    await page.getByRole('searchbox', { name: 'Search songs' }).fill('yesu')
    await page.locator('[data-song-id="lang-malayalam-101"]').click()
    await page.getByText('Yesu Nallavan ready to present').waitFor()
    await page.locator('[data-presenter-preview] [data-slide-ref="song.lang-malayalam-101.0"]').waitFor()

    // A pack song never fetched cannot load without the repository, and says so.
    await page.getByRole('searchbox', { name: 'Search songs' }).fill('sthuthi')
    await page.locator('[data-song-id="lang-malayalam-345"]').click()
    await page.getByText('Check your connection and try again.').waitFor()
    assert.deepEqual(problems, [])
    await context.close()
  })

  it('finds Amazing Grace, steps through it, and shows an edit of a hymn on screen at once', async () => {
    const context = await appContext(browser, server.baseUrl, { viewport: { width: 1366, height: 860 } })
    const page = await context.newPage()
    await signIn(page, server.baseUrl, await registerAccount(server.baseUrl), '/presenter')
    await page.getByRole('tab', { name: 'Songs' }).click()
    await page.getByRole('searchbox', { name: 'Search songs' }).fill('amazing')
    await page.locator('[data-song-id="amazing-grace"]').click()
    await page.getByRole('button', { name: 'Next', exact: true }).click()
    await page.locator('[data-presenter-preview] [data-slide-ref="song.amazing-grace.1"]').waitFor()

    await page.getByRole('button', { name: 'Edit Amazing Grace' }).click()
    const lyrics = page.getByRole('textbox', { name: 'Section 2 lyrics' })
    await lyrics.fill("'Twas grace that taught my heart to fear,\nAnd grace my fears relieved.")
    await page.getByRole('button', { name: 'Save changes' }).click()
    await page.getByText('Amazing Grace has been updated.').waitFor()
    await page.waitForFunction(() =>
      document.querySelector('[data-presenter-preview] [data-presenter-slide-text]')?.textContent?.endsWith('fears relieved.'),
    )
    assert.equal(await page.locator('[data-presenter-position]').textContent(), '2 / 5')
    await context.close()
  })
})
