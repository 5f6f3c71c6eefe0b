// Bridge answers for the screenshots and the page check.
import { sampleQrDataUrl } from './fake-bridge.mjs'

export const DEVICE_UUID = 'UUID-4C4C4544-0052-3510-8048-B4C04F4B3132'

export function baseAnswers(controlOrigin) {
  return {
    GetClientConfig: {
      server_url: controlOrigin,
      auto_connect: false,
      start_on_boot: false,
      routing_mode: 'split',
      protocol_kernel: 'WireGuard',
      mtu: 1420,
      keepalive_sec: 25,
      device_uuid: DEVICE_UUID,
      remember_password: true,
      saved_username: 'E-10088',
      saved_password: 'Quorlin@2026',
      active_profile: 'acme-hq.quorlin',
    },
    GetSystemInfo: { os: 'linux (amd64)', hostname: 'dev-laptop', device_uuid: DEVICE_UUID, mac: '52:54:00:12:34:56' },
    GetGateways: [
      { id: 'gw-sh', name: '上海张江主网关', region: '华东 · 上海', public_ip: '10.20.0.5:8443', protocol: 'WireGuard', is_master: true, cpu: 12, listen_port: 51820 },
      { id: 'gw-bj', name: '北京亦庄灾备网关', region: '华北 · 北京', public_ip: '10.30.0.5:8443', protocol: 'WireGuard', cpu: 46, listen_port: 51820 },
      { id: 'gw-sz', name: '深圳南山边缘节点', region: '华南 · 深圳', public_ip: '10.40.0.5:8443', protocol: 'WireGuard', listen_port: 51820 },
    ],
    GetAuthorizedResources: sampleResources(),
    GetProfiles: [
      { id: 'acme-hq.quorlin', file_name: 'acme-hq.quorlin', server_url: controlOrigin, username: 'E-10088', is_active: true, device_exclusive: true },
      { id: 'acme-lab.quorlin', file_name: 'acme-lab.quorlin', server_url: '', username: '', is_active: false, device_exclusive: false },
    ],
    SelectProfile: { success: true, message: '已成功切换至企业证书' },
    ImportProfileDialog: { success: false, message: '用户取消或未选择证书文件' },
    DeleteProfile: { success: true, message: '已从客户端安全移除该企业证书' },
    SaveClientConfig: { success: true, message: '配置已保存并生效' },
    Login: signedIn(),
    GetMFASetup: { success: true, secret: 'JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP', qr_code: sampleQrDataUrl(), rebind_ticket: 't-1' },
    RebindMFA: { success: true, mfa_enabled: true, message: '二次验证器已成功激活生效，新设备已安全接管！' },
    ConnectTunnel: { success: true, message: '底层虚拟网卡已就绪，企业零信任安全隧道成功连接', assigned_vip: '10.8.0.23' },
    DisconnectTunnel: { success: true },
    GetTunnelStatus: { is_connected: true, is_logged_in: true, assigned_vip: '10.8.0.23', duration: '', rx_rate: '1.4 MB/s', tx_rate: '312.5 KB/s' },
    CopyToClipboard: true,
    GetLatencyFigures: {
      channel: { smoothed_ms: 18, last_ms: 21, text: '18 ms', grade: 'good' },
      gateways: [
        { id: 'gw-sh', public_ip: '10.20.0.5:8443', listen_port: 51820, latency_ms: 9, text: '9 ms', grade: 'good', probed: true },
        { id: 'gw-bj', public_ip: '10.30.0.5:8443', listen_port: 51820, latency_ms: 87, text: '87 ms', grade: 'fair', probed: true },
        { id: 'gw-sz', public_ip: '10.40.0.5:8443', listen_port: 51820, latency_ms: null, text: '—', grade: 'unmeasured', probed: true },
      ],
    },
    GetDiagnostics: { lines: sampleLogLines() },
    SaveDiagnostics: { success: true, message: '诊断信息已保存', path: '/home/user/quorlin-diagnostics.txt' },
  }
}

export function sampleLogLines() {
  return [
    ['09:12:03.114', '[Quorlin Client] 登录认证成功: E-10088'],
    ['09:12:05.902', '[Quorlin Tunnel] 虚拟网卡 Quorlin 已创建, 地址 10.8.0.23/16'],
    ['09:12:06.015', '[Quorlin Route] 已注入路由 10.20.0.0/16'],
    ['09:12:06.020', '[Quorlin Tunnel] 数据通道已建立'],
    ['09:12:07.500', '[Quorlin Heartbeat] 心跳正常'],
  ].map(([time, line]) => ({ time: `2026-12-19 ${time}Z`, line }))
}

export function signedIn(mfaEnabled = false) {
  return {
    success: true,
    message: '登录认证成功',
    user: { name: '林思远', emp_no: 'E-10088', dept_name: '基础架构与SRE部', mfa_enabled: mfaEnabled },
    device: { id: 7, vip: '10.8.0.23' },
  }
}

export function needMfa() {
  return { success: false, need_mfa: true, name: '林思远', emp_no: 'E-10088', message: '请输入动态验证码' }
}

export function needMfaSetup() {
  return {
    success: false,
    need_mfa_setup: true,
    name: '林思远',
    emp_no: 'E-10088',
    secret: 'JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP',
    qr_code: sampleQrDataUrl(),
    message: '请绑定认证器',
  }
}

export function needChangePwd() {
  return { success: false, need_change_pwd: true, name: '林思远', emp_no: 'E-10088', message: '请修改初始密码' }
}

export function sampleResources() {
  const rows = [
    ['GitLab 代码仓库', 'git.corp.internal', 443, 'tcp'],
    ['跳板机 (生产)', '10.8.20.11', 22, 'tcp'],
    ['内部 Wiki 知识库', 'wiki.corp.internal', 80, 'http'],
    ['核心数据库集群', '10.8.30.0-10.8.30.15', 0, 'any'],
    ['Jenkins 构建平台', 'ci.corp.internal', 8080, 'tcp'],
    ['Grafana 监控大盘', 'grafana.corp.internal', 3000, 'tcp'],
    ['Git SSH 入口', 'git.corp.internal', 2222, 'ssh'],
    ['对象存储控制台', 'oss.corp.internal', 9001, 'tcp'],
    ['Kubernetes API', '10.8.40.2', 6443, 'tcp'],
    ['Redis 缓存集群', '10.8.31.5', 6379, 'tcp'],
    ['报表中心', 'bi.corp.internal', 443, 'tcp'],
  ]
  return rows.map(([name, target_host, target_port, protocol], i) => ({ id: `res-${i + 1}`, name, target_host, target_port, protocol }))
}
