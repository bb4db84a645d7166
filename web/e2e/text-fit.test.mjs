// Words stay on the screen, in Chromium against the real companion server: a
// long verse at the largest text size, with its reference, fits a display tab
// of 1920 × 1080, 1280 × 720 and 1024 × 768 and the control view's preview,
// drawn as large as will fit; a short verse keeps the chosen size; a long
// song section and a long notation block fit too. Needs
// build/server/orlavex-server and build/tools/import/orlavex-import.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { launchChromium, openAppPage, signIn, startBibleServer, watchProblems } from './support/app.mjs'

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

async function openPresenter() {
  const { context, page, problems } = await openAppPage(browser, bible.baseUrl, { viewport: { width: 1366, height: 860 } })
  await signIn(page, bible.baseUrl, await bible.register(), '/presenter')
  await page.getByRole('heading', { name: 'Presenter' }).waitFor()
  await page.getByRole('button', { name: 'Auditorium' }).click()
  return { context, page, problems }
}

async function showVerse(page, book, chapters, chapter, verse) {
  for (const name of ['Back to chapters', 'Back to books']) {
    const back = page.getByRole('button', { name })
    if (await back.isVisible()) await back.click()
  }
  await page.getByRole('button', { name: new RegExp(`^${book}\\s*${chapters} ch$`) }).click()
  await page.getByRole('button', { name: `Chapter ${chapter}`, exact: true }).click()
  await page.locator(`.scripture-library__verse[data-verse-index="${verse - 1}"]`).click()
}

/**
 * Where the slide `ref` lies in `scope` (a display tab or the preview box):
 * the box it must fit, the top of its first line and the bottom of its last
 * (its reference, or its song title), the text's size in px, and whether a
 * little larger (3 hundredths) would still fit.
 */
function slideLayout(scope, ref, boxSelector) {
  return scope.locator(`[data-slide-ref="${ref}"] [data-presenter-slide-text]`).evaluate((text, box) => {
    const frame = text.closest('[data-slide-ref]')
    const column = text.closest('.o-presenter-slide__column')
    const room = (box ? document.querySelector(box) : document.documentElement).getBoundingClientRect()
    const parts = [...column.children].map((part) => part.getBoundingClientRect())
    const scale = Number(column.style.getPropertyValue('--o-slide-fit') || 1)
    const layout = {
      room: { top: room.top, bottom: room.bottom },
      top: Math.min(...parts.map((part) => part.top)),
      bottom: Math.max(...parts.map((part) => part.bottom)),
      fontPx: Number.parseFloat(getComputedStyle(text).fontSize),
      scale,
      ref: frame.dataset.slideRef,
    }
    // The largest that fits: three hundredths more runs past the room.
    column.style.setProperty('--o-slide-fit', String(scale + 0.03))
    layout.largerFits = column.offsetHeight <= column.closest('.o-presenter-slide').clientHeight
    column.style.setProperty('--o-slide-fit', String(scale))
    return layout
  }, boxSelector ?? null)
}

function assertInside(layout, what) {
  assert.ok(layout.top >= layout.room.top - 0.5, `${what}: the first line starts ${layout.room.top - layout.top} px above the top`)
  assert.ok(layout.bottom <= layout.room.bottom + 0.5, `${what}: the last line ends ${layout.bottom - layout.room.bottom} px below the bottom`)
}

async function openDisplay(context, problems, width, height, ref) {
  const display = await context.newPage()
  watchProblems(display, problems)
  await display.setViewportSize({ width, height })
  await display.goto(`${bible.baseUrl}/#/presenter-display`)
  await display.locator(`#presenter-display-root[data-current-ref="${ref}"] [data-slide-ref="${ref}"]:not([data-fade])`).waitFor()
  return display
}

describe('text fitted to the output', () => {
  it('fits a long verse and its reference on every output size and in the preview, as large as will fit', async () => {
    const { context, page, problems } = await openPresenter()
    await showVerse(page, 'Esther', 10, 8, 9)
    for (const [width, height] of [
      [1920, 1080],
      [1280, 720],
      [1024, 768],
    ]) {
      const display = await openDisplay(context, problems, width, height, 'Esther.8.9')
      const layout = await slideLayout(display, 'Esther.8.9')
      assertInside(layout, `Esther 8:9 on ${width} × ${height}`)
      assert.ok(layout.scale < 1, `Esther 8:9 on ${width} × ${height} is drawn smaller than chosen`)
      assert.equal(layout.largerFits, false, `Esther 8:9 on ${width} × ${height} is as large as will fit`)
      assert.equal(await display.locator('[data-presenter-slide-reference]').textContent(), 'Esther 8:9')
      await display.close()
    }
    const preview = await slideLayout(page.locator('[data-presenter-preview]'), 'Esther.8.9', '[data-presenter-preview]')
    assertInside(preview, 'Esther 8:9 in the preview')
    assert.equal(preview.largerFits, false)

    // Revelation 20:4 lost 610 px on a 1280 × 720 projector.
    await showVerse(page, 'Revelation', 22, 20, 4)
    const display = await openDisplay(context, problems, 1280, 720, 'Revelation.20.4')
    assertInside(await slideLayout(display, 'Revelation.20.4'), 'Revelation 20:4 on 1280 × 720')
    assertInside(await slideLayout(page, 'Revelation.20.4', '[data-presenter-preview]'), 'Revelation 20:4 in the preview')

    // A short verse keeps the chosen size: the fit only ever makes text smaller.
    await page.getByRole('button', { name: 'Back to chapters' }).click()
    await page.getByRole('button', { name: 'Chapter 1', exact: true }).click()
    await page.locator('.scripture-library__verse[data-verse-index="0"]').click()
    await display.locator('#presenter-display-root[data-current-ref="Revelation.1.1"]').waitFor()
    await page.locator('.scripture-library__verse[data-verse-index="7"]').click()
    await display.locator('#presenter-display-root[data-current-ref="Revelation.1.8"] [data-slide-ref="Revelation.1.8"]:not([data-fade])').waitFor()
    const short = await slideLayout(display, 'Revelation.1.8')
    assert.equal(short.scale, 1)
    // Auditorium on a 1280-wide screen: the text is exactly as large as the size chosen.
    const chosenPx = await display.evaluate(() => {
      const probe = document.body.appendChild(document.createElement('p'))
      probe.style.fontSize = 'clamp(2.25rem, 5.5vw, 5rem)'
      const px = Number.parseFloat(getComputedStyle(probe).fontSize)
      probe.remove()
      return px
    })
    assert.equal(short.fontPx, chosenPx)

    assert.deepEqual(problems, [])
    await context.close()
  })

  it('fits a long song section with its label and title, and a long notation block on its stage', async () => {
    const { context, page, problems } = await openPresenter()
    await page.getByRole('tab', { name: 'Songs' }).click()
    await page.getByRole('searchbox', { name: 'Search songs' }).fill('amazing')
    await page.getByRole('button', { name: 'Edit Amazing Grace' }).click()
    const lines = Array.from({ length: 22 }, (_, i) => `Line ${i + 1}: through many dangers, toils and snares I have already come`)
    await page.getByRole('textbox', { name: 'Section 1 lyrics' }).fill(lines.join('\n'))
    await page.getByRole('button', { name: 'Save changes' }).click()
    await page.locator('[data-song-id="amazing-grace"]').click()
    const display = await openDisplay(context, problems, 1280, 720, 'song.amazing-grace.0')
    const song = await slideLayout(display, 'song.amazing-grace.0')
    assertInside(song, 'a 22-line song section on 1280 × 720')
    assert.equal(song.largerFits, false)
    assertInside(await slideLayout(page, 'song.amazing-grace.0', '[data-presenter-preview]'), 'the song section in the preview')
    await display.close()

    await page.goto(`${bible.baseUrl}/#/notes`)
    await page.getByRole('heading', { name: 'Notations' }).waitFor()
    await page.getByRole('button', { name: 'New slide' }).click()
    await page.getByRole('button', { name: 'Text', exact: true }).click()
    await page.locator('textarea[data-element-text], [data-element-text] textarea').fill(lines.slice(0, 14).join('\n'))
    const block = page.locator('[data-notation-stage] .o-notation-canvas__block').last()
    const ends = await block.evaluate((el) => {
      const stage = el.closest('.o-notation-canvas').getBoundingClientRect()
      const box = el.getBoundingClientRect()
      return { blockBottom: box.bottom, stageBottom: stage.bottom, fit: el.style.getPropertyValue('--o-block-fit') }
    })
    assert.ok(ends.blockBottom <= ends.stageBottom + 0.5, `the block ends ${ends.blockBottom - ends.stageBottom} px below the stage`)
    assert.ok(ends.fit !== '' && Number(ends.fit) < 1, 'the block is drawn smaller than its chosen size')

    assert.deepEqual(problems, [])
    await context.close()
  })
})
