// Renders the built page's views in headless Chromium and writes PNGs to docs/screenshots/.
// Run by hand after `npm run build`:  node scripts/screenshots.mjs [name-filter]
// Fails when the build's shape is wrong or when a page sends a request anywhere but its own
// origin and the stand-in control server.
import { mkdir } from 'node:fs/promises'
import path from 'node:path'
import { builtPageDir, checkPageShape, foreignRequests, frontendDir, openBrowser, serveControl, serveBuiltPage } from './harness.mjs'
import { installFakeBridge } from './fake-bridge.mjs'
import { baseAnswers, needChangePwd, needMfa, needMfaSetup } from './scenarios.mjs'
import { shots } from './shots.mjs'

const outDir = path.resolve(frontendDir, '..', 'docs', 'screenshots')
const SETTLE_MS = 450

async function main() {
  const problems = await checkPageShape()
  if (problems.length) throw new Error(`the built page (${builtPageDir}) is not in shape: ${problems.join('; ')}`)
  await mkdir(outDir, { recursive: true })
  const filter = process.argv[2] ?? ''
  const site = await serveBuiltPage()
  const control = await serveControl()
  const browser = await openBrowser()
  const helpers = { needChangePwd, needMfa, needMfaSetup, settle: SETTLE_MS }
  let failed = false
  try {
    for (const shot of shots.filter((s) => s.name.includes(filter))) {
      const page = await browser.context.newPage()
      await page.setViewportSize(shot.size ?? { width: 430, height: 786 })
      if (shot.answers) {
        const answers = { ...baseAnswers(control.origin), ...shot.answers(helpers) }
        for (const name of shot.without ?? []) delete answers[name]
        await page.addInitScript(installFakeBridge, { answers })
      }
      await page.goto(site.origin + '/')
      await page.waitForSelector('.client-window')
      if (shot.act) await shot.act(page, helpers)
      await page.waitForTimeout(SETTLE_MS)
      await page.screenshot({ path: path.join(outDir, `${shot.name}.png`) })
      await page.close()
      console.log(`wrote ${shot.name}.png`)
    }
    const foreign = foreignRequests(browser.requests, [site.origin, control.origin])
    if (foreign.length) {
      failed = true
      console.error(`requests left the page's origin:\n  ${foreign.join('\n  ')}`)
    } else {
      console.log(`${browser.requests.length} requests, all to the page's origin or its control server`)
    }
  } finally {
    await browser.close()
    await control.close()
    await site.close()
  }
  if (failed) process.exit(1)
}

main().catch((err) => {
  console.error(err)
  process.exit(1)
})
