// The notation editor in Chromium against the real companion server, as a
// preacher uses it: a new deck, verses in both reference forms, a block
// dragged until it snaps to the stage's edge, the deck back after a reload, a
// picture as background, the overlay stepped from the keyboard, and a deck
// that no longer fits in storage. Needs build/server/orlavex-server and
// build/tools/import/orlavex-import.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { deflateSync } from 'node:zlib'
import { appContext, launchChromium, signIn, startBibleServer } from './support/app.mjs'

const STORAGE_KEY = 'orlavex:notations:v1'

let bible
let browser

before(async () => {
  bible = await startBibleServer({ translations: ['KJV'] })
  browser = await launchChromium()
})

after(async () => {
  await browser?.close()
  await bible?.stop()
})

/** A real PNG of one colour, `size` pixels square, padded with a text chunk to about `padTo` bytes. */
function png(size = 8, padTo = 0) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1
    return c >>> 0
  })
  const crc = (buf) => {
    let c = 0xffffffff
    for (const byte of buf) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8)
    return (c ^ 0xffffffff) >>> 0
  }
  const chunk = (type, data) => {
    const out = Buffer.alloc(12 + data.length)
    out.writeUInt32BE(data.length, 0)
    out.write(type, 4, 'ascii')
    data.copy(out, 8)
    out.writeUInt32BE(crc(out.subarray(4, 8 + data.length)), 8 + data.length)
    return out
  }
  const header = Buffer.alloc(13)
  header.writeUInt32BE(size, 0)
  header.writeUInt32BE(size, 4)
  header[8] = 8
  header[9] = 2
  const rows = Buffer.alloc(size * (1 + size * 3))
  for (let y = 0; y < size; y++) for (let x = 0; x < size; x++) rows.set([200, 120, 40], y * (1 + size * 3) + 1 + x * 3)
  const parts = [Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header), chunk('IDAT', deflateSync(rows))]
  if (padTo > 0) parts.push(chunk('tEXt', Buffer.concat([Buffer.from('pad\0'), Buffer.alloc(padTo, 97)])))
  parts.push(chunk('IEND', Buffer.alloc(0)))
  return Buffer.concat(parts)
}

async function openEditor(viewport = { width: 1366, height: 860 }) {
  const context = await appContext(browser, bible.baseUrl, { viewport })
  const page = await context.newPage()
  const problems = []
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`))
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`)
  })
  await signIn(page, bible.baseUrl, await bible.register(), '/notes')
  await page.getByRole('heading', { name: 'Notations' }).waitFor()
  return { context, page, problems }
}

const storedDecks = (page) => page.evaluate((key) => JSON.parse(localStorage.getItem(key) ?? 'null'), STORAGE_KEY)

async function insertVerse(page, text) {
  await page.locator('input[data-verse-input]').fill(text)
  await page.getByRole('button', { name: 'Insert' }).click()
}

/** Drags from the centre of `block` by (dx, dy) pixels in small steps, with a look at the guides before release. */
async function drag(page, block, dx, dy, { beforeRelease } = {}) {
  const box = await block.boundingBox()
  const x = box.x + box.width / 2
  const y = box.y + box.height / 2
  await page.mouse.move(x, y)
  await page.mouse.down()
  for (let step = 1; step <= 8; step++) await page.mouse.move(x + (dx * step) / 8, y + (dy * step) / 8)
  const seen = beforeRelease ? await beforeRelease() : undefined
  await page.mouse.up()
  return seen
}

describe('notation editor in a browser', () => {
  it('builds a deck with verses, snaps a dragged block to the stage edge, and finds it there after a reload', async () => {
    const { context, page, problems } = await openEditor()
    await page.getByRole('button', { name: 'New deck' }).click()
    await page.getByLabel('Deck', { exact: true }).fill('Easter morning')

    await insertVerse(page, 'John 3')
    assert.equal(await page.locator('[data-verse-error]').textContent(), 'Use John 3:16 or JHN.3.16')
    for (const form of ['John 3:16', 'jhn.3.16']) {
      await insertVerse(page, form)
      await page.getByText('Verse inserted').first().waitFor()
      assert.equal(await page.locator('input[data-verse-input]').inputValue(), '')
    }
    await insertVerse(page, '1john 4:8')
    await page.getByRole('button', { name: /^Verse block: 1 John 4:8 He that loveth not/ }).waitFor()
    const verses = page.getByRole('button', { name: /^Verse block: John 3:16 For God so loved the world/ })
    assert.equal(await verses.count(), 2)

    // A fresh slide with one text block: x 14, y 18, width 72, height 16.
    await page.getByRole('button', { name: 'New slide' }).click()
    await page.getByRole('button', { name: 'Text', exact: true }).click()
    const block = page.getByRole('button', { name: 'Text block: New text block' })
    const stage = await page.locator('[data-notation-stage]').boundingBox()
    const before = await storedDecks(page)

    // 3 pixels is a click, not a drag: nothing moves and nothing is written.
    await drag(page, block, 3, 0)
    assert.deepEqual(await storedDecks(page), before)

    // Raw x 27.3 is 0.7 from where the block's end meets the stage's end (x 28), so it snaps there with a guide at 100 %.
    const guide = await drag(page, block, (13.3 / 100) * stage.width, (12 / 100) * stage.height, {
      beforeRelease: () => page.locator('[data-guide-x]').evaluate((el) => el.style.left),
    })
    assert.equal(guide, '100%')
    assert.equal(await page.locator('[data-guide-x]').count(), 0)
    const slideOf = (decks) => decks[0].slides[1].elements[0]
    const dropped = slideOf(await storedDecks(page))
    assert.equal(dropped.x, 28)
    assert.ok(Math.abs(dropped.y - 30) < 0.2, `y ${dropped.y}`)

    await page.reload()
    await page.getByRole('heading', { name: 'Notations' }).waitFor()
    assert.equal(await page.getByLabel('Deck', { exact: true }).inputValue(), 'Easter morning')
    await page.locator('[data-slide-card="2"]').click()
    const left = await page.getByRole('button', { name: 'Text block: New text block' }).evaluate((el) => el.style.left)
    assert.equal(left, '28%')
    assert.deepEqual(problems, [])
    await context.close()
  })

  it('imports a picture background, refuses a file that is too large, and presents the deck in the overlay', async () => {
    const { context, page, problems } = await openEditor()
    await page.getByRole('button', { name: 'New slide' }).click()
    const chooser = page.locator('input[data-import-image]')

    await chooser.setInputFiles({ name: 'huge.png', mimeType: 'image/png', buffer: png(8, 3_000_000) })
    await page.getByText('Use an image smaller than 2.5 MB.').waitFor()
    await chooser.setInputFiles({ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('hello') })
    await page.getByText('Choose an image file.').waitFor()
    await chooser.setInputFiles({ name: 'sunrise.png', mimeType: 'image/png', buffer: png(16) })
    await page.getByText('Background imported').waitFor()
    const stage = page.locator('[data-notation-stage] .o-notation-canvas')
    assert.equal(await stage.getAttribute('data-background-type'), 'image')
    assert.match(await stage.evaluate((el) => getComputedStyle(el).backgroundImage), /linear-gradient.*url\("data:image\/png;base64,/)
    assert.equal((await storedDecks(page))[0].slides[1].background.type, 'image')

    await page.locator('[data-slide-card="1"]').click()
    await page.getByRole('button', { name: 'Present' }).click()
    const overlay = page.locator('[data-presenter-overlay]')
    await overlay.waitFor()
    const current = () => overlay.locator('.o-presenter-slide__frame').getAttribute('data-slide-ref')
    const first = await current()

    // The output stage is the largest 16:9 box in the window; a 48-point block is 48 px tall text on a 1080 px stage.
    for (const [width, height, expected] of [
      [1920, 1200, [1920, 1080]],
      [1600, 900, [1600, 900]],
      [1000, 1000, [1000, 562.5]],
    ]) {
      await page.setViewportSize({ width, height })
      const size = await overlay.locator('.o-notation-canvas--display').evaluate((el) => [el.getBoundingClientRect().width, el.getBoundingClientRect().height])
      assert.deepEqual(size, expected)
    }
    await page.setViewportSize({ width: 1920, height: 1200 })
    const fontSize = await overlay.locator('.o-notation-canvas__block').first().evaluate((el) => getComputedStyle(el).fontSize)
    assert.equal(fontSize, '74px')

    await page.keyboard.press('ArrowRight')
    await page.waitForFunction((ref) => document.querySelector('[data-presenter-overlay] .o-presenter-slide__frame')?.getAttribute('data-slide-ref') !== ref, first)
    assert.equal(await overlay.locator('.o-notation-canvas').getAttribute('data-background-type'), 'image')
    await page.keyboard.press('b')
    await overlay.locator('[data-slide-content="blank"]').waitFor()
    await page.keyboard.press('Escape')
    await overlay.waitFor({ state: 'detached' })
    assert.deepEqual(problems, [])
    await context.close()
  })

  it('tells the user at once when a change no longer fits in storage, and keeps the last stored deck', async () => {
    const { context, page, problems } = await openEditor()
    await page.getByLabel('Deck', { exact: true }).fill('Fits')
    // Fill this origin's storage until nothing more fits, then free a little: small saves fit, a picture does not.
    await page.evaluate(() => {
      let size = 1 << 20
      let index = 0
      while (size >= 256) {
        try {
          localStorage.setItem(`filler-${index}`, 'x'.repeat(size))
          index++
        } catch {
          size >>= 1
        }
      }
      localStorage.setItem('filler-small', '')
      localStorage.removeItem('filler-0')
      localStorage.setItem('filler-0', 'x'.repeat((1 << 20) - 40_000))
    })
    await page.getByLabel('Deck', { exact: true }).fill('Still fits')
    await page.locator('input[data-import-image]').setInputFiles({ name: 'big.png', mimeType: 'image/png', buffer: png(8, 400_000) })
    await page.getByText('Deck not saved').waitFor()
    await page.locator('[data-storage-fault]').waitFor()
    assert.equal(await page.locator('[data-notation-stage] .o-notation-canvas').getAttribute('data-background-type'), 'image')

    // Later edits fail too, and never replace the stored deck with part of one.
    await page.getByLabel('Deck', { exact: true }).fill('Not stored')
    const stored = await storedDecks(page)
    assert.equal(stored[0].title, 'Still fits')
    assert.equal(stored[0].slides[0].background.type, 'gradient')

    await page.reload()
    await page.getByRole('heading', { name: 'Notations' }).waitFor()
    assert.equal(await page.getByLabel('Deck', { exact: true }).inputValue(), 'Still fits')
    assert.equal(await page.locator('[data-storage-fault]').count(), 0)
    assert.deepEqual(problems, [])
    await context.close()
  })
})
