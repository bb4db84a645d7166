// The download page against the real companion server: it offers the package
// a release published in the server's downloads folder (and the link really
// downloads it), and says plainly when nothing is published.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { builtFrontEnd, launchChromium, openAppPage } from './support/app.mjs'
import { startServer } from './support/server.mjs'

const screens = process.env.ORLAVEX_SCREENS_DIR
const PACKAGE = 'orlavex_0.1.12_amd64.deb'
const PACKAGE_BYTES = Buffer.from('!<arch>\ndebian-binary   a stand-in package\n')

let browser
let downloads
let published
let empty

before(async () => {
  const webRoot = await builtFrontEnd()
  // What the release tool leaves in the downloads folder.
  downloads = mkdtempSync(path.join(os.tmpdir(), 'orlavex-downloads-'))
  writeFileSync(path.join(downloads, PACKAGE), PACKAGE_BYTES)
  writeFileSync(path.join(downloads, `${PACKAGE}.minisig`), 'untrusted comment: signature\nRWQ...\n')
  writeFileSync(path.join(downloads, 'latest.json'), JSON.stringify({
    version: '0.1.12',
    notes: 'Offline KJV and WEB from the first start.',
    pub_date: '2026-12-01T10:00:00Z',
    platforms: { 'linux-x86_64': { url: 'orlavex-0.1.12-linux-x86_64.tar.gz', signature: 'dW50cnVzdGVk', size: 10 } },
    installers: { 'linux-x86_64': { url: PACKAGE, format: 'deb', size: PACKAGE_BYTES.length } },
  }))
  published = await startServer({ webRoot, extraArgs: ['--downloads', downloads] })
  empty = await startServer({ webRoot })
  browser = await launchChromium()
})

after(async () => {
  await browser?.close()
  await published?.stop()
  await empty?.stop()
  if (downloads) rmSync(downloads, { recursive: true, force: true })
})

describe('download page', () => {
  for (const colorScheme of ['light', 'dark']) {
    it(`offers the published package, which downloads (${colorScheme})`, async () => {
      const { page, context, problems } = await openAppPage(browser, published.baseUrl, { colorScheme })
      await page.goto(`${published.baseUrl}/#/download/desktop`)
      const link = page.getByRole('link', { name: 'Debian package (.deb)' })
      await link.waitFor()
      assert.equal(await link.getAttribute('href'), `${published.baseUrl}/downloads/${PACKAGE}`)
      await page.getByText('Beta — version 0.1.12').waitFor()
      await page.getByText('Offline KJV and WEB from the first start.').waitFor()
      const body = await page.evaluate(async (href) => {
        const response = await fetch(href)
        return { status: response.status, text: await response.text() }
      }, await link.getAttribute('href'))
      assert.deepEqual(body, { status: 200, text: PACKAGE_BYTES.toString() })
      // The keyboard reaches the package first among the download links.
      for (let i = 0; i < 10 && !(await page.evaluate(() => document.activeElement?.classList.contains('download-link'))); i++) {
        await page.keyboard.press('Tab')
      }
      assert.equal(await page.evaluate(() => document.activeElement?.textContent?.trim()), 'Debian package (.deb)')
      if (screens) await page.screenshot({ path: path.join(screens, `download-${colorScheme}.png`), fullPage: true })
      assert.deepEqual(problems, [])
      await context.close()
    })
  }

  it('says plainly that no release is published when the folder holds none', async () => {
    // The manifest's absence answers 404, which the browser reports on its console.
    const { page, context, problems } = await openAppPage(browser, empty.baseUrl, {
      ignoreConsole: (text) => text.includes('404'),
    })
    await page.goto(`${empty.baseUrl}/#/download/desktop`)
    await page.getByText('No desktop release is published yet.').waitFor()
    assert.equal(await page.locator('a.download-link').count(), 0)
    if (screens) await page.screenshot({ path: path.join(screens, 'download-none.png'), fullPage: true })
    assert.deepEqual(problems, [])
    await context.close()
  })
})
