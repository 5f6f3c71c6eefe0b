// The page's few sentences whose advice depends on the system App runs on. App reports it in
// GetSystemInfo's "os" ("linux (amd64)", "windows (amd64)"); on Windows, and while it is not
// known yet, the page says what it has always said.

const WINDOWS_WORDING = {
  adapterReady: 'Windows 虚拟网卡已就绪，零信任安全隧道建立成功！',
  adapterFailed: '虚拟网卡创建失败，请以管理员身份运行客户端',
}

const LINUX_WORDING = {
  adapterReady: '虚拟网卡 (TUN) 已就绪，零信任安全隧道建立成功！',
  adapterFailed: '虚拟网卡创建失败，请启动 Quorlin 隧道服务 (quorlin-service)，或为客户端授予 CAP_NET_ADMIN 能力',
}

export function isLinuxSystem(systemInfo) {
  const os = systemInfo?.os
  return typeof os === 'string' && os.toLowerCase().startsWith('linux')
}

export function platformWording(systemInfo) {
  return isLinuxSystem(systemInfo) ? LINUX_WORDING : WINDOWS_WORDING
}
