// Staying connected with auto-connect on: the client signs in and connects at start by itself,
// brings a lost data channel back without the page asking, and shows the attempts with a
// cancel while the server refuses. Tunnels come up for real, so these run as root, each in a
// network namespace of its own.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import path from 'node:path'
import { admin, isRoot, runIn, withClient } from './harness.mjs'
import { CONNECTED_TEXT, DISCONNECTED_TEXT, SEEDED, expectDashboard, signInPlain, toast } from './steps.mjs'

const skip = isRoot ? false : 'needs root: the tunnel adapter and routes are made in a network namespace of the test'
const LIMIT_MS = 15000
const GATEWAY_VIP = '10.8.0.1'

async function expectConnected(page) {
  await page.locator('.status-text').filter({ hasText: CONNECTED_TEXT }).waitFor({ timeout: LIMIT_MS })
}

async function dropDataChannels(stack) {
  const answer = await admin(stack, 'POST', '/admin/channels/drop', { mode: 'close' })
  assert.equal(answer.code, 200)
  assert.ok(answer.data.dropped >= 1, 'a data channel was open')
}

test('with auto-connect on the client signs in and connects at start, and a dropped channel comes back', { skip }, () =>
  withClient(
    async ({ page, ...stack }) => {
      await expectDashboard(page, SEEDED.demouser)
      await expectConnected(page)
      await page.locator('.stat-value.duration').filter({ hasText: '00:00:02' }).waitFor({ timeout: LIMIT_MS })

      await dropDataChannels(stack)
      await toast(page, '链路已恢复，安全隧道已自动重新连接')
      await expectConnected(page)
      // The duration starts again with the new connection.
      const duration = await page.locator('.stat-value.duration').innerText()
      assert.ok(duration < '00:00:02', `the duration restarted: ${duration}`)
      const ping = await runIn(stack.netns, ['ping', '-c', '2', '-W', '2', GATEWAY_VIP])
      assert.match(ping, /2 received/)
    },
    {
      netns: true,
      config: {
        auto_connect: true,
        saved_username: 'demouser',
        remember_password: true,
        saved_password: SEEDED.demouser.password,
      },
    },
  ))

test('while the server refuses, the page shows the reconnection attempts and its cancel ends them', { skip }, () =>
  withClient(
    async ({ page, ...stack }) => {
      await signInPlain(page)
      await page.locator('.power-button').click()
      await expectConnected(page)

      assert.equal((await admin(stack, 'POST', '/admin/channels/refuse', {})).code, 200)
      await dropDataChannels(stack)
      const status = page.locator('.status-text')
      await status.filter({ hasText: '正在重新连接… (第 1 次尝试)' }).waitFor({ timeout: LIMIT_MS })
      // The first attempt (after about a second) is refused; the second is announced.
      await status.filter({ hasText: '正在重新连接… (第 2 次尝试)' }).waitFor({ timeout: LIMIT_MS })
      const cancel = page.getByRole('button', { name: '取消重连' })
      // QUORLIN_UI_SHOTS names a folder for a picture of the view, to look at by hand.
      if (process.env.QUORLIN_UI_SHOTS) {
        await page.screenshot({ path: path.join(process.env.QUORLIN_UI_SHOTS, 'dashboard-reconnecting.png') })
      }
      await cancel.click()
      await toast(page, '已取消重新连接，安全隧道已断开')
      await status.filter({ hasText: DISCONNECTED_TEXT }).waitFor()
      assert.equal(await cancel.count(), 0)

      // The retries have really ended: with channels accepted again nothing comes back.
      assert.equal((await admin(stack, 'POST', '/admin/channels/accept', {})).code, 200)
      await new Promise((resolve) => setTimeout(resolve, 3000))
      assert.equal(await status.innerText(), DISCONNECTED_TEXT)
      const channels = await admin(stack, 'GET', '/admin/channels')
      assert.deepEqual(channels.data, [])
      await page.locator('.view-dashboard').waitFor()
    },
    { netns: true, config: { auto_connect: true } },
  ))
