import { baseAnswers } from './scenarios.mjs'

// The views the screenshot script renders: a name, an optional window size, the bridge
// answers that differ from the base scenario (none: preview mode) and what to do first.

const signInWith = (answer) => async (page) => {
  await page.click('.sign-in .submit')
  await page.waitForSelector(answer)
}

export const shots = [
  { name: 'sign-in', answers: () => ({}) },
  { name: 'sign-in-preview' },
  {
    name: 'sign-in-certificates',
    answers: () => ({}),
    act: async (page) => {
      await page.click('.cert-box')
      await page.waitForSelector('.cert-list')
    },
  },
  { name: 'mfa-verify', answers: (h) => ({ Login: h.needMfa() }), act: signInWith('.mfa-verify') },
  {
    name: 'mfa-setup',
    answers: (h) => ({ Login: h.needMfaSetup() }),
    act: async (page) => {
      await signInWith('.mfa-setup')(page)
      await page.fill('.mfa-setup input', '684210')
    },
  },
  { name: 'change-password', answers: (h) => ({ Login: h.needChangePwd() }), act: signInWith('.change-password') },
  {
    name: 'sign-in-waiting',
    answers: () => ({}),
    act: async (page) => {
      await page.evaluate(() => {
        window.quorlin.App.Login = () => new Promise(() => {})
      })
      await page.click('.sign-in .submit')
      await page.waitForSelector('.wait-cancel')
    },
  },
  {
    name: 'session-expired',
    answers: () => ({}),
    act: async (page) => {
      await page.waitForFunction(() => window.__quorlinEvents?.['session:expired'])
      await page.evaluate(() => window.__quorlinEvents['session:expired']('会话已过期，请重新登录'))
      await page.waitForSelector('.notice-banner')
    },
  },
  {
    name: 'blocked-device',
    answers: () => ({}),
    act: async (page) => {
      await page.waitForFunction(() => window.__quorlinEvents?.['tunnel:kicked'])
      await page.evaluate(() => window.__quorlinEvents['tunnel:kicked'](''))
      await page.waitForSelector('.kicked-panel')
    },
  },
]

const toDashboard = async (page) => {
  await page.click('.sign-in .submit')
  await page.waitForSelector('.view-dashboard')
  // let the sign-in toast clear so the view shows as it stands
  await page.waitForTimeout(3300)
}

const connect = async (page) => {
  await toDashboard(page)
  await page.click('.power-button')
  await page.waitForSelector('.power-button.connected')
  await page.waitForTimeout(3300)
}

const small = { width: 430, height: 620 }

shots.push(
  { name: 'dashboard-disconnected', answers: () => ({}), act: toDashboard },
  { name: 'dashboard-disconnected-620', size: small, answers: () => ({}), act: toDashboard },
  { name: 'dashboard-connected', answers: () => ({}), act: connect },
  { name: 'dashboard-connected-620', size: small, answers: () => ({}), act: connect },
  {
    name: 'dashboard-connecting',
    answers: () => ({}),
    act: async (page) => {
      await toDashboard(page)
      await page.evaluate(() => {
        window.quorlin.App.ConnectTunnel = () => new Promise(() => {})
      })
      await page.click('.power-button')
    },
  },
  {
    name: 'dashboard-reconnecting',
    answers: () => ({}),
    act: async (page) => {
      await connect(page)
      await page.evaluate(() => window.__quorlinEvents['tunnel:reconnecting']('3'))
      await page.waitForSelector('.cancel-reconnect')
    },
  },
  {
    name: 'dashboard-link-lost',
    answers: () => ({}),
    act: async (page) => {
      await connect(page)
      await page.evaluate(() => window.__quorlinEvents['tunnel:disconnected']('服务端服务已断开或网络异常: EOF'))
      await page.waitForSelector('.notice-banner')
    },
  },
  {
    // Not connected: the page's own heartbeat would go to that address.
    name: 'dashboard-tls',
    answers: () => ({ GetClientConfig: { ...baseAnswers('').GetClientConfig, server_url: 'https://gw.example.com' } }),
    act: toDashboard,
  },
  {
    name: 'gateway-drawer',
    answers: () => ({}),
    act: async (page) => {
      await toDashboard(page)
      await page.click('.gateway-card')
      await page.waitForSelector('.gateway-drawer')
    },
  },
  {
    name: 'resources-drawer',
    answers: () => ({}),
    act: async (page) => {
      await connect(page)
      await page.click('.apps-card')
      await page.waitForSelector('.apps-drawer')
    },
  },
  {
    name: 'resources-drawer-page-2-620',
    size: small,
    answers: () => ({}),
    act: async (page) => {
      await toDashboard(page)
      await page.click('.apps-card')
      await page.click('.page-button[title="下一页"]')
      await page.click('.resource-card .copy-button')
    },
  },
  {
    name: 'settings-drawer',
    answers: () => ({}),
    act: async (page) => {
      await toDashboard(page)
      await page.click('.header-button')
      await page.waitForSelector('.settings-drawer')
    },
  },
  {
    name: 'settings-drawer-diagnostics',
    answers: () => ({}),
    act: async (page) => {
      await toDashboard(page)
      await page.click('.header-button')
      await page.waitForSelector('.diagnostics-card .log-line')
      await page.evaluate(() => document.querySelector('.diagnostics-card').scrollIntoView({ block: 'end' }))
    },
  },
  {
    name: 'settings-drawer-620',
    size: small,
    answers: () => ({}),
    act: async (page) => {
      await page.click('.header-button')
      await page.waitForSelector('.settings-drawer')
    },
  },
  {
    name: 'rebind-step-1',
    answers: () => ({}),
    act: async (page) => {
      await toDashboard(page)
      await page.click('.header-button')
      await page.click('.rebind-button')
      await page.waitForSelector('.rebind-panel')
    },
  },
  {
    name: 'rebind-step-2',
    answers: () => ({}),
    act: async (page) => {
      await toDashboard(page)
      await page.click('.header-button')
      await page.click('.rebind-button')
      await page.fill('input[name="rebind-password"]', 'Quorlin@2026')
      await page.press('input[name="rebind-password"]', 'Enter')
      await page.waitForSelector('input[name="new-code"]')
    },
  },
)
