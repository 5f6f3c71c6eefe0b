import { describe, expect, it } from 'vitest'
import { isLinuxSystem, platformWording } from './platform.js'

describe('platformWording', () => {
  it.each([
    ['Windows keeps its texts exactly', { os: 'windows (amd64)' }, false],
    ['not known yet: as on Windows', {}, false],
    ['no facts at all', undefined, false],
    ['Linux', { os: 'linux (amd64)' }, true],
  ])('%s', (_name, info, linux) => {
    expect(isLinuxSystem(info)).toBe(linux)
    const wording = platformWording(info)
    if (linux) {
      expect(wording.adapterReady).not.toContain('Windows')
      expect(wording.adapterFailed).not.toContain('管理员')
      expect(wording.adapterFailed).toContain('quorlin-service')
      expect(wording.adapterFailed).toContain('CAP_NET_ADMIN')
    } else {
      expect(wording).toEqual({
        adapterReady: 'Windows 虚拟网卡已就绪，零信任安全隧道建立成功！',
        adapterFailed: '虚拟网卡创建失败，请以管理员身份运行客户端',
      })
    }
  })
})
