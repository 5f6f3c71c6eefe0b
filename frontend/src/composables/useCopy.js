// Copying a secret or an identifier: the clipboard through App when it can, else the text
// shown in a toast for copying by hand.
import { ref } from 'vue'
import { getBridge } from '../lib/bridge.js'
import { writeClipboard } from '../lib/clipboard.js'
import { PLACEHOLDER_DEVICE_UUID } from '../lib/format.js'

export const SECRET_COPIED_MS = 2000

export function useCopy({ showToast }) {
  // True for a while after a copy; the secret blocks show a tick.
  const secretCopied = ref(false)
  let secretCopiedTimer = null

  async function copyText(text) {
    if (!text) return false
    const copied = await writeClipboard(text, getBridge())
    if (copied) {
      secretCopied.value = true
      clearTimeout(secretCopiedTimer)
      secretCopiedTimer = setTimeout(() => {
        secretCopied.value = false
      }, SECRET_COPIED_MS)
      showToast('✓ 密钥已成功复制到剪贴板')
    } else {
      showToast(`密钥: ${text}`)
    }
    return copied
  }

  async function copyFingerprint(deviceUuid) {
    if (await copyText(deviceUuid || PLACEHOLDER_DEVICE_UUID)) showToast('✓ 物理硬件指纹已复制，可发送给企业管理员')
  }

  return { secretCopied, copyText, copyFingerprint }
}
