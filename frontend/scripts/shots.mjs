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
    name: 'blocked-device',
    answers: () => ({}),
    act: async (page) => {
      await page.waitForFunction(() => window.__quorlinEvents?.['tunnel:kicked'])
      await page.evaluate(() => window.__quorlinEvents['tunnel:kicked'](''))
      await page.waitForSelector('.kicked-panel')
    },
  },
]
