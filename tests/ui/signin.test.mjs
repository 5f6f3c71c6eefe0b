// Every branch of the sign-in, each against its own control server and client.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { readConfig, withClient } from './harness.mjs'
import { totp } from './totp.mjs'
import {
  SEEDED,
  SIGN_IN_BUTTON,
  expectClipboard,
  expectDashboard,
  signInPlain,
  signOut,
  submitPassword,
  toast,
} from './steps.mjs'

async function enterCode(page, code) {
  const field = page.locator('.input-frame.code input')
  await field.fill(code)
  await field.press('Enter')
}

test('plain sign-in by user name and by employee number, remembered in the settings file', () =>
  withClient(async ({ page, ...stack }) => {
    await page.locator('input[type="checkbox"]').first().check()
    await signInPlain(page, 'demouser')
    await toast(page, '认证成功，已建立物理终端信任关系')
    const saved = await readConfig(stack)
    assert.equal(saved.saved_username, 'demouser')
    assert.equal(saved.remember_password, true)
    // The password is kept, but never in the clear.
    assert.notEqual(saved.saved_password, SEEDED.demouser.password)
    assert.ok(saved.saved_password.length > 0)

    await signOut(page)
    // Remembered: both fields come back filled.
    assert.equal(await page.inputValue('input[name="username"]'), 'demouser')
    assert.equal(await page.inputValue('input[name="password"]'), SEEDED.demouser.password)
    await submitPassword(page, SEEDED.demouser.empNo, SEEDED.demouser.password)
    await expectDashboard(page, SEEDED.demouser)
  }))

test('a wrong password is refused and the page stays at the first step', () =>
  withClient(async ({ page }) => {
    await submitPassword(page, 'demouser', 'wrong-password')
    await toast(page, '账号或密码错误')
    assert.equal(await page.locator('.view-dashboard').count(), 0)
    await page.getByRole('button', { name: SIGN_IN_BUTTON }).waitFor()
  }))

test('forced password change completes the sign-in; the new password holds afterwards', () =>
  withClient(async ({ page }) => {
    const user = SEEDED.newhire
    await submitPassword(page, 'newhire', user.password)
    await page.getByText('首次登录强制修改密码').waitFor()
    await page.locator('.change-password .name').filter({ hasText: user.name }).waitFor()
    const fresh = 'Fresh@2026x'
    // Two different entries are refused before anything is sent.
    await page.fill('input[name="new-password"]', fresh)
    await page.fill('input[name="confirm-password"]', 'Other@2026x')
    await page.getByRole('button', { name: '确认修改并进入下一步' }).click()
    await toast(page, '两次输入的新密码不一致')
    await page.fill('input[name="confirm-password"]', fresh)
    await page.getByRole('button', { name: '确认修改并进入下一步' }).click()
    await expectDashboard(page, user)

    await signOut(page)
    await submitPassword(page, 'newhire', user.password)
    await toast(page, '账号或密码错误')
    assert.equal(await page.locator('.view-dashboard').count(), 0, 'the initial password still signs in')
    await submitPassword(page, 'newhire', fresh)
    await expectDashboard(page, user)
  }))

test('enrolment with a code computed from the shown secret binds the authenticator', () =>
  withClient(async ({ page }) => {
    const user = SEEDED.enroluser
    await submitPassword(page, 'enroluser', user.password)
    await page.getByText('首次启用二次验证 (TOTP)').waitFor()
    const secret = (await page.locator('.secret-value').innerText()).trim()
    assert.match(secret, /^[A-Z2-7]{16,}$/)
    // The QR image is the server's, shown as it came.
    assert.match(await page.locator('.qr-card img').getAttribute('src'), /^data:image\//)

    await page.locator('.secret-copy').click()
    await expectClipboard(page, secret)

    await enterCode(page, totp(secret))
    await expectDashboard(page, user)
    await toast(page, '二次验证器绑定成功！已自动完成接入')

    // Bound now: the next sign-in asks for a code of the same secret.
    await signOut(page)
    await submitPassword(page, 'enroluser', user.password)
    await page.getByText('二次身份验证 (MFA)').waitFor()
    await enterCode(page, totp(secret))
    await expectDashboard(page, user)
  }))

test('one-time code for the account with an authenticator; a wrong code is refused', () =>
  withClient(async ({ page }) => {
    const user = SEEDED.mfauser
    await submitPassword(page, 'mfauser', user.password)
    await page.getByText('二次身份验证 (MFA)').waitFor()
    await page.locator('.mfa-verify .name').filter({ hasText: user.name }).waitFor()

    const right = totp(user.secret)
    // A code no step near now produces.
    const now = Date.now() / 1000
    const near = new Set([-1, 0, 1].map((k) => totp(user.secret, now + 30 * k)))
    let wrong = '000000'
    while (near.has(wrong)) wrong = String(Number(wrong) + 1).padStart(6, '0')
    await enterCode(page, wrong)
    await toast(page, '动态验证码错误')
    assert.equal(await page.locator('.view-dashboard').count(), 0)
    await page.getByText('二次身份验证 (MFA)').waitFor()

    await enterCode(page, right)
    await expectDashboard(page, user)
    await toast(page, '二次身份验证成功，零信任安全会话建立')
  }))

test('a blocked account is refused with the blocked-device dialog', () =>
  withClient(async ({ page }) => {
    await submitPassword(page, 'blockeduser', SEEDED.blockeduser.password)
    const dialog = page.locator('.kicked-panel')
    await dialog.waitFor()
    assert.match(await dialog.locator('.kicked-title').innerText(), /终端已被管理员强制阻断下线/)
    assert.match(await dialog.locator('.kicked-text').innerText(), /该账号已被管理员阻断/)
    assert.equal(await page.locator('.view-dashboard').count(), 0)
    await dialog.getByRole('button', { name: '我已知晓并关闭提示' }).click()
    await dialog.waitFor({ state: 'detached' })
    await page.getByRole('button', { name: SIGN_IN_BUTTON }).waitFor()
  }))
