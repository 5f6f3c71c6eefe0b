// Small text rules of the page's views.

// Shown and copied when the host facts carry no device identifier.
export const PLACEHOLDER_DEVICE_UUID = 'UUID-7F3A9C2E41D86B05E2A4'

const FINGERPRINT_PREFIX_LENGTH = 18

export function fingerprintText(uuid) {
  if (!uuid) return '硬件芯片安全就绪'
  return `${String(uuid).slice(0, FINGERPRINT_PREFIX_LENGTH)}...`
}

// Lengths count UTF-16 code units, as the web view counts them.
export function isSixCharacterCode(code) {
  return typeof code === 'string' && code !== '' && code.trim().length === 6
}

// First character of a name (a whole code point), or the fallback for a missing name.
export function initialOf(name, fallback) {
  if (typeof name !== 'string' || name === '') return fallback
  return Array.from(name)[0]
}

// A value handed to a bound method that takes text: missing values cross as the empty text.
export function asText(value) {
  return value === undefined || value === null ? '' : String(value)
}

export function formatDuration(totalSeconds) {
  const two = (n) => String(n).padStart(2, '0')
  const hours = Math.floor(totalSeconds / 3600)
  const minutes = Math.floor((totalSeconds % 3600) / 60)
  const seconds = totalSeconds % 60
  return `${two(hours)}:${two(minutes)}:${two(seconds)}`
}
