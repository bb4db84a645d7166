// throwaway: screenshots of the control view (not committed)
import { appContext, launchChromium, signIn, startBibleServer } from './support/app.mjs'
const out = '/work/shots/presenter'
const bible = await startBibleServer({ translations: ['KJV'] })
const browser = await launchChromium()
try {
  for (const scheme of ['light', 'dark']) {
    const context = await appContext(browser, bible.baseUrl, { viewport: { width: 1366, height: 860 }, colorScheme: scheme })
    const page = await context.newPage()
    await signIn(page, bible.baseUrl, await bible.register(), '/presenter')
    await page.getByRole('heading', { name: 'Presenter' }).waitFor()
    await page.waitForTimeout(800)
    await page.screenshot({ path: `${out}/control-empty-${scheme}.png` })
    await page.getByRole('button', { name: /^John\s*21 ch$/ }).click()
    await page.getByRole('button', { name: 'Chapter 3', exact: true }).click()
    await page.getByText('36 verses · tap to jump').waitFor()
    await page.getByRole('button', { name: 'Next', exact: true }).click()
    await page.waitForTimeout(600)
    await page.screenshot({ path: `${out}/control-john3-${scheme}.png` })
    await page.keyboard.press('Tab')
    await page.keyboard.press('Tab')
    await page.waitForTimeout(200)
    await page.screenshot({ path: `${out}/control-john3-focus-${scheme}.png` })
    await page.getByRole('button', { name: 'Open display' }).click()
    await page.locator('[data-presenter-overlay]').waitFor()
    await page.waitForTimeout(1200)
    await page.screenshot({ path: `${out}/overlay-${scheme}.png` })
    await context.close()
  }
} finally {
  await browser.close()
  await bible.stop()
}
