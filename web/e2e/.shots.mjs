import { builtFrontEnd, launchChromium, openAppPage, registerAccount, signIn } from './support/app.mjs'
import { startServer } from './support/server.mjs'

const out = '/tmp/settings-shots'
const webRoot = await builtFrontEnd()
const server = await startServer({ webRoot })
const browser = await launchChromium()
const tree = { tree: Array.from({ length: 250 }, (_, i) => ({ type: 'blob', path: `txt/${i + 1} Yesu Nallavan ${i + 1} യേശു നല്ലവൻ VV Malayalam 2021 ${i + 1}.txt` })) }
try {
  for (const [scheme, width] of [['light', 1100], ['dark', 1100], ['light', 430], ['dark', 430]]) {
    const account = await registerAccount(server.baseUrl, { displayName: 'Ruth Okafor' })
    const { page, context, problems } = await openAppPage(browser, server.baseUrl, { colorScheme: scheme, viewport: { width, height: 2000 } })
    let listings = 0
    await page.route('**/song-packs/api/**', async (route) => {
      if (++listings === 2) return route.fulfill({ status: 403, body: '{}' })
      if (route.request().url().includes('trees')) {
        await new Promise((r) => setTimeout(r, 300))
        return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(tree) })
      }
    })
    await signIn(page, server.baseUrl, account, '/settings')
    await page.getByRole('heading', { name: 'Profile' }).waitFor()
    for (const name of ['Profile', 'Security', 'Notifications', 'Bible & translations', 'Presenter', 'Songs & media', 'Appearance', 'API tokens']) {
      await page.locator('.o-settings-list').getByRole('button', { name, exact: true }).click()
      await page.getByRole('heading', { name, level: 2 }).waitFor()
      if (name === 'Songs & media' && scheme === 'light' && width === 1100) {
        await page.locator('[data-pack="Malayalam"]').getByRole('button', { name: 'Download' }).click()
        await page.locator('[data-pack="Malayalam"]').getByText('Enabled').waitFor()
        await page.locator('[data-pack="Tamil"]').getByRole('button', { name: 'Download' }).click()
        await page.locator('[data-pack="Tamil"]').getByText('Failed').first().waitFor()
      }
      await page.waitForTimeout(350)
      await page.screenshot({ path: `${out}/${width}-${scheme}-${name.replace(/[^a-z]+/gi, '_')}.png`, fullPage: true })
    }
    if (problems.length) console.log(scheme, width, problems)
    await context.close()
  }
} finally {
  await browser.close()
  await server.stop()
}
