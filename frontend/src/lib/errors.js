// Turns the messages the page shows into the user's wording: transport errors become a
// sentence about the gateway, Chinese messages from App pass unchanged.

export const EMPTY_MESSAGE_TEXT = '操作未完成，请重试'

const TEXT_EOF = '无法连接网关：服务端服务未启动或已主动关闭 (EOF)，请检查服务端运行状态'
const TEXT_REFUSED = '无法连接网关：服务端端口被拒绝，请确认服务端已正常启动'
const TEXT_TIMEOUT = '连接网关服务端超时，请检查您的网络连接与网关地址配置'
const TEXT_NO_HOST = '无法解析网关域名，请检查本地网络 DNS 或服务端地址拼写'
const UNNAMED_GATEWAY = '指定网关'

// scheme, "://", a host without "/" or ":", then an optional ":port"
const GATEWAY_ADDRESS = /https?:\/\/[^/:]+(?::\d+)?/

// The text of a message: an error value's non-empty `message`, else the value as text.
export function messageText(message) {
  if (message !== null && typeof message === 'object') {
    const inner = message.message
    if (typeof inner === 'string' && inner !== '') return inner
  }
  return String(message)
}

export function friendlyError(message) {
  if (message === undefined || message === null || message === '') return EMPTY_MESSAGE_TEXT
  const text = messageText(message)
  const lower = text.toLowerCase()
  if (lower.includes('eof')) return TEXT_EOF
  if (lower.includes('connection refused') || lower.includes('actively refused')) return TEXT_REFUSED
  if (lower.includes('timeout') || lower.includes('deadline exceeded')) return TEXT_TIMEOUT
  if (lower.includes('no such host')) return TEXT_NO_HOST
  const namesUrl = text.includes('http://') || text.includes('https://')
  const saysFailure = ['failed', 'error', '无法连接'].some((word) => lower.includes(word))
  if (namesUrl && saysFailure) {
    const address = GATEWAY_ADDRESS.exec(text)?.[0] ?? UNNAMED_GATEWAY
    return `无法连接到网关 [${address}]：服务端未启动或网络链路中断，请检查服务状态`
  }
  return text
}

// A refusal naming a block by the server is shown as the blocked-device dialog.
export function isBlockMessage(message) {
  const text = String(message ?? '')
  return text.includes('阻断') || text.includes('黑名单')
}

// Where a refused identity check belongs in the bind/rebind dialog.
export function isCodeMessage(message) {
  const text = String(message ?? '')
  return text.includes('动态') || text.includes('验证码') || text.includes('MFA')
}
