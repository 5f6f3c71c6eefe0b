// Measured latency on the page: the gateway drawer's figures from App's TCP probes of each
// listed gateway (loopback ports, one with a listener and one without), and the connected
// view's data-channel round trip (a real tunnel: root, in a network namespace).
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { createServer } from 'node:net'
import { closedLoopbackPort, isRoot, seedWithGateways, withClient } from './harness.mjs'
import { CONNECTED_TEXT, signInPlain } from './steps.mjs'

const LIMIT_MS = 15000

async function listeningPort() {
  const server = createServer((socket) => socket.destroy())
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  return server
}

test('the gateway drawer shows measured figures, and "—" where nothing answers', async () => {
  const reachable = await listeningPort()
  try {
    const seed = await seedWithGateways([
      { id: 1, name: '回环主网关', region: '本机', public_ip: '127.0.0.1', listen_port: reachable.address().port, protocol: 'WireGuard', is_master: true },
      { id: 2, name: '无人应答网关', region: '本机', public_ip: '127.0.0.1', listen_port: await closedLoopbackPort(), protocol: 'WireGuard' },
    ])
    await withClient(async ({ page }) => {
      await signInPlain(page)
      await page.locator('.gateway-card').click()
      const chips = page.locator('.gateway-drawer .gateway-entry .quality')
      await chips.first().filter({ hasText: /^优 \d+ms$/ }).waitFor({ timeout: LIMIT_MS })
      assert.match(await chips.nth(0).getAttribute('class'), /\bgood\b/)
      // Refused at once: probed, and not measured.
      assert.equal(await chips.nth(1).innerText(), '—')
      assert.match(await chips.nth(1).getAttribute('class'), /\bunmeasured\b/)
    }, { seed })
  } finally {
    await new Promise((resolve) => reachable.close(resolve))
  }
})

const skip = isRoot ? false : 'needs root: the tunnel adapter and routes are made in a network namespace of the test'

test('the connected view shows the data channel round trip', { skip }, () =>
  withClient(
    async ({ page }) => {
      await signInPlain(page)
      const badge = page.locator('.gateway-card .latency')
      assert.equal(await badge.innerText(), '就绪')
      await page.locator('.power-button').click()
      await page.locator('.status-text').filter({ hasText: CONNECTED_TEXT }).waitFor({ timeout: LIMIT_MS })
      // The first keep-alive ping goes out 5 s after the channel opens; its pong makes the
      // figure.
      await badge.filter({ hasText: /^\d+ ms$/ }).waitFor({ timeout: LIMIT_MS })
      assert.match(await badge.getAttribute('title'), /^数据通道往返时延: 平滑 \d+ ms · 最近 \d+ ms$/)
      assert.match(await badge.getAttribute('class'), /\b(good|fair|poor)\b/)
    },
    { netns: true },
  ))
