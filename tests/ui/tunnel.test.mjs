// Connect and disconnect with a real tunnel, and the two ways the server ends one: a block
// and a stop. The adapter and routes come up for real, so these run as root, each inside a
// network namespace of its own that the harness creates and deletes.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { admin, isRoot, runIn, stopChild, waitUntil, withClient } from './harness.mjs'
import { CONNECTED_TEXT, DISCONNECTED_TEXT, SEEDED, signInPlain, submitPassword, toast } from './steps.mjs'

const skip = isRoot ? false : 'needs root: the tunnel adapter and routes are made in a network namespace of the test'
const TUNNEL_NET = '10.8.0.0/16'
const GATEWAY_VIP = '10.8.0.1'
const LIMIT_MS = 15000

// The namespace's interfaces other than loopback, and its routes into the tunnel network.
async function tunnelState(netns) {
  const links = (await runIn(netns, ['ip', '-o', 'link', 'show']))
    .split('\n')
    .map((line) => line.split(': ')[1])
    .filter((name) => name && name !== 'lo')
  const routes = (await runIn(netns, ['ip', 'route', 'show']))
    .split('\n')
    .filter((line) => line.startsWith(TUNNEL_NET))
  return { links, routes }
}

async function connect(page, netns) {
  await page.locator('.power-button').click()
  await page.locator('.status-text').filter({ hasText: CONNECTED_TEXT }).waitFor({ timeout: LIMIT_MS })
  const vip = await page.locator('.stat-value').first().innerText()
  assert.match(vip, /^10\.8\.\d+\.\d+$/)
  const addresses = await runIn(netns, ['ip', '-o', '-4', 'addr', 'show'])
  assert.match(addresses, new RegExp(`inet ${vip.replace(/\./g, '\\.')}/16`), 'the adapter holds the VIP')
  const state = await tunnelState(netns)
  assert.equal(state.links.length, 1, `one adapter: ${state.links}`)
  assert.ok(state.routes.length > 0, 'a route into the tunnel network')
  return vip
}

async function expectNothingLeft(netns) {
  await waitUntil(async () => {
    const state = await tunnelState(netns)
    return state.links.length === 0 && state.routes.length === 0
  }, 'the adapter and its routes to go', LIMIT_MS)
}

async function expectDisconnectedDisplay(page) {
  await page.locator('.status-text').filter({ hasText: DISCONNECTED_TEXT }).waitFor({ timeout: LIMIT_MS })
  assert.equal(await page.locator('.stat-value.duration').innerText(), '00:00:00')
  assert.equal(await page.locator('.stat-value.rx').innerText(), '0 KB/s')
  assert.equal(await page.locator('.power-hint').innerText(), '点击开启安全隧道')
}

test('connect brings the tunnel up and carries traffic; disconnect removes it', { skip }, () =>
  withClient(
    async ({ page, netns, ...stack }) => {
      await signInPlain(page)
      const vip = await connect(page, netns)
      await toast(page, '隧道建立成功')
      // The server answers pings to its gateway address through the data channel.
      const ping = await runIn(netns, ['ping', '-c', '2', '-W', '2', GATEWAY_VIP])
      assert.match(ping, /2 received/)
      const channels = await admin({ netns, ...stack }, 'GET', '/admin/channels')
      assert.ok(JSON.stringify(channels.data).includes(vip), `a data channel for ${vip}`)
      await page.locator('.stat-value.duration').filter({ hasNotText: '00:00:00' }).waitFor()
      assert.equal(await page.locator('.power-hint').innerText(), '点击安全断开')

      await page.locator('.power-button').click()
      await toast(page, '安全隧道已安全断开')
      await expectDisconnectedDisplay(page)
      await expectNothingLeft(netns)
      const notices = await waitUntil(async () => {
        const answer = await admin({ netns, ...stack }, 'GET', '/admin/disconnects')
        return answer.data.length > 0 ? answer.data : null
      }, 'a disconnect notice at the server')
      assert.equal(notices[0].vip, vip)

      // And up again on the same sign-in; a shell that stops while connected takes the
      // adapter and routes with it.
      await connect(page, netns)
      const exit = await stopChild(stack.shell)
      assert.equal(exit.code, 0, `the shell stops cleanly on SIGTERM: ${JSON.stringify(exit)}`)
      await expectNothingLeft(netns)
    },
    { netns: true },
  ))

test('a block at the server while connected shows the blocked-device dialog and ends the tunnel', { skip }, () =>
  withClient(
    async ({ page, netns, ...stack }) => {
      await signInPlain(page)
      const vip = await connect(page, netns)
      const answer = await admin({ netns, ...stack }, 'POST', '/admin/block', { vip })
      assert.equal(answer.code, 200)

      const dialog = page.locator('.kicked-panel')
      await dialog.waitFor({ timeout: LIMIT_MS })
      assert.match(await dialog.locator('.kicked-text').innerText(), /阻断/)
      await expectNothingLeft(netns)
      await dialog.getByRole('button', { name: '我已知晓并关闭提示' }).click()
      await dialog.waitFor({ state: 'detached' })
      // Signed out, and the blocked device cannot sign in again.
      await submitPassword(page, 'demouser', SEEDED.demouser.password)
      await dialog.waitFor({ timeout: LIMIT_MS })
      assert.match(await dialog.locator('.kicked-text').innerText(), /当前终端已被网关管理员阻断/)
      assert.equal(await page.locator('.view-dashboard').count(), 0)
    },
    { netns: true },
  ))

test('a stopped server ends the tunnel display and the tunnel', { skip }, () =>
  withClient(
    async ({ page, netns, server }) => {
      await signInPlain(page)
      await connect(page, netns)
      await page.locator('.stat-value.duration').filter({ hasNotText: '00:00:00' }).waitFor()
      const exit = await stopChild(server)
      assert.equal(exit.code, 0, 'the server stops cleanly on SIGTERM')

      // The page words the reason for a person: the server is gone.
      await page.locator('.toast-line').filter({ hasText: /服务端服务/ }).waitFor({ timeout: LIMIT_MS })
      await expectDisconnectedDisplay(page)
      await expectNothingLeft(netns)
      // Still signed in: only the tunnel ended.
      await page.locator('.view-dashboard').waitFor()
    },
    { netns: true },
  ))
