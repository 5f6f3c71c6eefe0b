import { afterEach, describe, expect, it } from 'vitest'
import { ref } from 'vue'
import { useRebind } from './useRebind.js'
import { fakeApp } from '../../tests/fake-app.js'

let toasts
let userInfo
function setUp(answers, { bound = false } = {}) {
  toasts = []
  userInfo = ref({ name: '赵六', mfa_enabled: bound })
  window.quorlin = { App: fakeApp(answers) }
  const rebind = useRebind({ userInfo, showToast: (m) => toasts.push(m) })
  rebind.openRebind()
  return { app: window.quorlin.App, rebind }
}

afterEach(() => {
  window.quorlin = undefined
})

const setup = { success: true, secret: 'NEWSECRET', rebind_ticket: 'T-1', qr_code: 'data:' }

describe('useRebind: checking the user', () => {
  it('a checked password fetches the new secret and moves to step 2', async () => {
    const { app, rebind } = setUp({ GetMFASetup: setup })
    Object.assign(rebind.rebindForm, { password: ' pw ', oldCode: ' 999 ' })
    await rebind.rebindVerify()
    expect(app.GetMFASetup).toHaveBeenCalledWith('pw', '')
    expect(rebind.rebindStep.value).toBe(2)
    expect(rebind.rebindInfo.value).toEqual(setup)
    expect(toasts).toEqual([])
  })

  it('a bound authenticator needs the old code, sent trimmed', async () => {
    const { app, rebind } = setUp({ GetMFASetup: setup }, { bound: true })
    rebind.rebindForm.password = 'pw'
    rebind.rebindForm.oldCode = '123'
    await rebind.rebindVerify()
    expect(app.GetMFASetup).not.toHaveBeenCalled()
    expect(rebind.rebindCodeError.value).toBe('请输入原认证器显示的完整 6 位数字验证码')
    expect(toasts).toEqual(['请输入原认证器显示的 6 位动态验证码'])
    rebind.rebindForm.oldCode = ' 123456 '
    await rebind.rebindVerify()
    expect(app.GetMFASetup).toHaveBeenCalledWith('pw', '123456')
  })

  it('an empty password is marked under the password field', async () => {
    const { app, rebind } = setUp({ GetMFASetup: setup })
    rebind.rebindForm.password = '  '
    await rebind.rebindVerify()
    expect(app.GetMFASetup).not.toHaveBeenCalled()
    expect(rebind.rebindPwdError.value).toBe('请输入当前接入访问密码以确认本人操作')
    expect(toasts).toEqual(['请输入当前访问密码以确认本人操作'])
  })

  it('the server saying an authenticator is bound asks for the old code', async () => {
    const { rebind } = setUp({ GetMFASetup: { success: false, need_old_mfa: true } })
    rebind.rebindForm.password = 'pw'
    await rebind.rebindVerify()
    expect(rebind.mfaBound.value).toBe(true)
    expect(userInfo.value.mfa_enabled).toBe(true)
    expect(rebind.rebindCodeError.value).toBe('账号已绑定二次验证，请输入原认证器 6 位动态验证码')
    expect(toasts).toEqual(['🔐 账号已绑定二次验证，请输入原认证器 6 位动态验证码'])
  })

  it.each([
    ['a code refusal goes under the code', '原动态验证码错误', 'code'],
    ['an MFA refusal goes under the code', 'MFA check failed', 'code'],
    ['any other refusal goes under the password', '密码错误', 'password'],
  ])('%s', async (_name, message, where) => {
    const { rebind } = setUp({ GetMFASetup: { success: false, message } })
    rebind.rebindForm.password = 'pw'
    await rebind.rebindVerify()
    expect(where === 'code' ? rebind.rebindCodeError.value : rebind.rebindPwdError.value).toBe(message)
    expect(where === 'code' ? rebind.rebindPwdError.value : rebind.rebindCodeError.value).toBe('')
    expect(toasts).toEqual([`❌ ${message}`])
    expect(rebind.rebindStep.value).toBe(1)
  })

  it('a rejected check is marked under the password and the dialog is free again', async () => {
    const { rebind } = setUp({ GetMFASetup: new Error('bridge down') })
    rebind.rebindForm.password = 'pw'
    await rebind.rebindVerify()
    expect(rebind.rebindBusy.value).toBe(false)
    expect(rebind.rebindPwdError.value).toBe('安全身份核验失败: bridge down')
    expect(toasts).toEqual(['❌ 安全身份核验失败: bridge down'])
  })
})

describe('useRebind: activating', () => {
  async function atStepTwo(answers, bound) {
    const set = setUp({ GetMFASetup: setup, ...answers }, { bound })
    Object.assign(set.rebind.rebindForm, { password: 'pw', oldCode: bound ? '111111' : '' })
    await set.rebind.rebindVerify()
    toasts.length = 0
    return set
  }

  it('activates with the ticket and the secret, closes and clears the dialog', async () => {
    const { app, rebind } = await atStepTwo({ RebindMFA: { success: true } }, true)
    rebind.rebindForm.code = ' 654321 '
    await rebind.rebindActivate()
    expect(app.RebindMFA).toHaveBeenCalledWith('pw', '111111', 'T-1', 'NEWSECRET', '654321')
    expect(rebind.rebindOpen.value).toBe(false)
    expect(rebind.rebindStep.value).toBe(1)
    expect(rebind.rebindForm).toEqual({ password: '', oldCode: '', code: '' })
    expect(userInfo.value.mfa_enabled).toBe(true)
    expect(toasts).toEqual(['🎉 二次验证器已成功激活生效，保护已开启！'])
  })

  it.each([
    ['an incomplete code', '12345', null, '请输入新认证器中显示的 6 位动态验证码'],
    ['a refusal', '123456', { success: false, message: '验证码已过期' }, '❌ 验证码已过期'],
    ['a refusal without words', '123456', { success: false }, '❌ 激活失败，请核对密码与动态码'],
    ['a rejected call', '123456', new Error('EOF'), '❌ 请求失败: EOF'],
  ])('%s keeps the dialog at step 2', async (_name, code, answer, message) => {
    const { app, rebind } = await atStepTwo({ RebindMFA: answer ?? { success: true } }, false)
    rebind.rebindForm.code = code
    await rebind.rebindActivate()
    expect(app.RebindMFA).toHaveBeenCalledTimes(answer ? 1 : 0)
    expect(rebind.rebindOpen.value).toBe(true)
    expect(rebind.rebindStep.value).toBe(2)
    expect(rebind.rebindBusy.value).toBe(false)
    expect(toasts).toEqual([message])
  })

  it('opening again starts at step 1 with an empty form and no marks', async () => {
    const { rebind } = await atStepTwo({}, false)
    rebind.rebindPwdError.value = 'x'
    rebind.openRebind()
    expect(rebind.rebindStep.value).toBe(1)
    expect(rebind.rebindForm).toEqual({ password: '', oldCode: '', code: '' })
    expect(rebind.rebindPwdError.value).toBe('')
  })
})

describe('useRebind: waiting for the server', () => {
  it('the cancel ends the identity check at once; its late answer changes nothing', async () => {
    let answer
    const { app, rebind } = setUp({ GetMFASetup: () => new Promise((resolve) => (answer = resolve)), CancelSignIn: true })
    rebind.rebindForm.password = 'pw'
    const verifying = rebind.rebindVerify()
    expect(rebind.rebindBusy.value).toBe(true)
    rebind.cancelRebindWait()
    expect(rebind.rebindBusy.value).toBe(false)
    expect(app.CancelSignIn).toHaveBeenCalledTimes(1)
    answer(setup)
    await verifying
    expect(rebind.rebindStep.value).toBe(1)
    expect(rebind.rebindForm.password).toBe('pw')
    expect(toasts).toEqual(['已取消本次请求，可修改后重新提交'])
  })
})
