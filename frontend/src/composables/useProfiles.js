// The certificate picker: the profiles App keeps, the one in use, import and removal.
// A profile in use fills the server address and the account name of the sign-in form.
import { ref } from 'vue'
import { getBridge, hasMethod } from '../lib/bridge.js'
import { messageText } from '../lib/errors.js'
import { asText } from '../lib/format.js'
import { answerOf } from '../lib/records.js'
import { activeProfileOf } from '../lib/settings.js'

// A refused import whose message says the user cancelled the dialog is not shown.
function isCancelMessage(message) {
  return String(message).includes('取消')
}

export function useProfiles({ clientConfig, loginForm, refreshStoredSettings, showToast }) {
  const profileList = ref([])
  const currentProfile = ref(null)
  const certDropdownOpen = ref(false)

  async function loadProfiles() {
    const app = getBridge()
    if (!hasMethod(app, 'GetProfiles')) return
    try {
      const list = await app.GetProfiles()
      profileList.value = Array.isArray(list) ? list : []
      const active = activeProfileOf(profileList.value)
      if (active) currentProfile.value = active
    } catch {
      // the picker keeps what it showed
    }
  }

  // Start-up: the profile in use fills what the stored settings left empty.
  function fillEmptyFromCurrent() {
    const profile = currentProfile.value
    if (!profile) return
    if (!clientConfig.value.server_url && profile.server_url) clientConfig.value.server_url = profile.server_url
    if (!loginForm.username && profile.username) loginForm.username = profile.username
  }

  function takeProfile(profile) {
    currentProfile.value = profile
    if (profile.server_url) clientConfig.value.server_url = profile.server_url
    if (profile.username) loginForm.username = profile.username
    loginForm.password = ''
  }

  function toggleCertDropdown() {
    certDropdownOpen.value = !certDropdownOpen.value
  }

  function closeCertDropdown() {
    certDropdownOpen.value = false
  }

  function pickProfileFromList(profile) {
    certDropdownOpen.value = false
    selectProfile(profile)
  }

  async function selectProfile(profile) {
    const app = getBridge()
    if (!hasMethod(app, 'SelectProfile')) return
    try {
      const answer = answerOf(await app.SelectProfile(asText(profile.id)))
      if (answer.success === true) {
        takeProfile(profile)
        loginForm.rememberPassword = false
        showToast(`已切换接入证书: ${profile.file_name}`)
        await loadProfiles()
        await refreshStoredSettings()
      } else {
        showToast(answer.message || '切换证书档案失败')
      }
    } catch (err) {
      showToast(`切换档案异常: ${messageText(err)}`)
    }
  }

  async function importProfile() {
    const app = getBridge()
    if (!hasMethod(app, 'ImportProfileDialog')) return
    try {
      const answer = answerOf(await app.ImportProfileDialog())
      if (answer.success === true) {
        await loadProfiles()
        const profile = answer.profile !== null && typeof answer.profile === 'object' ? answer.profile : null
        if (profile) takeProfile(profile)
        await refreshStoredSettings()
        showToast(`🎉 成功导入证书凭据: ${profile?.file_name || answer.imported_file || '新证书'}！`)
      } else if (answer.message && !isCancelMessage(answer.message)) {
        showToast(answer.message)
      }
    } catch (err) {
      showToast(`导入文件失败: ${messageText(err)}`)
    }
  }

  async function deleteProfile(profile) {
    const app = getBridge()
    if (!hasMethod(app, 'DeleteProfile')) return
    try {
      const answer = answerOf(await app.DeleteProfile(asText(profile.id)))
      if (answer.success === true) {
        showToast(answer.message || '已安全移除该企业证书')
        await loadProfiles()
        await refreshStoredSettings()
      } else {
        showToast(answer.message || '移除失败')
      }
    } catch (err) {
      showToast(`操作异常: ${messageText(err)}`)
    }
  }

  return {
    profileList,
    currentProfile,
    certDropdownOpen,
    loadProfiles,
    fillEmptyFromCurrent,
    toggleCertDropdown,
    closeCertDropdown,
    pickProfileFromList,
    importProfile,
    deleteProfile,
  }
}
