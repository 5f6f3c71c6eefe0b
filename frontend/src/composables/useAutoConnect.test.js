import { describe, expect, it, vi } from 'vitest'
import { ref } from 'vue'
import { useAutoConnect } from './useAutoConnect.js'
import { fakeApp } from '../../tests/fake-app.js'

const signedIn = { success: true, user: { name: '张三' } }

function setUp(autoConnectAnswer, { signsIn = (answer) => answer.success === true } = {}) {
  const app = fakeApp({ AutoConnect: autoConnectAnswer })
  const loggedIn = ref(false)
  const authBusy = ref(false)
  const currentGateway = ref({ id: 'master', name: '主网关' })
  const takePasswordAnswer = vi.fn(async (answer) => {
    expect(authBusy.value).toBe(false)
    loggedIn.value = signsIn(answer)
  })
  const connectTunnel = vi.fn()
  const auto = useAutoConnect({ authBusy, loggedIn, takePasswordAnswer, currentGateway, connectTunnel })
  return { app, auto, loggedIn, authBusy, currentGateway, takePasswordAnswer, connectTunnel }
}

describe('useAutoConnect', () => {
  it('takes App\'s sign-in as a typed one and connects through the gateway App chose', async () => {
    const gateway = { id: 2, name: '华东边缘节点', region: '上海', public_ip: '203.0.113.10', status: 'RUNNING' }
    const set = setUp({ attempted: true, login: signedIn, gateway })
    const pending = set.auto.autoConnectAtStart(set.app)
    expect(set.authBusy.value).toBe(true)
    await pending
    expect(set.takePasswordAnswer).toHaveBeenCalledWith(signedIn)
    expect(set.currentGateway.value).toEqual({
      id: 2,
      name: '华东边缘节点',
      region: '上海',
      public_ip: '203.0.113.10',
      protocol: 'WireGuard',
    })
    expect(set.connectTunnel).toHaveBeenCalledTimes(1)
  })

  it('keeps the page\'s gateway when App names none', async () => {
    const set = setUp({ attempted: true, login: signedIn, gateway: null })
    await set.auto.autoConnectAtStart(set.app)
    expect(set.currentGateway.value).toEqual({ id: 'master', name: '主网关' })
    expect(set.connectTunnel).toHaveBeenCalledTimes(1)
  })

  it.each([
    ['auto-connect off', { attempted: false, message: '未开启自动建立隧道' }, false],
    ['a code is needed', { attempted: true, login: { success: false, need_mfa: true } }, true],
    ['a new password is needed', { attempted: true, login: { success: false, need_change_pwd: true } }, true],
    ['the sign-in is refused', { attempted: true, login: { success: false, message: '认证失败' } }, true],
  ])('%s: no connect', async (_name, answer, handedOn) => {
    const set = setUp(answer)
    await set.auto.autoConnectAtStart(set.app)
    expect(set.takePasswordAnswer).toHaveBeenCalledTimes(handedOn ? 1 : 0)
    expect(set.connectTunnel).not.toHaveBeenCalled()
  })

  it('a rejected call leaves the form usable and connects nothing', async () => {
    const set = setUp(new Error('bridge down'))
    await expect(set.auto.autoConnectAtStart(set.app)).rejects.toThrow('bridge down')
    expect(set.authBusy.value).toBe(false)
    expect(set.connectTunnel).not.toHaveBeenCalled()
  })

  it('does nothing without the method or once signed in', async () => {
    const set = setUp({ attempted: true, login: signedIn })
    await set.auto.autoConnectAtStart({})
    set.loggedIn.value = true
    await set.auto.autoConnectAtStart(set.app)
    expect(set.app.AutoConnect).not.toHaveBeenCalled()
  })
})
