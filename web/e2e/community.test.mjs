// The community feed in Chromium against the real companion server. One
// member shares a notation deck with everyone from the composer the
// editor's share link opens; another sees its first slide in the feed,
// reports it, and it stays gone after a refresh and a reload. A post with
// hostile text in every field (and a deck whose blocks try to load an
// address) stays inert: no script runs and no request leaves for another
// origin. Feed and composer are checked for contrast in light and dark; with
// ORLAVEX_SCREENSHOTS=<dir> they are also saved as pictures.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { createServer } from 'node:http'
import path from 'node:path'
import { appContext, builtFrontEnd, launchChromium, registerAccount, signIn } from './support/app.mjs'
import { lowContrastTexts } from './support/contrast.mjs'
import { startServer } from './support/server.mjs'

let server
let browser
let canary
const canaryHits = []

before(async () => {
  server = await startServer({ webRoot: await builtFrontEnd() })
  browser = await launchChromium()
  // Anything hostile text manages to fetch would land here.
  canary = createServer((req, res) => {
    canaryHits.push(req.url)
    res.writeHead(200, { 'Content-Type': 'image/png', 'Access-Control-Allow-Origin': '*' }).end()
  })
  await new Promise((resolve) => canary.listen(0, '127.0.0.1', resolve))
})

after(async () => {
  await browser?.close()
  await server?.stop()
  await new Promise((resolve) => canary?.close(resolve))
})

const canaryUrl = (name) => `http://127.0.0.1:${canary.address().port}/${name}`

const DECK_ID = 'deck-e2e-grace'
function notationDeck(firstText, background = { type: 'gradient', value: 'linear-gradient(135deg, #111827 0%, #1f2937 48%, #0f766e 100%)', textTone: 'light' }) {
  return {
    id: DECK_ID,
    title: 'Grace alone',
    createdAt: '2026-12-13T09:00:00.000Z',
    updatedAt: '2026-12-13T09:00:00.000Z',
    slides: [
      {
        source: 'notation', verseRef: 'notation-1', title: 'Opening', text: firstText, background,
        elements: [{ id: 'el-1', kind: 'text', x: 10, y: 30, width: 80, height: 20, fontSize: 74, color: '#ffffff', align: 'center', fontWeight: 'bold', text: firstText }],
      },
      {
        source: 'notation', verseRef: 'notation-2', title: 'Second', text: 'Second', background,
        elements: [],
      },
    ],
  }
}

async function openPage(colorScheme = 'light', decks = []) {
  const context = await appContext(browser, server.baseUrl, { viewport: { width: 1200, height: 900 }, colorScheme })
  await context.addInitScript((stored) => {
    if (stored.length > 0 && !localStorage.getItem('orlavex:notations:v1')) localStorage.setItem('orlavex:notations:v1', JSON.stringify(stored))
  }, decks)
  const page = await context.newPage()
  const problems = []
  const outside = []
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`))
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`)
  })
  page.on('request', (request) => {
    const url = request.url()
    if (!url.startsWith(`${server.baseUrl}/`) && !url.startsWith('data:') && !url.startsWith('blob:')) outside.push(url)
  })
  return { page, context, problems, outside }
}

const toast = (page, title) => page.locator('.o-toast').filter({ hasText: title }).waitFor()

async function shoot(page, name) {
  const dir = process.env.ORLAVEX_SCREENSHOTS
  if (dir) await page.screenshot({ path: path.join(dir, `${name}.png`) })
}

async function api(method, route, token, body) {
  const response = await fetch(`${server.baseUrl}${route}`, {
    method,
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  return { status: response.status, body: response.status === 204 ? null : await response.json() }
}

describe('community feed in a browser', () => {
  it('shares a deck publicly; another member sees its first slide, reports it, and it stays hidden', async () => {
    const ruth = await registerAccount(server.baseUrl, { displayName: 'Ruth Abbott' })
    const ben = await registerAccount(server.baseUrl, { displayName: 'Ben Carter' })

    // Ruth arrives from the notation editor's Share link.
    const author = await openPage('light', [notationDeck('Grace alone through faith')])
    await signIn(author.page, server.baseUrl, ruth, `/community?compose=notationDeck&deckId=${DECK_ID}`)
    const composer = author.page.getByRole('dialog', { name: 'New community post' })
    await composer.waitFor()
    assert.equal(new URL(author.page.url()).hash, '#/community')
    assert.equal(await composer.getByLabel('Title').inputValue(), 'Grace alone')
    assert.equal(await composer.getByLabel('Notation deck').inputValue(), DECK_ID)
    await composer.getByText('2 slides').waitFor()
    // Keyboard: the visibility cards are one radio group moved with the arrow keys.
    await composer.getByRole('radio', { name: /Only me/ }).focus()
    await author.page.keyboard.press('ArrowRight')
    assert.equal(await composer.getByRole('radio', { name: /Everyone/ }).getAttribute('aria-checked'), 'true')
    await composer.getByLabel('Tags').fill('sermon, ,sunday,')
    await shoot(author.page, 'composer-light')
    await composer.getByRole('button', { name: 'Share' }).click()
    await toast(author.page, 'Community post shared')
    await author.page.locator('[role="tab"][aria-selected="true"]', { hasText: 'Everyone' }).waitFor()
    await author.page.locator('.community-card', { hasText: 'Grace alone' }).waitFor()
    // A private post stays with its author.
    const privateReply = await api('POST', '/api/community', ruth.token, {
      kind: 'Post', visibility: 'Private', title: '', body: 'Only for Ruth', verseRef: null, tags: [], deck: null,
    })
    assert.equal(privateReply.status, 201)

    const reader = await openPage('light')
    await signIn(reader.page, server.baseUrl, ben, '/community')
    const card = reader.page.locator('.community-card', { hasText: 'Ruth Abbott' })
    await card.waitFor()
    await card.locator('.o-notation-canvas', { hasText: 'Grace alone through faith' }).waitFor()
    await card.getByText('2 slides').waitFor()
    assert.deepEqual(await card.locator('.community-card__tags li').allTextContents(), ['sermon', 'sunday'])
    assert.equal(await reader.page.getByText('Only for Ruth').count(), 0)
    assert.equal(await card.getByRole('button', { name: 'Edit' }).count(), 0)
    await card.getByRole('button', { name: 'Report' }).click()
    await toast(reader.page, 'Post reported')
    await card.waitFor({ state: 'detached' })
    await reader.page.getByText('No public posts yet').waitFor()
    const refreshed = reader.page.waitForResponse((r) => r.url().includes('/api/community?'))
    await reader.page.getByRole('button', { name: 'Refresh' }).click()
    await refreshed
    await reader.page.reload()
    await reader.page.getByText('No public posts yet').waitFor()
    assert.equal(await reader.page.locator('.community-card').count(), 0)

    // The author still sees it, and may delete it.
    await author.page.getByRole('button', { name: 'Refresh' }).click()
    const own = author.page.locator('.community-card', { hasText: 'Grace alone' })
    await own.getByRole('button', { name: 'Delete' }).click()
    const confirm = author.page.getByRole('dialog', { name: 'Delete community post?' })
    await confirm.getByRole('button', { name: 'Delete' }).click()
    await toast(author.page, 'Community post deleted')
    await own.waitFor({ state: 'detached' })

    for (const session of [author, reader]) {
      assert.deepEqual(session.problems, [])
      assert.deepEqual(session.outside, [])
      await session.context.close()
    }
  })

  it('keeps hostile text in every field inert: no script runs, no request leaves the app', async () => {
    const hostile = (name) =>
      `<img src="${canaryUrl(name)}" onerror="window.__pwned='${name}'"><script>window.__pwned='${name}-script'</script>` +
      `<style>@import url(${canaryUrl(`${name}-css`)});</style>{{ 7 * 7 }}`
    // Tags, titles and verse references are short fields.
    const short = (name) => `<img src=x onerror="window.__pwned='${name}'">{{ 7 * 7 }}`
    const mallory = await registerAccount(server.baseUrl, { displayName: `<img src=x onerror="window.__pwned='name'">` })
    const viewer = await registerAccount(server.baseUrl, { displayName: 'Vera Lane' })
    const deck = notationDeck(hostile('slide-text'))
    deck.title = short('deck-title')
    deck.slides[0].title = short('slide-title')
    deck.slides[0].elements[0].color = `red; background-image: url(${canaryUrl('colour')})`
    deck.slides[0].elements.push({
      id: 'el-2', kind: 'verse', x: 10, y: 60, width: 80, height: 20, fontSize: 40, color: '#fff', align: 'left', fontWeight: 'regular',
      reference: short('reference'), text: hostile('verse'), translation: short('translation'), showReference: true,
    })
    // The server refuses a public deck whose background could fetch anything.
    const refused = await api('POST', '/api/community', mallory.token, {
      kind: 'NotationDeck', visibility: 'Public', title: 'x', body: '', verseRef: null, tags: [],
      deck: notationDeck('x', { type: 'gradient', value: `linear-gradient(red, blue), url(${canaryUrl('background')})`, textTone: 'light' }),
    })
    assert.equal(refused.status, 400)
    assert.match(refused.body.description, /cannot include image or data URL/)
    for (const body of [
      { kind: 'NotationDeck', visibility: 'Public', title: short('title'), body: hostile('body'), verseRef: null, tags: [short('tag')], deck },
      { kind: 'FavouriteVerse', visibility: 'Public', title: short('t2'), body: hostile('reflection'), verseRef: short('verse-ref'), tags: [short('tag2')], deck: null },
    ]) {
      const created = await api('POST', '/api/community', mallory.token, body)
      assert.equal(created.status, 201, JSON.stringify(created.body))
    }

    for (const scheme of ['light', 'dark']) {
      const session = await openPage(scheme)
      await signIn(session.page, server.baseUrl, viewer, '/community')
      await session.page.locator('.community-card').nth(1).waitFor()
      await session.page.locator('.community-card .o-notation-canvas').waitFor()
      await session.page.waitForLoadState('networkidle')
      const text = await session.page.locator('.community-view__feed').innerText()
      for (const field of ['title', 'body', 'tag', 'reflection', 'verse-ref', 'slide-text', 'deck-title']) {
        assert.ok(text.includes(`window.__pwned='${field}'`), `${field} is shown as text`)
      }
      assert.ok(text.includes('{{ 7 * 7 }}'))
      assert.equal(await session.page.evaluate(() => window.__pwned), undefined)
      assert.equal(await session.page.locator('.community-view img, .community-view script, .community-view style').count(), 0)
      assert.deepEqual(await lowContrastTexts(session.page, '.community-view'), [], `feed, ${scheme}`)
      await shoot(session.page, `feed-hostile-${scheme}`)

      // The composer, over the feed.
      await session.page.getByRole('button', { name: 'Favourite verse' }).click()
      const composer = session.page.getByRole('dialog', { name: 'New community post' })
      await composer.waitFor()
      assert.deepEqual(await lowContrastTexts(session.page, '.o-modal'), [], `composer, ${scheme}`)
      await shoot(session.page, `composer-verse-${scheme}`)
      await session.page.keyboard.press('Escape')
      await composer.waitFor({ state: 'detached' })

      assert.deepEqual(session.problems, [])
      assert.deepEqual(session.outside, [], `requests outside the app, ${scheme}`)
      await session.context.close()
    }
    assert.deepEqual(canaryHits, [])
  })
})
