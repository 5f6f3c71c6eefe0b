// Labels, search, paging and copy forms of the authorised resources.

export const APPS_PAGE_SIZE = 8
export const ELLIPSIS = '...'
const MAX_TOP_PROTOCOLS = 3
const WELL_KNOWN_PORTS = { 80: 'HTTP', 443: 'HTTPS', 22: 'SSH' }

function isBlank(value) {
  return value === undefined || value === null || value === ''
}

// The port as a number; NaN when it is missing or does not read as one.
function portNumber(resource) {
  const port = resource?.target_port
  return isBlank(port) ? NaN : Number(port)
}

export function isWholeHost(resource) {
  if (!resource) return false
  return isBlank(resource.target_port) || Number(resource.target_port) === 0
}

export function isSshPort(resource) {
  return portNumber(resource) === 22
}

export function protocolLabel(resource) {
  const protocol = isBlank(resource?.protocol) ? '' : String(resource.protocol).toUpperCase()
  if (protocol === 'ANY') return 'ANY'
  const known = WELL_KNOWN_PORTS[portNumber(resource)]
  if (known) return known
  return protocol || 'TCP'
}

export function formatHostRange(host) {
  return host ? String(host).replace('-', ' ~ ') : ''
}

function portText(resource) {
  return isWholeHost(resource) ? '' : String(resource.target_port)
}

export function resourceKey(resource) {
  if (resource.id !== undefined && resource.id !== null) return String(resource.id)
  const part = (value) => (isBlank(value) ? '' : String(value))
  return [part(resource.name), part(resource.target_host), portText(resource)].join('-')
}

export function filterResources(list, search) {
  const needle = String(search ?? '').trim().toLowerCase()
  if (!needle) return list
  return list.filter((resource) =>
    [resource.name, resource.target_host, protocolLabel(resource)]
      .map((value) => (isBlank(value) ? '' : String(value).toLowerCase()))
      .concat(portText(resource))
      .some((text) => text.includes(needle)),
  )
}

export function pageCountOf(itemCount) {
  return Math.max(1, Math.ceil(itemCount / APPS_PAGE_SIZE))
}

export function pageSlice(list, page) {
  const start = (page - 1) * APPS_PAGE_SIZE
  return list.slice(start, start + APPS_PAGE_SIZE)
}

// Page buttons: every page up to five, else the first, a window around the current page and
// the last, with ellipses for the gaps.
export function pageNumbers(pageCount, page) {
  const last = pageCount
  if (last <= 5) return Array.from({ length: last }, (_, i) => i + 1)
  if (page <= 3) return [1, 2, 3, 4, ELLIPSIS, last]
  if (page >= last - 2) return [1, ELLIPSIS, last - 3, last - 2, last - 1, last]
  return [1, ELLIPSIS, page - 1, page, page + 1, ELLIPSIS, last]
}

export function topProtocols(list) {
  const labels = []
  for (const resource of list) {
    const label = protocolLabel(resource)
    if (!labels.includes(label)) labels.push(label)
    if (labels.length === MAX_TOP_PROTOCOLS) break
  }
  return labels
}

// What a copy button puts on the clipboard, and the message shown after it worked.
export function copyFormOf(resource) {
  const host = isBlank(resource.target_host) ? '' : String(resource.target_host)
  if (isWholeHost(resource)) {
    return { text: host, message: `✓ 已复制主机 IP: ${host} (全端口已放行)` }
  }
  const protocol = isBlank(resource.protocol) ? '' : String(resource.protocol).toUpperCase()
  if (isSshPort(resource) || protocol === 'SSH') {
    return { text: host, message: `✓ 已复制 SSH 目标主机: ${host}` }
  }
  const address = `${host}:${resource.target_port}`
  return { text: address, message: `✓ 已复制目标地址: ${address}` }
}

// Pill colour class of a protocol label; the dashboard shows HTTP and TCP in other hues.
export function pillClass(label, onDashboard = false) {
  const drawer = { HTTPS: 'sky', HTTP: 'green', SSH: 'amber', ANY: 'violet', TCP: 'indigo' }
  const dashboard = { ...drawer, HTTP: 'sky', TCP: 'violet' }
  const hue = (onDashboard ? dashboard : drawer)[label]
  return hue ? `pill-${hue}` : 'pill-plain'
}
