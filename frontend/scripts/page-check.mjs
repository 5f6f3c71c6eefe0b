// Checks the built page (where page-dir.js says): it has one hashed script and one hashed
// style sheet under /assets/, and loading it (in preview mode, and signed in and connected
// over a fake bridge) sends no request anywhere but the page's origin and its control server.
// Run by hand after `npm run build`:  node scripts/page-check.mjs
import { checkPageShape, foreignRequests, openBrowser, serveControl, serveBuiltPage } from './harness.mjs'
import { installFakeBridge } from './fake-bridge.mjs'
import { baseAnswers } from './scenarios.mjs'

const CONNECTED_WAIT_MS = 4500

async function main() {
  const problems = await checkPageShape()
  const site = await serveBuiltPage()
  const control = await serveControl()
  const browser = await openBrowser()
  try {
    const preview = await browser.context.newPage()
    await preview.goto(site.origin + '/')
    await preview.waitForSelector('.sign-in')
    await preview.close()

    const page = await browser.context.newPage()
    await page.addInitScript(installFakeBridge, { answers: baseAnswers(control.origin) })
    await page.goto(site.origin + '/')
    await page.click('.sign-in .submit')
    await page.waitForSelector('.view-dashboard')
    if (await page.$('.power-button')) {
      await page.click('.power-button')
      await page.waitForSelector('.power-button.connected')
      await page.waitForTimeout(CONNECTED_WAIT_MS)
      const heartbeats = control.requests.filter((r) => r.path === '/api/v1/client/heartbeat')
      if (heartbeats.length === 0) problems.push('no page heartbeat reached the control server')
    }
    await page.close()

    const foreign = foreignRequests(browser.requests, [site.origin, control.origin])
    if (foreign.length) problems.push(`requests left the page's origin: ${foreign.join(', ')}`)
    console.log(`${browser.requests.length} requests; control server saw ${control.requests.length}`)
  } finally {
    await browser.close()
    await control.close()
    await site.close()
  }
  if (problems.length) {
    console.error(`page check failed:\n  ${problems.join('\n  ')}`)
    process.exit(1)
  }
  console.log('page check passed')
}

main().catch((err) => {
  console.error(err)
  process.exit(1)
})
