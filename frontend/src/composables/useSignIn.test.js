import { afterEach, describe, expect, it, vi } from 'vitest'
import {
  CANCELLED_TEXT,
  SESSION_EXPIRED_TEXT,
  useSignIn,
} from './useSignIn.js'
import { fakeApp } from '../../tests/fake-app.js'

let toasts
let hooks
function setUp(answers) {
  toasts = []
  hooks = {
    onBlocked: vi.fn(),
    afterPasswordSignIn: vi.fn(async () => {}),
    persistLoginPrefs: vi.fn(async () => {}),
    takeVip: vi.fn(),
  }
  const app = answers && fakeApp(answers)
  window.quorlin = app ? { App: app } : undefined
  const signIn = useSignIn({ showToast: (m) => toasts.push(m), ...hooks })
  Object.assign(signIn.loginForm, { username: ' alice ', password: 'secret1' })
  return { app, signIn }
}

afterEach(() => {
  window.quorlin = undefined
})

describe('useSignIn: the password step', () => {
  it.each([
    ['no name', '  ', 'secret1', '请输入企业员工工号或账号'],
    ['no password', 'alice', '   ', '请输入接入访问密码'],
    ['a short password, counted trimmed', 'alice', ' 12345 ', '❌ 接入访问密码长度不能少于 6 位'],
  ])('%s is refused before any call', async (_name, username, password, message) => {
    const { app, signIn } = setUp({ Login: { success: true } })
    Object.assign(signIn.loginForm, { username, password })
    await signIn.submitLogin()
    expect(app.Login).not.toHaveBeenCalled()
    expect(toasts).toEqual([message])
  })

  it('a success signs in with the user and the device address, loads, stores, then says so', async () => {
    const { app, signIn } = setUp({
      Login: { success: true, user: { name: '赵六', mfa_enabled: 'yes' }, device: { vip: '10.8.0.9' } },
    })
    await signIn.submitLogin()
    expect(app.Login).toHaveBeenCalledWith(' alice ', 'secret1', '', '', '')
    expect(signIn.loggedIn.value).toBe(true)
    expect(signIn.authBusy.value).toBe(false)
    expect(signIn.userInfo.value).toMatchObject({ name: '赵六', emp_no: 'E-10088', mfa_enabled: false })
    expect(hooks.takeVip).toHaveBeenCalledWith('10.8.0.9')
    expect(hooks.persistLoginPrefs).toHaveBeenCalledWith(signIn.loginForm)
    expect(hooks.afterPasswordSignIn.mock.invocationCallOrder[0]).toBeLessThan(
      hooks.persistLoginPrefs.mock.invocationCallOrder[0],
    )
    expect(toasts).toEqual(['认证成功，已建立物理终端信任关系'])
  })

  it.each([
    ['a password change', { need_change_pwd: true, name: 'N' }, 'CHANGE_PWD', '首次登录请修改初始密码'],
    ['an enrolment', { need_mfa_setup: true, secret: 'S' }, 'MFA_SETUP', '首次使用需使用手机认证器扫码绑定二次验证'],
    ['a code', { need_mfa: true }, 'MFA_VERIFY', '请输入认证器 6 位动态验证码'],
  ])('an answer asking for %s moves to that step', async (_name, answer, step, message) => {
    const { signIn } = setUp({ Login: answer })
    signIn.mfaCode.value = '123'
    await signIn.submitLogin()
    expect(signIn.authStep.value).toBe(step)
    expect(signIn.loggedIn.value).toBe(false)
    expect(signIn.mfaCode.value).toBe(step === 'CHANGE_PWD' ? '123' : '')
    expect(toasts).toEqual([message])
  })

  it.each([
    ['a refusal is shown', { success: false, message: '账号或密码错误' }, '账号或密码错误', false],
    ['a refusal without words', { success: false }, '认证失败，请检查账号密码', false],
    ['a block goes to the block dialog', { success: false, message: '该终端已被列入黑名单' }, '该终端已被列入黑名单', true],
  ])('%s', async (_name, answer, message, blocked) => {
    const { signIn } = setUp({ Login: answer })
    await signIn.submitLogin()
    expect(signIn.loggedIn.value).toBe(false)
    if (blocked) {
      expect(hooks.onBlocked).toHaveBeenCalledWith(message)
      expect(toasts).toEqual([])
    } else {
      expect(hooks.onBlocked).not.toHaveBeenCalled()
      expect(toasts).toEqual([message])
    }
  })

  it('a rejected call, or a refused load after it, leaves the user signed out', async () => {
    const rejected = setUp({ Login: new Error('dial tcp: i/o timeout') })
    await rejected.signIn.submitLogin()
    expect(toasts).toEqual(['连接认证网关失败: dial tcp: i/o timeout'])
    expect(rejected.signIn.authBusy.value).toBe(false)

    const loadFails = setUp({ Login: { success: true } })
    hooks.afterPasswordSignIn.mockRejectedValue(new Error('gateways down'))
    await loadFails.signIn.submitLogin()
    expect(loadFails.signIn.loggedIn.value).toBe(false)
    expect(toasts).toEqual(['连接认证网关失败: gateways down'])
  })

  it('a second submit while the first waits sends nothing; without App it says where to run', async () => {
    let answer
    const { app, signIn } = setUp({ Login: () => new Promise((resolve) => (answer = resolve)) })
    const first = signIn.submitLogin()
    await signIn.submitLogin()
    expect(app.Login).toHaveBeenCalledTimes(1)
    answer({ success: true })
    await first

    const preview = setUp().signIn
    await preview.submitLogin()
    expect(toasts).toEqual(['未检测到桌面运行环境，请在 Quorlin 客户端中运行'])
    expect(preview.authBusy.value).toBe(false)
  })
})

describe('useSignIn: the later steps', () => {
  it.each([
    ['too short', '12345', '12345', '新密码长度不能少于 6 位'],
    ['not repeated', 'newpass1', 'newpass2', '两次输入的新密码不一致'],
  ])('a new password %s is refused before any call', async (_name, newPassword, confirmPassword, message) => {
    const { app, signIn } = setUp({ Login: { success: true } })
    Object.assign(signIn.pwdForm, { newPassword, confirmPassword })
    await signIn.submitPasswordChange()
    expect(app.Login).not.toHaveBeenCalled()
    expect(toasts).toEqual([message])
  })

  it.each([
    ['signs in', { success: true, user: { name: 'N' } }, true, 'PASSWORD', '🎉 初始密码已成功更新，安全登录成功！'],
    ['moves on to enrolment', { need_mfa_setup: true }, false, 'MFA_SETUP', '初始密码已修改！请继续绑定二次身份验证器'],
    ['moves on to the code', { need_mfa: true }, false, 'MFA_VERIFY', '初始密码已修改！请输入动态验证码'],
  ])('a changed password %s with the new password in the form', async (_name, answer, signedIn, step, message) => {
    const { app, signIn } = setUp({ Login: answer })
    signIn.authStep.value = 'CHANGE_PWD'
    Object.assign(signIn.pwdForm, { newPassword: 'newpass1', confirmPassword: 'newpass1' })
    await signIn.submitPasswordChange()
    expect(app.Login).toHaveBeenCalledWith(' alice ', 'secret1', '', '', 'newpass1')
    expect(signIn.loggedIn.value).toBe(signedIn)
    expect(signIn.authStep.value).toBe(step)
    expect(signIn.loginForm.password).toBe('newpass1')
    expect(toasts).toEqual([message])
  })

  it('a refused password change keeps the step and the old password', async () => {
    const { signIn } = setUp({ Login: { success: false } })
    signIn.authStep.value = 'CHANGE_PWD'
    Object.assign(signIn.pwdForm, { newPassword: 'newpass1', confirmPassword: 'newpass1' })
    await signIn.submitPasswordChange()
    expect(signIn.authStep.value).toBe('CHANGE_PWD')
    expect(signIn.loginForm.password).toBe('secret1')
    expect(toasts).toEqual(['修改密码失败'])
  })

  it('the enrolment sends the trimmed code with the secret and marks the authenticator bound', async () => {
    const { app, signIn } = setUp({ Login: { sequence: [{ need_mfa_setup: true, secret: 'JBSW' }, { success: true }] } })
    await signIn.submitLogin()
    signIn.mfaCode.value = ' 123456 '
    await signIn.submitMfaSetup()
    expect(app.Login).toHaveBeenLastCalledWith(' alice ', 'secret1', '123456', 'JBSW', '')
    expect(signIn.loggedIn.value).toBe(true)
    expect(signIn.userInfo.value.mfa_enabled).toBe(true)
    expect(signIn.authStep.value).toBe('PASSWORD')
    expect(signIn.mfaCode.value).toBe('')
    expect(hooks.persistLoginPrefs).toHaveBeenCalledTimes(1)
    expect(toasts.at(-1)).toBe('二次验证器绑定成功！已自动完成接入')
  })

  it.each([
    ['an incomplete code', '12345', null, '请输入认证器中完整的 6 位数字验证码', false],
    ['a wrong code', '123456', { success: false }, '动态验证码错误，请核对手机时间', false],
    ['a block', '123456', { success: false, message: '终端已被阻断' }, null, true],
    ['a rejected call', '123456', new Error('EOF'), '验证请求失败: EOF', false],
  ])('the code step with %s', async (_name, code, answer, message, blocked) => {
    const { app, signIn } = setUp({ Login: answer ?? { success: true } })
    signIn.authStep.value = 'MFA_VERIFY'
    signIn.mfaCode.value = code
    await signIn.submitMfaCode()
    expect(app.Login).toHaveBeenCalledTimes(answer ? 1 : 0)
    expect(signIn.loggedIn.value).toBe(false)
    expect(signIn.authStep.value).toBe('MFA_VERIFY')
    expect(toasts).toEqual(message ? [message] : [])
    expect(hooks.onBlocked).toHaveBeenCalledTimes(blocked ? 1 : 0)
  })

  it('back to the password step clears the code and the new passwords', () => {
    const { signIn } = setUp()
    signIn.authStep.value = 'CHANGE_PWD'
    signIn.mfaCode.value = '1'
    Object.assign(signIn.pwdForm, { newPassword: 'a', confirmPassword: 'b' })
    signIn.backToPasswordStep()
    expect(signIn.authStep.value).toBe('PASSWORD')
    expect(signIn.mfaCode.value).toBe('')
    expect(signIn.pwdForm).toEqual({ newPassword: '', confirmPassword: '' })
  })
})

describe('useSignIn: the form', () => {
  it.each([
    [false, ''],
    [true, 'secret1'],
  ])('signing out with remember %s leaves the password %j', (remember, password) => {
    const { signIn } = setUp()
    signIn.loggedIn.value = true
    signIn.loginForm.rememberPassword = remember
    signIn.signOut()
    expect(signIn.loggedIn.value).toBe(false)
    expect(signIn.loginForm.password).toBe(password)
  })

  it('the stored settings fill the form', () => {
    const { signIn } = setUp()
    signIn.fillFromConfig({ remember_password: true, saved_password: 'pw', saved_username: 'bob' })
    expect(signIn.loginForm).toEqual({ username: 'bob', password: 'pw', rememberPassword: true })
  })
})

describe('useSignIn: waiting for the server', () => {
  // A Login that answers only when the test says so.
  function pendingLogin() {
    let answer
    const promise = new Promise((resolve) => (answer = resolve))
    return { Login: () => promise, CancelSignIn: true, answer }
  }

  it('the cancel ends the wait at once, asks App to call it off, and leaves the form as it was', async () => {
    const pending = pendingLogin()
    const { app, signIn } = setUp(pending)
    const submitted = signIn.submitLogin()
    expect(signIn.authBusy.value).toBe(true)
    signIn.cancelSignIn()
    expect(signIn.authBusy.value).toBe(false)
    expect(app.CancelSignIn).toHaveBeenCalledTimes(1)
    expect(toasts).toEqual([CANCELLED_TEXT])
    // The late answer arrives to nobody: no sign-in, no further message.
    pending.answer({ success: true, user: { name: '迟到' } })
    await submitted
    expect(signIn.loggedIn.value).toBe(false)
    expect(signIn.authStep.value).toBe('PASSWORD')
    expect(signIn.loginForm).toMatchObject({ username: ' alice ', password: 'secret1' })
    expect(toasts).toEqual([CANCELLED_TEXT])
  })

  it('a bridge that never answers is waited for without a limit until the cancel', async () => {
    vi.useFakeTimers()
    try {
      const pending = pendingLogin()
      const { app, signIn } = setUp(pending)
      const submitted = signIn.submitLogin()
      await vi.advanceTimersByTimeAsync(10 * 60_000)
      expect(signIn.authBusy.value).toBe(true)
      expect(app.CancelSignIn).not.toHaveBeenCalled()
      expect(toasts).toEqual([])
      signIn.cancelSignIn()
      pending.answer({ success: true, user: { name: '迟到' } })
      await submitted
      expect(signIn.authBusy.value).toBe(false)
      expect(signIn.loggedIn.value).toBe(false)
      expect(toasts).toEqual([CANCELLED_TEXT])
      expect(signIn.loginForm.password).toBe('secret1')
    } finally {
      vi.useRealTimers()
    }
  })

  it.each([
    ['the code step', 'MFA_VERIFY', (s) => s.submitMfaCode()],
    ['the password change', 'CHANGE_PWD', (s) => s.submitPasswordChange()],
  ])('the cancel works in %s and keeps that step', async (_name, step, submit) => {
    const pending = pendingLogin()
    const { signIn } = setUp(pending)
    signIn.authStep.value = step
    signIn.mfaCode.value = '123456'
    Object.assign(signIn.pwdForm, { newPassword: 'newpass1', confirmPassword: 'newpass1' })
    const submitted = submit(signIn)
    expect(signIn.authBusy.value).toBe(true)
    signIn.cancelSignIn()
    pending.answer({ success: true })
    await submitted
    expect(signIn.authBusy.value).toBe(false)
    expect(signIn.loggedIn.value).toBe(false)
    expect(signIn.authStep.value).toBe(step)
    expect(signIn.mfaCode.value).toBe('123456')
  })

  it('a cancel while nothing waits does nothing', () => {
    const { app, signIn } = setUp({ CancelSignIn: true })
    signIn.cancelSignIn()
    expect(app.CancelSignIn).not.toHaveBeenCalled()
    expect(toasts).toEqual([])
  })
})

describe('useSignIn: an expired session', () => {
  it.each([
    ['keeps the account and a remembered password', true, 'secret1'],
    ['keeps the account, drops a password not remembered', false, ''],
  ])('%s', (_name, remember, password) => {
    const { signIn } = setUp({})
    signIn.loggedIn.value = true
    signIn.authStep.value = 'MFA_VERIFY'
    signIn.loginForm.rememberPassword = remember
    signIn.expireSession()
    expect(signIn.loggedIn.value).toBe(false)
    expect(signIn.authStep.value).toBe('PASSWORD')
    expect(signIn.loginForm.username).toBe(' alice ')
    expect(signIn.loginForm.password).toBe(password)
    expect(SESSION_EXPIRED_TEXT).toBe('会话已过期，请重新登录')
  })
})
