import { afterEach, describe, expect, it, vi } from 'vitest'
import { reactive, ref } from 'vue'
import { useProfiles } from './useProfiles.js'
import { fakeApp } from '../../tests/fake-app.js'

const a = { id: 'a.quorlin', file_name: 'a.quorlin', server_url: 'http://a:1', username: 'u-a' }
const b = { id: 'b.quorlin', file_name: 'b.quorlin', server_url: 'http://b:2', username: 'u-b', is_active: true }

let toasts
let refreshStoredSettings
let clientConfig
let loginForm
function setUp(answers) {
  toasts = []
  refreshStoredSettings = vi.fn(async () => {})
  clientConfig = ref({ server_url: 'http://old:9' })
  loginForm = reactive({ username: 'typed', password: 'pw', rememberPassword: true })
  const app = answers && fakeApp(answers)
  window.quorlin = app ? { App: app } : undefined
  const profiles = useProfiles({ clientConfig, loginForm, refreshStoredSettings, showToast: (m) => toasts.push(m) })
  return { app, profiles }
}

afterEach(() => {
  window.quorlin = undefined
})

describe('useProfiles', () => {
  it('a listing shows the active profile, else the first; a refused one keeps the picker', async () => {
    const { profiles } = setUp({ GetProfiles: { sequence: [[a, b], [a], new Error('down')] } })
    await profiles.loadProfiles()
    expect(profiles.currentProfile.value).toEqual(b)
    await profiles.loadProfiles()
    expect(profiles.currentProfile.value).toEqual(a)
    await profiles.loadProfiles()
    expect(profiles.profileList.value).toEqual([a])
  })

  it('the profile in use fills only what is empty', async () => {
    const { profiles } = setUp({ GetProfiles: [b] })
    await profiles.loadProfiles()
    profiles.fillEmptyFromCurrent()
    expect(clientConfig.value.server_url).toBe('http://old:9')
    expect(loginForm.username).toBe('typed')
    clientConfig.value.server_url = ''
    loginForm.username = ''
    profiles.fillEmptyFromCurrent()
    expect(clientConfig.value.server_url).toBe('http://b:2')
    expect(loginForm.username).toBe('u-b')
  })

  it('picking from the list closes it, selects through App and refills the form', async () => {
    const { app, profiles } = setUp({ SelectProfile: { success: true }, GetProfiles: [a, b] })
    profiles.toggleCertDropdown()
    profiles.pickProfileFromList(a)
    expect(profiles.certDropdownOpen.value).toBe(false)
    await vi.waitFor(() => expect(refreshStoredSettings).toHaveBeenCalled())
    expect(app.SelectProfile).toHaveBeenCalledWith('a.quorlin')
    expect(clientConfig.value.server_url).toBe('http://a:1')
    expect(loginForm).toEqual({ username: 'u-a', password: '', rememberPassword: false })
    expect(toasts).toEqual(['已切换接入证书: a.quorlin'])
    expect(app.GetProfiles).toHaveBeenCalled()
  })

  it.each([
    ['a refusal', { success: false, message: '档案已损坏' }, '档案已损坏'],
    ['a refusal without words', { success: false }, '切换证书档案失败'],
    ['a rejected call', new Error('bridge down'), '切换档案异常: bridge down'],
  ])('selecting: %s keeps the form', async (_name, answer, message) => {
    const { profiles } = setUp({ SelectProfile: answer })
    profiles.pickProfileFromList(a)
    await vi.waitFor(() => expect(toasts).toEqual([message]))
    expect(loginForm.username).toBe('typed')
    expect(refreshStoredSettings).not.toHaveBeenCalled()
  })

  it('an import takes the new profile and names it', async () => {
    const { profiles } = setUp({ ImportProfileDialog: { success: true, profile: a }, GetProfiles: [a] })
    await profiles.importProfile()
    expect(profiles.currentProfile.value).toEqual(a)
    expect(clientConfig.value.server_url).toBe('http://a:1')
    expect(loginForm).toMatchObject({ username: 'u-a', password: '', rememberPassword: true })
    expect(refreshStoredSettings).toHaveBeenCalled()
    expect(toasts).toEqual(['🎉 成功导入证书凭据: a.quorlin！'])
  })

  it.each([
    ['a cancelled dialog says nothing', { success: false, message: '用户取消了选择' }, []],
    ['a refusal is shown', { success: false, message: '文件格式无效' }, ['文件格式无效']],
    ['a refusal without words says nothing', { success: false }, []],
    ['a rejected call', new Error('io'), ['导入文件失败: io']],
    ['a profile without details falls back to the file name', { success: true, imported_file: 'x.quorlin' }, ['🎉 成功导入证书凭据: x.quorlin！']],
  ])('importing: %s', async (_name, answer, shown) => {
    const { profiles } = setUp({ ImportProfileDialog: answer })
    await profiles.importProfile()
    expect(toasts).toEqual(shown)
  })

  it.each([
    ['a removal reloads and says App\'s words', { success: true, message: '已删除' }, ['已删除'], true],
    ['a removal without words', { success: true }, ['已安全移除该企业证书'], true],
    ['a refused removal', { success: false }, ['移除失败'], false],
    ['a rejected removal', new Error('busy'), ['操作异常: busy'], false],
  ])('removing: %s', async (_name, answer, shown, reloaded) => {
    const { app, profiles } = setUp({ DeleteProfile: answer, GetProfiles: [b] })
    await profiles.deleteProfile(a)
    expect(app.DeleteProfile).toHaveBeenCalledWith('a.quorlin')
    expect(toasts).toEqual(shown)
    expect(app.GetProfiles).toHaveBeenCalledTimes(reloaded ? 1 : 0)
    expect(refreshStoredSettings).toHaveBeenCalledTimes(reloaded ? 1 : 0)
  })

  it('without App every action does nothing', async () => {
    const { profiles } = setUp()
    await profiles.loadProfiles()
    await profiles.importProfile()
    await profiles.deleteProfile(a)
    expect(profiles.profileList.value).toEqual([])
    expect(toasts).toEqual([])
  })
})
