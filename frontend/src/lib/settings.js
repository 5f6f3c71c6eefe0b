// The page's records before (or without) answers from App, and the rules that fill them.

export const DEFAULT_SERVER_URL = 'http://127.0.0.1:8080'
export const LOOPBACK_GATEWAY_ADDRESS = '127.0.0.1:8080'
export const DEFAULT_REGION = '本地核心节点'
export const DEFAULT_PROTOCOL = 'WireGuard'

// An address the client can send requests to names its scheme; "172.31.252.1:8080" alone
// reaches nothing, and the failure would read as a network fault.
export function lacksScheme(serverUrl) {
  const url = String(serverUrl ?? '').trim()
  return url !== '' && !/^https?:\/\//i.test(url)
}

export function schemeMissingNote(serverUrl) {
  return `地址缺少 http:// 或 https:// 前缀，客户端无法连接，请写成 http://${String(serverUrl).trim()}`
}

export function placeholderUser() {
  return {
    name: '林思远',
    emp_no: 'E-10088',
    dept_name: '基础架构与SRE部',
    email: 'siyuan.lin@example.com',
    mfa_enabled: false,
  }
}

export function placeholderConfig() {
  return {
    server_url: DEFAULT_SERVER_URL,
    auto_connect: false,
    start_on_boot: false,
    routing_mode: 'split',
    protocol_kernel: 'WireGuard',
    mtu: 1420,
    keepalive_sec: 25,
    device_uuid: '',
    saved_username: 'demouser',
  }
}

export function placeholderGateway() {
  return {
    id: 'gw-master',
    name: 'Quorlin 核心主网关',
    region: DEFAULT_REGION,
    public_ip: LOOPBACK_GATEWAY_ADDRESS,
    protocol: DEFAULT_PROTOCOL,
  }
}

export function placeholderGatewayList() {
  const { id, name, region, public_ip } = placeholderGateway()
  return [{ id, name, region, public_ip, is_master: true, status: 'RUNNING' }]
}

export function placeholderSystemInfo() {
  return { os: 'windows (amd64)', hostname: '', device_uuid: '', mac: '' }
}

// The sign-in form as the stored settings fill it at start-up.
export function loginFormFromConfig(config) {
  if (config.remember_password === true && config.saved_password) {
    return { username: config.saved_username ?? '', password: config.saved_password, rememberPassword: true }
  }
  if (config.saved_username) {
    return { username: config.saved_username, password: '', rememberPassword: false }
  }
  return { username: '', password: '', rememberPassword: false }
}

// The settings record with the sign-in form's preferences, as saved after a sign-in.
export function withLoginPrefs(config, form) {
  return {
    ...config,
    saved_username: form.username,
    remember_password: form.rememberPassword,
    saved_password: form.rememberPassword ? form.password : '',
  }
}

// The gateway the next connect uses after a fresh list: the master, else the first, reduced
// to the five keys the connect needs.
export function gatewayForConnect(list) {
  const gateway = list.find((g) => g?.is_master === true) ?? list[0]
  return {
    id: gateway.id,
    name: gateway.name,
    region: gateway.region || DEFAULT_REGION,
    public_ip: gateway.public_ip || LOOPBACK_GATEWAY_ADDRESS,
    protocol: gateway.protocol || DEFAULT_PROTOCOL,
  }
}

// The profile shown as selected: the active one, else the first; none for an empty list.
export function activeProfileOf(list) {
  return list.find((p) => p?.is_active === true) ?? list[0]
}

// Keys that App changes on its own (profile selection, import, removal, the first listing).
export const APP_OWNED_KEYS = ['active_profile', 'server_url', 'saved_username']

export function pickAppOwnedKeys(config) {
  const picked = {}
  for (const key of APP_OWNED_KEYS) {
    if (config && key in config) picked[key] = config[key]
  }
  return picked
}

// Three-way merge of the App-owned keys: a key that App changed since the page last read or
// saved it (`base`) takes the stored value; a key only the page changed keeps the page's edit.
export function mergeStoredKeys(page, base, stored) {
  const merged = { ...page }
  for (const key of APP_OWNED_KEYS) {
    if (!stored || !(key in stored)) continue
    if (stored[key] !== base[key]) merged[key] = stored[key]
  }
  return merged
}

// SaveClientConfig answers with a text; any text but this one says that the settings file
// could not be written (the settings still hold until the client ends).
export const SETTINGS_SAVED_ANSWER = '配置已保存并生效'

// The message to show for a save's answer: '' when the file was written (or the answer is not
// a text, as from a preview without App), else the answer itself.
export function saveFailureOf(answer) {
  return typeof answer === 'string' && answer !== SETTINGS_SAVED_ANSWER ? answer : ''
}
